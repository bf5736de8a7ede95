/*
 * Tests the small text helpers: trimming white space, taking the host out of a URL, masking keys,
 * and reading one text value from the env object of the settings file under a TestHome.
 */
#include "config/text_helpers.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace kovra::config {
namespace {

TEST(TrimmedNonemptyTest, TrimsUnicodeWhiteSpace) {
  EXPECT_EQ(trimmed_nonempty(std::nullopt), std::nullopt);
  // A text of white space only counts as absent, the same as no text.
  EXPECT_EQ(trimmed_nonempty(std::string(" \t\n")), std::nullopt);
  // Ideographic space, no-break space and em space are white space too.
  EXPECT_EQ(trimmed_nonempty(std::string("\u3000\u00A0sk-abc\u2003")), "sk-abc");
  EXPECT_EQ(trimmed_nonempty(std::string("\u3000")), std::nullopt);
  // Only the edges are trimmed.
  EXPECT_EQ(trimmed_nonempty(std::string("a b")), "a b");
}

// The authority is everything after "://", or from the start when there is none, up to the first
// slash. User information and even a query stay in it.
TEST(UrlHostTest, TakesTheAuthorityAsWritten) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"http://127.0.0.1:8080/v1", "127.0.0.1:8080"},
      {"https://user:pw@relay.example.com/v1?x=1", "user:pw@relay.example.com"},
      {"relay.example.com", "relay.example.com"},
      {"relay.example.com/v1", "relay.example.com"},
      {"https:///path", ""},
      {"https://a.example?q=1", "a.example?q=1"},
  };
  for (const auto& [url, host] : cases) EXPECT_EQ(url_host(url), host) << url;
}

// Unlike url_host, user information and the port are removed, while an IPv6 address keeps its
// brackets.
TEST(UrlHostNameTest, IsTheHostAlone) {
  EXPECT_EQ(url_host_name("https://api.kovra.example"), "api.kovra.example");
  EXPECT_EQ(url_host_name("http://127.0.0.1:8080/v1"), "127.0.0.1");
  EXPECT_EQ(url_host_name("https://user:pw@host.example:443/x"), "host.example");
  EXPECT_EQ(url_host_name("http://[::1]:8080/"), "[::1]");
}

// The mask is four bullets followed by the last four characters, or by the whole key when it is
// shorter.
TEST(MaskKeyTest, KeepsTheLastFourCharacters) {
  EXPECT_EQ(mask_key(""), "••••");
  EXPECT_EQ(mask_key("ab"), "••••ab");
  EXPECT_EQ(mask_key("sk-1234567890"), "••••7890");
  EXPECT_EQ(mask_key("密钥是中文字符"), "••••中文字符");  // characters, not bytes
  EXPECT_EQ(mask_key(" abcd "), "••••bcd ");              // not trimmed
}

// Only a non-empty string under env counts. A number, an env that is not an object or an
// unreadable file all give nullopt.
TEST(ClaudeSettingsEnvTest, ReadsOnlyNonEmptyTextValues) {
  testing::TestHome home;
  testing::write_file(home / ".claude" / "settings.json",
                      R"({"env": {"HTTPS_PROXY": "http://127.0.0.1:7890", "EMPTY": "",)"
                      R"( "NUM": 5}})");
  EXPECT_EQ(claude_settings_env("HTTPS_PROXY"), "http://127.0.0.1:7890");
  EXPECT_EQ(claude_settings_env("EMPTY"), std::nullopt);
  EXPECT_EQ(claude_settings_env("NUM"), std::nullopt);
  EXPECT_EQ(claude_settings_env("MISSING"), std::nullopt);
  testing::write_file(home / ".claude" / "settings.json", R"({"env": "x"})");
  EXPECT_EQ(claude_settings_env("HTTPS_PROXY"), std::nullopt);
  testing::write_file(home / ".claude" / "settings.json", "{broken");
  EXPECT_EQ(claude_settings_env("HTTPS_PROXY"), std::nullopt);
}

}  // namespace
}  // namespace kovra::config
