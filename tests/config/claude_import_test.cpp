/*
 * Runs import_claude against files laid out under a TestHome and checks the exact text it leaves
 * in Claude Code's settings.json and .claude.json, and in VS Code's user settings and the Claude
 * desktop config when those exist. Each test writes the starting files and calls import_claude
 * with a key, a model, a model list and a base URL. It then compares file text, key order or the
 * backup manifest. Three tests end with restore_config(Target::claude), checking that the files
 * from before the first import come back byte for byte.
 */
#include "config/claude_import.h"

#include <gtest/gtest.h>

#include "config/backup.h"
#include "config/desktop_import.h"
#include "config/import_request.h"
#include "config/paths.h"
#include "support/test_support.h"

namespace kovra::config {
namespace {

using testing::read_file;
using testing::snapshot_tree;
using testing::TestHome;
using testing::write_file;
namespace fs = std::filesystem;

// The env holds entries the import keeps (HTTP_PROXY, CLAUDE_CODE_MAX_OUTPUT_TOKENS,
// CLAUDE_CODE_SKIP_X) and one it rewrites in place (DISABLE_NONESSENTIAL_TRAFFIC goes from "0" to
// "1"). It also holds entries it drops (AWS_REGION, SKIP_AUTH, SKIP_VERTEX_AUTH, VERTEX_REGION_X)
// and ones it moves to the end with new values; apiKeyHelper is dropped as well.
constexpr std::string_view kSettings = R"({
  "a": 1,
  "env": {"HTTP_PROXY": "http://127.0.0.1:7890", "ANTHROPIC_BASE_URL": "https://old.example.com",
          "AWS_REGION": "us-east-1", "CLAUDE_CODE_MAX_OUTPUT_TOKENS": "8000",
          "CLAUDE_CODE_USE_BEDROCK": "1", "CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC": "0",
          "CLAUDE_CODE_SKIP_AUTH": "1", "CLAUDE_CODE_SKIP_VERTEX_AUTH": "1", "VERTEX_REGION_X": "y",
          "ENABLE_TOOL_SEARCH": "true", "CLAUDE_CODE_SKIP_X": "kept"},
  "b": [1, 2],
  "model": "opus",
  "apiKeyHelper": "helper.sh",
  "availableModels": ["old"],
  "c": {"x": "中文"}
}
)";

// After the import: env taken out (the last key, c, moves into its place), model settings
// cleared, env and model appended, availableModels kept in its place.
constexpr std::string_view kImported = R"({
  "a": 1,
  "c": {"x": "中文"},
  "b": [1, 2],
  "availableModels": ["m", "a", "a"],
  "env": {
    "HTTP_PROXY": "http://127.0.0.1:7890",
    "CLAUDE_CODE_MAX_OUTPUT_TOKENS": "8000",
    "CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC": "1",
    "CLAUDE_CODE_SKIP_X": "kept",
    "ANTHROPIC_API_KEY": "",
    "ANTHROPIC_CUSTOM_HEADERS": "",
    "CLAUDE_CODE_OAUTH_TOKEN": "",
    "CLAUDE_CODE_OAUTH_REFRESH_TOKEN": "",
    "CLAUDE_CODE_OAUTH_SCOPES": "",
    "CLAUDE_CODE_USE_BEDROCK": "",
    "CLAUDE_CODE_USE_VERTEX": "",
    "CLAUDE_CODE_USE_FOUNDRY": "",
    "CLAUDE_CODE_USE_GATEWAY": "",
    "CLAUDE_CODE_USE_MANTLE": "",
    "CLAUDE_CODE_USE_ANTHROPIC_AWS": "",
    "CLAUDE_CODE_USE_ANTHROPIC_GOOGLE_CLOUD": "",
    "ANTHROPIC_BASE_URL": "https://r.example.com",
    "ANTHROPIC_AUTH_TOKEN": "sk-1",
    "ANTHROPIC_MODEL": "m",
    "ANTHROPIC_DEFAULT_HAIKU_MODEL": "m",
    "ANTHROPIC_DEFAULT_SONNET_MODEL": "m",
    "ANTHROPIC_DEFAULT_OPUS_MODEL": "m",
    "ANTHROPIC_DEFAULT_FABLE_MODEL": "m",
    "ANTHROPIC_SMALL_FAST_MODEL": "m",
    "CLAUDE_CODE_AUTO_MODE_SERVER": "0",
    "ENABLE_TOOL_SEARCH": "false"
  },
  "model": "m",
  "modelPicker": {
    "replaceBuiltInOptions": true,
    "options": [
      {"model": "m", "label": "m", "description": "通过 Kovra 调用"},
      {"model": "a", "label": "a", "description": "通过 Kovra 调用"},
      {"model": "a", "label": "a", "description": "通过 Kovra 调用"}
    ]
  }
})";

// Passing kImported through json_pretty means only its content and key order must match the
// written file, not its hand layout.
std::string pretty(std::string_view text) { return json_pretty(Json::parse(text)); }

std::vector<std::string> keys_of(const Json& object) {
  std::vector<std::string> keys;
  for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
  return keys;
}

TEST(ClaudeImportTest, RewritesOnlyItsKeysAndRestoreGivesTheFilesBack) {
  TestHome home;
  const fs::path settings = home / ".claude" / "settings.json";
  write_file(settings, kSettings);

  // sk-1 becomes ANTHROPIC_AUTH_TOKEN, m becomes ANTHROPIC_MODEL and every tier default, and the
  // URL becomes ANTHROPIC_BASE_URL. The list {a, m, a} becomes availableModels [m, a, a] and three
  // picker options: the chosen model comes first and the repeated a is kept.
  auto outcome = import_claude("sk-1", "m", {"a", "m", "a"}, "https://r.example.com");
  ASSERT_TRUE(outcome) << outcome.error();
  // No VS Code or desktop files exist in this home, so nothing else is configured and nothing
  // gives a note.
  EXPECT_TRUE(outcome->also.empty());
  EXPECT_TRUE(outcome->notes.empty());
  // Keys end as a, c, b, availableModels, env, model, modelPicker. Each removed key's slot is
  // filled by the last key, so c lands where env was and availableModels where model was; keys
  // written anew are appended.
  EXPECT_EQ(read_file(settings), pretty(kImported));
  // A missing .claude.json is created with the onboarding done.
  EXPECT_EQ(read_file(home / ".claude.json"), "{\n  \"hasCompletedOnboarding\": true\n}\n");

  // Re-import keeps the first backup.
  ASSERT_TRUE(import_claude("sk-2", "n", {}, "https://r.example.com"));
  // The second import did not replace the first backup, so restore brings back kSettings exactly
  // and deletes .claude.json, which did not exist before.
  EXPECT_EQ(restore_config(Target::claude).value(), "已恢复到导入前的配置");
  EXPECT_EQ(read_file(settings), kSettings);
  EXPECT_FALSE(fs::exists(home / ".claude.json"));
}

// Numbers of the tools' own, whatever their size or form, come back as they were written.
TEST(ClaudeImportTest, NumbersTheProgramDoesNotOwnKeepTheirText) {
  TestHome home;
  const std::string state =
      "{\n  \"big\": 123456789012345678901234567890,\n  \"past64\": 18446744073709551616,\n"
      "  \"zero\": -0,\n  \"list\": [\n    1.50,\n    1e3,\n    -0,\n    7\n  ]\n}\n";
  write_file(home / ".claude.json", state);
  const fs::path settings = home / ".claude" / "settings.json";
  write_file(settings, R"({"cleanupPeriodDays": -0, "hooks": {"n": [-0, 0]}})");
  ASSERT_TRUE(import_claude("sk-1", "m", {}, "https://r.example.com"));
  // The expected text is state with its closing "\n}\n" cut off and the new key appended. Every
  // other byte, including 1.50, 1e3 and both -0, stays as written.
  const std::string expected =
      state.substr(0, state.size() - 3) + ",\n  \"hasCompletedOnboarding\": true\n}\n";
  EXPECT_EQ(read_file(home / ".claude.json"), expected);
  auto written = parse_json(read_file(settings));
  ASSERT_TRUE(written);
  EXPECT_EQ(json_compact((*written)["cleanupPeriodDays"]), "-0");
  EXPECT_EQ(json_compact((*written)["hooks"]), R"({"n":[-0,0]})");
  EXPECT_EQ(restore_config(Target::claude).value(), "已恢复到导入前的配置");
  EXPECT_EQ(read_file(home / ".claude.json"), state);
}

TEST(ClaudeImportTest, KeyOrdersEnvValuesAndPickerRules) {
  TestHome home;
  const fs::path settings = home / ".claude" / "settings.json";
  struct Case {
    const char* before;
    std::vector<std::string> models;
    std::vector<std::string> keys_after;
  };
  // Each case gives the starting settings, the model list and the key order expected after import.
  // With no models, modelPicker is dropped and availableModels keeps its slot. With models,
  // modelPicker and availableModels follow model. A non-object env is replaced too.
  const std::vector<Case> cases = {
      {R"({"a":1,"env":{},"b":2,"c":3})", {}, {"a", "c", "b", "env", "model"}},
      {R"({"a":1,"b":2,"env":{}})", {}, {"a", "b", "env", "model"}},
      {R"({"env":"x","modelPicker":{},"availableModels":["k"]})",
       {},
       {"availableModels", "env", "model"}},
      {R"({"a":1,"env":{}})", {"m"}, {"a", "env", "model", "modelPicker", "availableModels"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    write_file(settings, c.before);
    ASSERT_TRUE(import_claude("sk-1", "m", c.models, "https://r.example.com"));
    const Json after = Json::parse(read_file(settings));
    EXPECT_EQ(keys_of(after), c.keys_after);
    // 23 is what the import writes into an empty env: kImported's 26 entries less the three it
    // kept from kSettings.
    EXPECT_EQ(after["env"].size(), 23u);
  }
  // models empty: availableModels left as it was.
  EXPECT_EQ(Json::parse(read_file(settings))["availableModels"], Json::array({"m"}));
  // After case 4 wrote ["m"], a list already present with no models given stays ["k"].
  write_file(settings, R"({"availableModels":["k"]})");
  ASSERT_TRUE(import_claude("sk-1", "m", {}, "https://r.example.com"));
  EXPECT_EQ(Json::parse(read_file(settings))["availableModels"], Json::array({"k"}));
}

TEST(ClaudeImportTest, DamagedJsonStopsBeforeAnyWriteOrBackup) {
  TestHome home;
  // Each round damages one file with a trailing comma and leaves the other absent, so either file
  // alone must stop the import.
  for (const fs::path& damaged : {home / ".claude" / "settings.json", home / ".claude.json"}) {
    SCOPED_TRACE(path_utf8(damaged));
    fs::remove_all(home / ".claude");
    fs::remove_all(home / ".claude.json");
    write_file(damaged, "{\"a\": 1,}");
    const auto before = snapshot_tree(home.path());
    auto result = import_claude("sk-1", "m", {}, "https://r.example.com");
    ASSERT_FALSE(result);
    EXPECT_EQ(
        result.error(),
        path_utf8(damaged) + " 不是有效的 JSON，为避免覆盖你的配置已停止。请修复或删除后重试。");
    EXPECT_EQ(snapshot_tree(home.path()), before);
    // No .kovra folder appears under the home, so a refused import leaves no backup behind.
    EXPECT_FALSE(fs::exists(home / ".kovra"));
  }
}

TEST(ClaudeImportTest, ConfiguresVsCodeAndTheDesktopAppAndBacksThemUp) {
  TestHome home;
  const fs::path vscode = home / "AppData/Roaming/Code/User/settings.json";
  // Comments and a trailing comma, which VS Code accepts; the import may flip only the one value.
  constexpr std::string_view kVsCode =
      "{\n  // editor\n  \"editor.fontSize\": 14,\n  /* keep */\n  "
      "\"claudeCode.disableLoginPrompt\": "
      "false, // off\n}\n";
  write_file(vscode, kVsCode);
  fs::create_directories(home / "AppData/Roaming/Claude");
  write_file(home / "AppData/Roaming/Claude/claude_desktop_config.json", R"({"locale":"en"})");

  auto outcome = import_claude("sk-1", "claude-opus-4-5", {}, "https://r.example.com");
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(outcome->also, (std::vector<std::string>{"VS Code 插件", "Claude 桌面版"}));
  EXPECT_EQ(claude_summary("claude-opus-4-5", *outcome),
            "Claude Code 已切换到 claude-opus-4-5，同时配置了VS Code 插件、Claude 桌面版");
  EXPECT_EQ(read_file(vscode),
            "{\n  // editor\n  \"editor.fontSize\": 14,\n  /* keep */\n  "
            "\"claudeCode.disableLoginPrompt\": "
            "true, // off\n}\n");
  const auto target = desktop_targets().value().front();
  // locale is kept and deploymentMode "3p" is added; the paths come from the first of
  // desktop_targets().
  EXPECT_EQ(Json::parse(read_file(target.main_config)),
            Json::parse(R"({"locale":"en","deploymentMode":"3p"})"));

  // The backup lists Claude Code's files, the four desktop files, then VS Code's settings.
  const Json manifest =
      Json::parse(read_file(backup_dir(Target::claude).value() / "manifest.json"));
  // Seven entries: settings.json and .claude.json at 0 and 1, four desktop files at 2 to 5, and VS
  // Code's settings at 6. saved_as is prefixed with the entry's index, as in 6-settings.json.
  ASSERT_EQ(manifest.size(), 7u);
  EXPECT_EQ(manifest[1]["path"], (home / ".claude.json").string());
  EXPECT_EQ(manifest[2]["path"], target.gateway_entry.string());
  EXPECT_EQ(manifest[5]["saved_as"], "5-claude_desktop_config.json");
  EXPECT_EQ(manifest[6]["saved_as"], "6-settings.json");

  ASSERT_TRUE(restore_config(Target::claude));
  EXPECT_EQ(read_file(vscode), kVsCode);
  EXPECT_EQ(read_file(target.main_config), R"({"locale":"en"})");
  // gateway_entry did not exist before the import, so restore removes it.
  EXPECT_FALSE(fs::exists(target.gateway_entry));
}

TEST(ClaudeImportTest, ProblemsOfTheOtherClientsBecomeNotes) {
  TestHome home;
  write_file(home / "AppData/Roaming/Code/User/settings.json", "// only a comment\n");
  // The desktop folder exists, so only the model keeps the desktop app from being configured.
  fs::create_directories(home / "AppData/Local/Claude-3p");

  auto outcome = import_claude("sk-1", "gpt-5", {}, "https://r.example.com");
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_TRUE(outcome->also.empty());
  // Each client's problem becomes a note after the main sentence, joined by "；".
  EXPECT_EQ(claude_summary("gpt-5", *outcome),
            "Claude Code 已切换到 gpt-5。注意：VS Code 设置文件格式有误，VS Code 未修改。；"
            "Claude 桌面版只支持 claude-opus / sonnet / haiku 系模型，这次没有配置桌面版");
  EXPECT_EQ(read_file(home / "AppData/Roaming/Code/User/settings.json"), "// only a comment\n");
  // The desktop files were neither written nor backed up.
  EXPECT_TRUE(fs::is_empty(home / "AppData/Local/Claude-3p"));
  const Json manifest =
      Json::parse(read_file(backup_dir(Target::claude).value() / "manifest.json"));
  // Three entries against the seven above, so none of the four desktop files is listed.
  EXPECT_EQ(manifest.size(), 3u);
}

}  // namespace
}  // namespace kovra::config
