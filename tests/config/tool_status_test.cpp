/*
 * Checks tool_status(), which builds one JSON record per target on each call, claude first and
 * codex second, from the files under a TestHome. The tests write settings.json, config.toml and
 * auth.json either by hand or through save_provider and import_config. They then read fields of
 * status[0] and status[1]. Damaged or partial files turn fields false or null instead of failing.
 * Only a config.toml that cannot be read turns the whole result into an error.
 */
#include "config/tool_status.h"

#include <gtest/gtest.h>

#include "config/import_request.h"
#include "config/providers.h"
#include "support/test_support.h"

namespace kovra::config {
namespace {

using testing::TestHome;
using testing::write_file;
namespace fs = std::filesystem;

// With no tool files both records still come back, with every flag false and model, key_hint and
// provider null.
TEST(ToolStatusTest, NothingInstalledStillGivesTwoRecords) {
  TestHome home;
  Json expected = Json::parse(R"([
    {"target":"claude","connected":false,"installed":false,"model":null,"key_hint":null,
     "has_backup":false,"config_path":"","also":[],"provider":null},
    {"target":"codex","connected":false,"installed":false,"model":null,"key_hint":null,
     "has_backup":false,"config_path":"","also":[],"provider":null}])");
  // config_path names where the file would live under the test home even though it does not exist,
  // so it is filled in after parsing rather than written into the literal.
  expected[0]["config_path"] = path_utf8(home / ".claude" / "settings.json");
  expected[1]["config_path"] = path_utf8(home / ".codex" / "config.toml");
  EXPECT_EQ(tool_status().value(), expected);
}

TEST(ToolStatusTest, AfterAnImportBothToolsShowTheProviderModelAndMaskedKey) {
  TestHome home;
  // The two entries expected in also below depend on these folders existing.
  fs::create_directories(home / "AppData/Roaming/Code/User");
  fs::create_directories(home / "AppData/Roaming/Claude");
  // The provider is saved before the import so the records can show its name instead of a host.
  ASSERT_TRUE(save_provider({"Relay", "https://r.example.com", ""}));
  ASSERT_TRUE(import_config({"sk-abcd-1234",
                             "claude-opus-4-5",
                             "gpt-5",
                             {},
                             Provider{"Relay", "https://r.example.com", ""}}));
  const Json status = tool_status().value();
  EXPECT_EQ(status[0]["connected"], true);
  EXPECT_EQ(status[0]["installed"], true);
  EXPECT_EQ(status[0]["model"], "claude-opus-4-5");
  // key_hint keeps only the last four characters of the key behind a mask, so sk-abcd-1234 becomes
  // the mask followed by 1234.
  EXPECT_EQ(status[0]["key_hint"], "••••1234");
  EXPECT_EQ(status[0]["has_backup"], true);
  EXPECT_EQ(status[0]["also"], Json::parse(R"(["Claude 桌面版","VS Code 插件"])"));
  EXPECT_EQ(status[0]["provider"], "Relay");
  EXPECT_EQ(status[1]["connected"], true);
  EXPECT_EQ(status[1]["model"], "gpt-5");
  EXPECT_EQ(status[1]["key_hint"], "••••1234");
  EXPECT_EQ(status[1]["provider"], "Relay");

  // The saved provider deleted: Claude Code no longer counts as connected, Codex still does
  // and shows the URL's host.
  ASSERT_TRUE(delete_provider("https://r.example.com"));
  const Json after = tool_status().value();
  EXPECT_EQ(after[0]["connected"], false);
  // A record that is no longer connected also drops its model, not just the flag.
  EXPECT_EQ(after[0]["model"], nullptr);
  EXPECT_EQ(after[1]["connected"], true);
  EXPECT_EQ(after[1]["provider"], "r.example.com");
}

// A base URL counts as the service when it equals service_base_url() followed by extra trailing
// slashes, but not when a space comes before it.
TEST(ToolStatusTest, ReadsTheServiceUrlExactlyAndToleratesDamage) {
  TestHome home;
  const fs::path settings = home / ".claude" / "settings.json";
  // ANTHROPIC_MODEL is a number here, so model reads as null while connected still holds; no token
  // is present, so key_hint is null too.
  write_file(settings, R"({"env":{"ANTHROPIC_BASE_URL":")" + service_base_url() +
                           R"(//","ANTHROPIC_MODEL":7}})");
  Json status = tool_status().value();
  EXPECT_EQ(status[0]["connected"], true);
  EXPECT_EQ(status[0]["provider"], "Kovra 中转站");
  EXPECT_EQ(status[0]["model"], nullptr);
  EXPECT_EQ(status[0]["key_hint"], nullptr);

  write_file(settings, R"({"env":{"ANTHROPIC_BASE_URL":" )" + service_base_url() + R"("}})");
  EXPECT_EQ(tool_status().value()[0]["connected"], false);

  // Not connected whatever the rest says; damaged files are no error.
  write_file(home / ".codex/config.toml", "model = \"gpt-5\"\nmodel_provider = \"openai\"\n");
  // auth.json holds only an opening brace, yet the status still comes back as a value.
  write_file(home / ".codex/auth.json", "{");
  status = tool_status().value();
  EXPECT_EQ(status[1]["installed"], true);
  EXPECT_EQ(status[1]["connected"], false);
  EXPECT_EQ(status[1]["model"], nullptr);

  // With only model_provider in the file, the record is connected but has nothing to show as
  // provider or key_hint.
  write_file(home / ".codex/config.toml", "model_provider = \"kovra-custom\"\n");
  status = tool_status().value();
  EXPECT_EQ(status[1]["connected"], true);
  EXPECT_EQ(status[1]["provider"], nullptr);
  EXPECT_EQ(status[1]["key_hint"], nullptr);

  // TOML that fails to parse is read like an empty file, not reported as an error.
  write_file(home / ".codex/config.toml", "not toml [");
  EXPECT_EQ(tool_status().value()[1]["connected"], false);

  // A config.toml that cannot be read at all is the answer.
  const fs::path config = home / ".codex" / "config.toml";
  // Unlike the parse failures above, bytes that fail UTF-8 decoding make tool_status() return an
  // error naming the file.
  write_file(config, "\xC3\x28");
  EXPECT_EQ(tool_status().error(),
            "读取 " + path_utf8(config) + " 失败：stream did not contain valid UTF-8");
}

// ~/.claude.json by itself, with no .claude folder, is enough to mark the claude record installed.
TEST(ToolStatusTest, ClaudeJsonAloneMeansInstalled) {
  TestHome home;
  write_file(home / ".claude.json", "{}");
  EXPECT_EQ(tool_status().value()[0]["installed"], true);
}

}  // namespace
}  // namespace kovra::config
