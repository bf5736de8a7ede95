/*
 * Tests how provider URLs are checked and normalised, how provider records convert to and from
 * JSON, and how the saved list behaves. resolve_provider builds on check_base_url. The save,
 * delete, list and name lookups work on that resolved form in the providers file under a TestHome.
 * The service's own base URL maps to default_provider and is not stored.
 */
#include "config/providers.h"

#include <gtest/gtest.h>

#include "config/paths.h"
#include "support/test_support.h"

namespace kovra::config {
namespace {

using testing::read_file;
using testing::TestHome;
using testing::write_file;

const std::string kClaudeUrlError =
    "Claude 接口地址格式不对，要以 https:// 开头，例如 https://api.example.com";
const std::string kCodexUrlError =
    "OpenAI 接口地址格式不对，要以 https:// 开头，例如 https://api.example.com";

TEST(CheckBaseUrlTest, AcceptsHttpsAndLocalHttpOnly) {
  struct Case {
    std::string text;
    std::optional<std::string> normalised;  // none: refused
  };
  const std::vector<Case> cases = {
      {"  https://relay.example.com/v1/// \n", "https://relay.example.com/v1"},
      {"http://127.0.0.1:8080/v1", "http://127.0.0.1:8080/v1"},
      {"http://localhost:3000", "http://localhost:3000"},
      {"http://localhost", "http://localhost"},
      {"http://localhost/api", "http://localhost/api"},
      {"http://127.0.0.1", "http://127.0.0.1"},
      // Names that only begin like the local host are other machines.
      {"http://localhost.example.com", std::nullopt},
      {"http://127.0.0.1.evil.example", std::nullopt},
      {"http://localhostx:80", std::nullopt},
      {"http://relay.example.com", std::nullopt},
      {"HTTPS://relay.example.com", std::nullopt},
      {"https://", std::nullopt},
      {"https:///path", std::nullopt},
      {"https://user:pw@relay.example.com", std::nullopt},
      {"https://relay.example.com/a b", std::nullopt},
      {"https://relay.example.com/a\tb", std::nullopt},
      {"https://relay.example.com/<x>", std::nullopt},
      {"https://relay.example.com/`x`", std::nullopt},
      {"https://relay.example.com/\"", std::nullopt},
      {"https://relay.example.com/\u3000x", std::nullopt},
      {"https://relay.example.com/" + std::string(175, 'a'), std::nullopt},  // 201 bytes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = check_base_url(c.text, kClaudeBaseLabel);
    if (c.normalised) {
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ(*got, *c.normalised);
    } else {
      ASSERT_FALSE(got) << *got;
      EXPECT_EQ(got.error(), kClaudeUrlError);
    }
  }
  // A 26-byte prefix plus 174 letters makes exactly 200 bytes, which passes, while the 175-letter
  // case above is 201 bytes and fails.
  const std::string exactly200 = "https://relay.example.com/" + std::string(174, 'a');
  ASSERT_EQ(exactly200.size(), 200u);
  EXPECT_TRUE(check_base_url(exactly200, kCodexBaseLabel));
  EXPECT_EQ(check_base_url("ftp://x", kCodexBaseLabel).error(), kCodexUrlError);
}

// Provider fields run name, claude_base, codex_base. A lower-case trailing "/v1" moves off the
// claude_base into the codex_base, while an upper-case "/V1" stays. A blank codex_base becomes
// claude_base plus "/v1", and a given codex_base only loses trailing slashes.
TEST(ResolveProviderTest, NormalisesUrlsAndNames) {
  const std::string service = service_base_url();
  struct Case {
    Provider raw;
    Provider resolved;
  };
  // A name that is empty once control characters such as \x01, \x7f and U+0085 and edge white
  // space are removed becomes the host with its port. A long name is cut to 30 characters. A
  // claude_base equal to the service base once trailing slashes and "/v1" go gives the default
  // provider, whatever else was supplied.
  const std::vector<Case> cases = {
      {{"My", "https://r.example.com/v1/", ""},
       {"My", "https://r.example.com", "https://r.example.com/v1"}},
      {{"My", "https://r.example.com/V1", " "},
       {"My", "https://r.example.com/V1", "https://r.example.com/V1/v1"}},
      {{"My", "https://r.example.com", "https://o.example.com/api/"},
       {"My", "https://r.example.com", "https://o.example.com/api"}},
      {{" \t\x01\x7f ", "https://r.example.com:8443/x", ""},
       {"r.example.com:8443", "https://r.example.com:8443/x", "https://r.example.com:8443/x/v1"}},
      {{" a\x01"
        "b\u0085c ",
        "https://r.example.com", ""},
       {"abc", "https://r.example.com", "https://r.example.com/v1"}},
      {{std::string(40 * 3, 'x'), "https://r.example.com", ""},
       {std::string(30, 'x'), "https://r.example.com", "https://r.example.com/v1"}},
      {{"别名", service + "/v1//", "https://other.example.com"}, default_provider()},
      {{"别名", service, ""}, default_provider()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw.name + " " + c.raw.claude_base);
    auto got = resolve_provider(c.raw);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, c.resolved);
  }

  std::string chinese;
  for (int i = 0; i < 40; ++i) chinese += "中";
  std::string thirty;
  for (int i = 0; i < 30; ++i) thirty += "中";
  // Forty three-byte characters come back as thirty, so the name limit counts characters, not
  // bytes.
  EXPECT_EQ(resolve_provider(Provider{chinese, "https://r.example.com", ""})->name, thirty);

  EXPECT_EQ(resolve_provider(std::nullopt).value(), default_provider());
  EXPECT_EQ(default_provider().name, "Kovra 中转站");
  EXPECT_EQ(default_provider().codex_base, service + "/v1");
  // The Claude URL is checked first.
  EXPECT_EQ(resolve_provider(Provider{"n", "http://x", "http://y"}).error(), kClaudeUrlError);
  EXPECT_EQ(resolve_provider(Provider{"n", "https://x", "http://y"}).error(), kCodexUrlError);
}

// An object is read by key in any order, ignoring extra keys, and an array must hold exactly three
// strings. A missing, null or non-string field, or a value of neither form, gives nullopt.
// provider_json writes keys in name, claude_base, codex_base order.
TEST(ProviderJsonTest, ReadsObjectsAndThreeStringArrays) {
  EXPECT_EQ(
      provider_from_json(Json::parse(R"({"codex_base":"c","x":1,"name":"n","claude_base":"b"})")),
      (Provider{"n", "b", "c"}));
  EXPECT_EQ(provider_from_json(Json::parse(R"(["n","b","c"])")), (Provider{"n", "b", "c"}));
  for (const char* bad : {R"(["n","b"])", R"(["n","b","c","d"])", R"(["n","b",1])",
                          R"({"name":"n","claude_base":"b"})",
                          R"({"name":"n","claude_base":"b","codex_base":null})", "null", "\"x\""}) {
    EXPECT_EQ(provider_from_json(Json::parse(bad)), std::nullopt) << bad;
  }
  EXPECT_EQ(json_compact(provider_json({"n", "b", "c"})),
            R"({"name":"n","claude_base":"b","codex_base":"c"})");
}

// Builds a provider whose URLs are already normalised and whose codex_base is claude_base plus
// "/v1", so it is stored exactly as given.
Provider saved(const std::string& n) {
  return {n, "https://" + n + ".example.com", "https://" + n + ".example.com/v1"};
}

// A save replaces an entry whose name or normalised claude_base matches and puts the new one
// first. An empty codex_base is stored in its derived form.
TEST(SavedProvidersTest, SaveReplacesByUrlOrNameAndKeepsTwentyNewestFirst) {
  TestHome home;
  ASSERT_TRUE(save_provider({"a", "https://a.example.com", ""}));
  ASSERT_TRUE(save_provider({"b", "https://b.example.com", ""}));
  // Same name, other URL: replaces a.
  ASSERT_TRUE(save_provider({"a", "https://a2.example.com", ""}));
  // Same URL, other name: replaces b.
  ASSERT_TRUE(save_provider({"b2", "https://b.example.com/", ""}));
  auto list = load_providers();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0], (Provider{"b2", "https://b.example.com", "https://b.example.com/v1"}));
  EXPECT_EQ(list[1], (Provider{"a", "https://a2.example.com", "https://a2.example.com/v1"}));

  // 27 distinct entries exist after these saves (b2, a, p0 to p24), and only the 20 newest, p24
  // down to p5, are kept.
  for (int i = 0; i < 25; ++i) ASSERT_TRUE(save_provider(saved("p" + std::to_string(i))));
  list = load_providers();
  ASSERT_EQ(list.size(), 20u);
  EXPECT_EQ(list.front().name, "p24");
  EXPECT_EQ(list.back().name, "p5");

  // The service itself is never stored.
  const std::string before = read_file(providers_path().value());
  // A claude_base that normalises to the service base answers with the default provider and writes
  // nothing.
  auto answer = save_provider({"mine", service_base_url() + "/", "https://x.example.com"});
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, default_provider());
  EXPECT_EQ(read_file(providers_path().value()), before);
}

// With no file, the list holds the default provider alone. Below, the stored entry with the
// service base is left out and the unknown top-level key is ignored, giving the default plus one
// entry.
TEST(SavedProvidersTest, ListPutsTheDefaultFirstAndDamageReadsAsNoneSaved) {
  TestHome home;
  const auto path = providers_path().value();
  EXPECT_EQ(list_providers(), Json::array({provider_json(default_provider())}));

  write_file(path, R"({"providers":[["n","https://n.example.com","https://n.example.com/v1"],)"
                   R"({"name":"svc","claude_base":")" +
                       service_base_url() + R"(","codex_base":"x"}],"other":1})");
  Json list = list_providers();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1], provider_json({"n", "https://n.example.com", "https://n.example.com/v1"}));

  // An entry missing fields, providers that is not an array, a top-level array and unparsable text
  // each leave only the default.
  for (const char* damaged :
       {R"({"providers":[{"name":"n"},["a","b","c"]]})", R"({"providers":{}})", "[1]", "{"}) {
    write_file(path, damaged);
    EXPECT_EQ(list_providers().size(), 1u) << damaged;
  }
  // The next save replaces the damaged file.
  ASSERT_TRUE(save_provider(saved("x")));
  // The rewrite keeps only the providers key, with two-space indentation and a closing line break.
  EXPECT_EQ(read_file(path), R"({
  "providers": [
    {
      "name": "x",
      "claude_base": "https://x.example.com",
      "codex_base": "https://x.example.com/v1"
    }
  ]
}
)");
}

TEST(SavedProvidersTest, DeleteMatchesWithoutTrailingSlashesAndAlwaysRewrites) {
  TestHome home;
  ASSERT_TRUE(save_provider(saved("a")));
  ASSERT_TRUE(save_provider(saved("b")));
  // The two trailing slashes are dropped before matching, so this removes a.
  ASSERT_TRUE(delete_provider("https://a.example.com//"));
  auto list = load_providers();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].name, "b");

  write_file(providers_path().value(), R"({"providers":[],"kept":false})");
  // An unknown URL removes nothing yet still rewrites the file, which drops the extra "kept" key.
  ASSERT_TRUE(delete_provider("https://unknown.example.com"));
  EXPECT_EQ(read_file(providers_path().value()), "{\n  \"providers\": []\n}\n");

  // A write that cannot happen names the file and leaves the old one.
  std::filesystem::remove(providers_path().value());
  // A folder at the file's path makes the write fail, with an error naming that path.
  std::filesystem::create_directories(providers_path().value());
  auto failed = delete_provider("https://a.example.com");
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("写入 " + providers_path().value().string() + " 失败："))
      << failed.error();
}

// Service URLs with trailing slashes or "/v1" give the default provider's name. A saved
// claude_base or codex_base gives its provider's name whatever the trailing slash. Any other URL
// is named by its host and port.
TEST(ProviderNameForUrlTest, NamesTheServiceSavedProvidersAndOtherHosts) {
  TestHome home;
  ASSERT_TRUE(save_provider({"Relay", "https://r.example.com", "https://o.example.com/v1"}));
  const std::string service = service_base_url();
  EXPECT_EQ(provider_name_for_url(std::nullopt), std::nullopt);
  EXPECT_EQ(provider_name_for_url(service + "//"), "Kovra 中转站");
  EXPECT_EQ(provider_name_for_url(service + "/v1"), "Kovra 中转站");
  EXPECT_EQ(provider_name_for_url("https://r.example.com/"), "Relay");
  EXPECT_EQ(provider_name_for_url("https://o.example.com/v1"), "Relay");
  EXPECT_EQ(provider_name_for_url("https://z.example.com:81/v1"), "z.example.com:81");
}

}  // namespace
}  // namespace kovra::config
