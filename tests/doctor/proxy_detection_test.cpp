/*
 * Tests proxy detection: reading a key from .env text, accepting only loopback proxy URLs that
 * have a port, and scan_proxies. scan_proxies combines a fake home's system proxy file, a .env
 * file and a JSON settings env object with the loopback ports that answer. The result is a
 * ProxyReport holding the values found, the listening addresses and a suggestion. FakeHttpServer
 * supplies a port that answers, and closed_loopback_port a port that does not.
 */
#include "doctor/proxy_detection.h"

#include <gtest/gtest.h>

#include "support/fake_http.h"
#include "support/fake_outside.h"
#include "support/test_support.h"

namespace kovra::doctor {
namespace {

using testing::TestHome;
using testing::write_file;

TEST(EnvFileValueTest, ReadsTheFirstMatchingLine) {
  const std::string text =
      "# HTTPS_PROXY=http://commented\n"
      "export HTTPS_PROXY=\"http://127.0.0.1:7890\"\r\n"
      "HTTPS_PROXY=http://second\n"
      "  HTTP_PROXY = 'http://single' \n"
      "EMPTY=\n"
      "QUOTES=\"'both'\"\n"
      "export #HIDDEN=1\n"
      "NOEQUALS\n"
      "https_proxy=lower\n"
      "A=b=c\n";
  struct Case {
    const char* key;
    std::optional<std::string> value;
  };
  // The first non-comment line for a key wins, with the export prefix, the CR, the spaces around
  // the key and "=" and the surrounding quotes removed. QUOTES loses both the double and the inner
  // single quotes. Keys match case-sensitively, and only the first "=" splits the line.
  const std::vector<Case> cases = {
      {"HTTPS_PROXY", "http://127.0.0.1:7890"},
      {"HTTP_PROXY", "http://single"},
      {"EMPTY", ""},
      {"QUOTES", "both"},
      {"#HIDDEN", std::nullopt},
      {"NOEQUALS", std::nullopt},
      {"https_proxy", "lower"},
      {"A", "b=c"},
      {"ALL_PROXY", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(env_file_value(text, c.key), c.value);
  }
}

TEST(LocalProxyPortTest, AcceptsOnlyLoopbackHostsWithAPort) {
  struct Case {
    const char* url;
    std::optional<std::uint16_t> port;
  };
  const std::vector<Case> cases = {
      {"http://127.0.0.1:7890", 7890},
      {"http://127.0.0.1:7890///", 7890},
      {"socks5://localhost:+1080", 1080},
      {"http://[::1]:8080", 8080},
      {"127.0.0.1:0", 0},
      {"http://127.0.0.1:65535", 65535},
      {"http://127.0.0.1:65536", std::nullopt},
      {"http://localhost:7890/path", std::nullopt},
      {"http://LOCALHOST:7890", std::nullopt},
      {"http://192.168.1.2:7890", std::nullopt},
      {"http://user@127.0.0.1:7890", std::nullopt},
      {"http://127.0.0.1", std::nullopt},
      {"http://127.0.0.1:", std::nullopt},
      {"http://127.0.0.1:-1", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(local_proxy_port(c.url), c.port);
  }
}

class ScanProxiesTest : public ::testing::Test {
 protected:
  // Writes the fake system proxy settings file that scan_proxies reads from the test home.
  void set_system(const std::string& enable, const std::string& server) {
    write_file(home_ / ".platform" / "proxy-settings",
               "ProxyEnable=" + enable + "\nProxyServer=" + server + "\n");
  }
  void set_codex_env(const std::string& text) { write_file(home_ / ".codex" / ".env", text); }
  void set_claude_env(const std::string& env_json) {
    write_file(home_ / ".claude" / "settings.json", R"({"env":)" + env_json + "}");
  }
  TestHome home_;
};

TEST_F(ScanProxiesTest, NamedPortsComeFirstOnceEachAndTheOpenSystemProxyIsSuggested) {
  testing::FakeHttpServer listening;
  listening.start();
  const std::string open_port = std::to_string(listening.port());
  const std::string closed_port = std::to_string(testing::closed_loopback_port());
  // The system proxy is off but its recorded port answers.
  set_system("0", "127.0.0.1:" + open_port);
  // HTTP_PROXY comes first here, yet report.codex below holds the HTTPS_PROXY value.
  set_codex_env("HTTP_PROXY=http://127.0.0.1:" + closed_port +
                "\nHTTPS_PROXY=\"http://localhost:" + open_port + "\"\n");
  set_claude_env(R"({"HTTP_PROXY":"http://proxy.example:3128"})");

  ProxyReport report = scan_proxies();
  EXPECT_EQ(report.system, "http://127.0.0.1:" + open_port);
  EXPECT_FALSE(report.system_on);
  EXPECT_EQ(report.codex, "http://localhost:" + open_port);
  EXPECT_EQ(report.claude, "http://proxy.example:3128");
  ASSERT_FALSE(report.listening.empty());
  EXPECT_EQ(report.listening.front(), "http://127.0.0.1:" + open_port);
  EXPECT_EQ(
      std::count(report.listening.begin(), report.listening.end(), "http://127.0.0.1:" + open_port),
      1);
  // The system proxy is suggested because its port answers, even though it is switched off.
  EXPECT_EQ(report.suggested, "http://127.0.0.1:" + open_port);

  const Json value = proxy_report_to_value(report);
  std::vector<std::string> keys;
  for (const auto& [key, _] : value.items()) keys.push_back(key);
  // The Json keeps the report's field order.
  EXPECT_EQ(keys, (std::vector<std::string>{"system", "system_on", "listening", "codex", "claude",
                                            "suggested"}));
}

TEST_F(ScanProxiesTest, AClosedSystemProxyIsNotSuggestedAndNothingSetGivesNulls) {
  // With nothing set in the home, all three named values are null.
  ProxyReport empty = scan_proxies();
  EXPECT_EQ(empty.system, std::nullopt);
  EXPECT_EQ(empty.codex, std::nullopt);
  EXPECT_EQ(empty.claude, std::nullopt);
  // Only the common ports can answer here; whatever answers is the suggestion.
  EXPECT_EQ(empty.suggested,
            empty.listening.empty() ? std::nullopt : std::optional(empty.listening.front()));

  testing::FakeHttpServer listening;
  listening.start();
  // The system proxy is on, but its port is closed.
  set_system("1", "127.0.0.1:" + std::to_string(testing::closed_loopback_port()));
  set_claude_env(R"({"HTTPS_PROXY":"http://127.0.0.1:)" + std::to_string(listening.port()) +
                 R"(","HTTP_PROXY":"http://ignored:1"})");
  set_codex_env("HTTPS_PROXY=\n");  // an empty value counts as not set
  ProxyReport report = scan_proxies();
  EXPECT_TRUE(report.system_on);
  EXPECT_EQ(report.codex, std::nullopt);
  EXPECT_EQ(report.claude, "http://127.0.0.1:" + std::to_string(listening.port()));
  ASSERT_FALSE(report.listening.empty());
  // The claude port comes first, and since the closed system proxy is not listed, the suggestion
  // falls to it.
  EXPECT_EQ(report.listening.front(), "http://127.0.0.1:" + std::to_string(listening.port()));
  EXPECT_EQ(report.suggested, report.listening.front());
}

TEST_F(ScanProxiesTest, DetectProxyAnswersTheReport) {
  // A per-protocol server list: the report takes the http entry.
  set_system("1", "http=127.0.0.1:1;https=127.0.0.1:2");
  // Called as a command with an empty object of arguments.
  auto answer = detect_proxy_command(Json::object(), {});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["system"], "http://127.0.0.1:1");
  EXPECT_EQ((*answer)["system_on"], true);
  EXPECT_TRUE((*answer)["listening"].is_array());
}

}  // namespace
}  // namespace kovra::doctor
