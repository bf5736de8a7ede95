/*
 * Tests import_codex and restore_config inside a fresh TestHome. An import edits config.toml by
 * changing only the keys and provider entry it owns, replaces auth.json with just the new key and
 * writes a kovra-models.json catalog. It also records a backup, which restore_config later puts
 * back and then removes. Other cases check that an inline providers table keeps its tuned
 * settings, and that a broken TOML file or a non-table model_providers stops the import before any
 * file or backup is written.
 */
#include "config/codex_import.h"

#include <gtest/gtest.h>

#include "base/text.h"
#include "config/backup.h"
#include "config/model_catalog.h"
#include "config/paths.h"
#include "support/test_support.h"

namespace kovra::config {
namespace {

using testing::read_file;
using testing::snapshot_tree;
using testing::TestHome;
using testing::write_file;
namespace fs = std::filesystem;

// A config.toml as users keep it: comments, an old provider entry with a sub-table, another
// provider, MCP servers and an unrelated table.
constexpr std::string_view kConfig = R"(# Codex settings
model = "o3"
approval_policy = "on-request"  # ask first

# the relay
[model_providers.kovra]
name = "old"
base_url = "https://old.example.com/v1"
stream_max_retries = 20
request_max_retries = 10
env_key = "OLD_KEY"

[model_providers.kovra.http_headers]
X-Trace = "1"

[model_providers.other]
name = "Other"  # keep me
base_url = "https://other.example.com/v1"

[mcp_servers.files]
command = "npx"
args = ["-y", "files-server"]

[tui]
theme = "dark"
)";

// A path as a TOML basic string: quoted, a Windows path's backslashes escaped (the same escapes
// as JSON's for these characters).
std::string toml_string(const fs::path& path) { return Json(path_utf8(path)).dump(); }

// Gives the text kConfig must become after an import with default_provider(). model is changed in
// place, and model_provider and model_catalog_json are added after the existing top-level keys.
// The kovra entry is rewritten: it keeps its two retry keys, while env_key and its http_headers
// sub-table go. Every other line, comment and table stays byte for byte. The first {} takes the
// catalog path as a TOML string and the second takes the service base URL, which "/v1" follows.
std::string expected_config(const fs::path& codex) {
  return fmt(R"(# Codex settings
model = "gpt-5"
approval_policy = "on-request"  # ask first
model_provider = "kovra"
model_catalog_json = {}

# the relay
[model_providers.kovra]
name = "Kovra 中转站"
base_url = "{}/v1"
wire_api = "responses"
requires_openai_auth = true
stream_max_retries = 20
request_max_retries = 10

[model_providers.other]
name = "Other"  # keep me
base_url = "https://other.example.com/v1"

[mcp_servers.files]
command = "npx"
args = ["-y", "files-server"]

[tui]
theme = "dark"
)",
             toml_string(codex / "kovra-models.json"), service_base_url());
}

TEST(CodexImportTest, ChangesOnlyItsKeysAndRestoreGivesTheFilesBack) {
  TestHome home;
  const fs::path codex = home / ".codex";
  write_file(codex / "config.toml", kConfig);
  write_file(codex / "auth.json", R"({"OPENAI_API_KEY":"old","tokens":{"a":1}})");

  // The list names gpt-5 twice, yet the catalog keeps two entries, numbered 0 and 1 in list order
  // through model_catalog_entry's second argument.
  ASSERT_TRUE(
      import_codex("sk-new", "gpt-5", {"gpt-5", "claude-sonnet-4-5", "gpt-5"}, default_provider()));
  EXPECT_EQ(read_file(codex / "config.toml"), expected_config(codex));
  // auth.json keeps only the new key, so the old sibling "tokens" is dropped; the text is indented
  // by two spaces and ends with a newline.
  EXPECT_EQ(read_file(codex / "auth.json"), "{\n  \"OPENAI_API_KEY\": \"sk-new\"\n}\n");
  const Json catalog = Json::parse(read_file(codex / "kovra-models.json"));
  ASSERT_EQ(catalog["models"].size(), 2u);
  EXPECT_EQ(catalog["models"][0], model_catalog_entry("gpt-5", 0).value());
  EXPECT_EQ(catalog["models"][1], model_catalog_entry("claude-sonnet-4-5", 1).value());

  // A second import with another model keeps the first backup.
  ASSERT_TRUE(import_codex("sk-2", "gpt-5.1", {},
                           {"R", "https://r.example.com", "https://r.example.com/v1"}));
  // A provider other than default_provider() is written under kovra-custom rather than kovra.
  EXPECT_NE(read_file(codex / "config.toml").find("[model_providers.kovra-custom]"),
            std::string::npos);

  // Restore returns to the state before the first import, because the second import left the first
  // backup in place.
  EXPECT_EQ(restore_config(Target::codex).value(), "已恢复到导入前的配置");
  EXPECT_EQ(read_file(codex / "config.toml"), kConfig);
  EXPECT_EQ(read_file(codex / "auth.json"), R"({"OPENAI_API_KEY":"old","tokens":{"a":1}})");
  // kovra-models.json did not exist before the first import: the restore deletes it.
  EXPECT_FALSE(fs::exists(codex / "kovra-models.json"));
  // A successful restore removes the backup directory, so nothing remains for a later restore.
  EXPECT_FALSE(fs::exists(backup_dir(Target::codex).value()));
}

TEST(CodexImportTest, WithoutConfigWritesTheKeysAndAnImplicitProvidersTable) {
  TestHome home;
  const fs::path codex = home / ".codex";
  const Provider custom{"My Relay", "https://r.example.com", "https://r.example.com/v1"};
  ASSERT_TRUE(import_codex("sk-1", "deepseek-chat", {}, custom));
  // With no file to edit, model_provider, model and model_catalog_json are written in that order,
  // followed by a [model_providers.kovra-custom] header. base_url takes the provider's third
  // field, not its second.
  EXPECT_EQ(read_file(codex / "config.toml"), fmt(R"(model_provider = "kovra-custom"
model = "deepseek-chat"
model_catalog_json = {}

[model_providers.kovra-custom]
name = "My Relay"
base_url = "https://r.example.com/v1"
wire_api = "responses"
requires_openai_auth = true
)",
                                                  toml_string(codex / "kovra-models.json")));
  // Every file was missing before: the backup says so.
  Json missing = Json::array();
  // The manifest lists all three files in this order, each with saved_as null, marking a file that
  // was absent and must be deleted on restore.
  for (const char* name : {"config.toml", "auth.json", "kovra-models.json"}) {
    missing.push_back(Json{{"path", path_utf8(codex / name)}, {"saved_as", nullptr}});
  }
  EXPECT_EQ(Json::parse(read_file(backup_dir(Target::codex).value() / "manifest.json")), missing);
}

TEST(CodexImportTest, KeepsTunedRetriesFromAnInlineEntryAndOtherProviders) {
  TestHome home;
  const fs::path codex = home / ".codex";
  // The input starts with the same leading byte sequence twice and uses CRLF line ends, and its
  // providers are inline tables inside a [model_providers] table.
  write_file(codex / "config.toml",
             "\xEF\xBB\xBF\xEF\xBB\xBFmodel_provider = \"kovra-custom\"\r\n"
             "[model_providers]\r\n"
             "a = { name = \"A\", base_url = \"https://a.example.com\" }\r\n"
             "kovra-custom = { name = \"x\", stream_idle_timeout_ms = 300_000, foo = 1 }\r\n");
  const Provider custom{"R", "https://r.example.com", "https://r.example.com/v1"};
  ASSERT_TRUE(import_codex("sk-1", "gpt-5", {}, custom));
  const std::string text = read_file(codex / "config.toml");
  // Neither copy of that leading sequence is left at the start of the rewritten text.
  EXPECT_FALSE(starts_with(text, "\xEF\xBB\xBF"));
  // The inline entry the import doesn't own stays unchanged, including its CRLF end.
  EXPECT_NE(text.find("a = { name = \"A\", base_url = \"https://a.example.com\" }\r\n"),
            std::string::npos)
      << text;
  // The owned inline entry is rebuilt in place. Name, base_url, wire_api and requires_openai_auth
  // come first, then stream_idle_timeout_ms keeps its underscore-grouped number text, and the
  // unknown key foo is dropped.
  EXPECT_NE(text.find("kovra-custom = { name = \"R\", base_url = \"https://r.example.com/v1\", "
                      "wire_api = \"responses\", requires_openai_auth = true, "
                      "stream_idle_timeout_ms = 300_000 }"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("foo"), std::string::npos) << text;
}

TEST(CodexImportTest, DamagedConfigStopsBeforeAnyWriteOrBackup) {
  TestHome home;
  const fs::path codex = home / ".codex";
  write_file(codex / "config.toml", "model = \"o3\"\n[broken\n");
  write_file(codex / "auth.json", R"({"OPENAI_API_KEY":"old"})");
  // Comparing whole-tree snapshots shows that no file anywhere under the home was created, changed
  // or removed, backups included.
  const auto before = snapshot_tree(home.path());
  auto result = import_codex("sk-1", "gpt-5", {}, default_provider());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(),
            (codex / "config.toml").string() + " 格式有误，为避免覆盖你的配置已停止。");
  EXPECT_EQ(snapshot_tree(home.path()), before);
  EXPECT_FALSE(fs::exists(home / ".kovra"));
}

TEST(CodexImportTest, AProvidersValueThatIsNoTableIsRefusedWithoutWriting) {
  TestHome home;
  const fs::path codex = home / ".codex";
  // model_providers holds a string here, so there is no table to add an entry to.
  write_file(codex / "config.toml", "model_providers = \"none\"\n");
  auto result = import_codex("sk-1", "gpt-5", {}, default_provider());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "配置里的 model_providers 不是表，未修改");
  EXPECT_EQ(read_file(codex / "config.toml"), "model_providers = \"none\"\n");
  // The refusal comes before any of the three files is written, so files that were absent stay
  // absent.
  EXPECT_FALSE(fs::exists(codex / "kovra-models.json"));
  EXPECT_FALSE(fs::exists(codex / "auth.json"));
}

}  // namespace
}  // namespace kovra::config
