/*
 * Tests the setters that stage edits to .env, TOML, JSON and marked text-block files into an
 * EditPlan without writing to disk. Each test writes a file into a temporary directory through the
 * fixture, calls a setter, and then inspects plan_.files (the before and after text per path) and
 * plan_.changes (one record per changed key, with its kind, keys, old value and file). Setters
 * called again on an already staged path work on the staged text, and the old value stays the one
 * from before the first edit. A value that is already so stages nothing. A parse or read error
 * returns an error, leaves the disk file as it was and stages nothing.
 */
#include "doctor/plan_setters.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/text.h"
#include "config/toml_document.h"
#include "support/test_support.h"

namespace kovra::doctor {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

class PlanSettersTest : public ::testing::Test {
 protected:
  // Writes only when text is given, so a nullopt leaves the path absent for the missing-file
  // cases; the path is returned either way.
  fs::path file(const char* name, std::optional<std::string_view> text) {
    const fs::path path = dir_ / name;
    if (text) write_file(path, *text);
    return path;
  }
  // The text the plan would write to `path`, or "<unchanged>".
  std::string after(const fs::path& path) const {
    // plan_.find answers null for a path that no setter has staged, which is how the already-so
    // cases show.
    const PlannedFile* planned = plan_.find(path);
    return planned ? planned->after : "<unchanged>";
  }

  // Every file of a test lives here, so the cases of one test reuse the same names, such as .env.
  TempDir dir_;
  // Shared by all setter calls in a test, so later calls on a path see earlier staged text; tests
  // reset it with plan_ = {} when cases must not see each other.
  EditPlan plan_;
};

TEST_F(PlanSettersTest, EnvLines) {
  // before nullopt means the file does not exist, value nullopt means remove the variable, and old
  // is the Json the change records (null when the variable was unset).
  struct Case {
    const char* name;
    std::optional<std::string_view> before;
    std::optional<std::string> value;
    const char* after;
    Json old;
  };
  // In the second case, the first assignment loses its export prefix and takes the new value, the
  // commented line stays, the later assignment is dropped and old is "a". In the first case, CRLF
  // becomes LF and a final newline is added before the appended line. Spaces around the key and
  // "=" still match.
  const Case cases[] = {
      {"crlf and no final newline", "A=1\r\nB=2", "x", "A=1\nB=2\nHTTP_PROXY=x\n", nullptr},
      {"first of two lines replaced, second dropped",
       "export HTTP_PROXY=a\n# HTTP_PROXY=z\nHTTP_PROXY=b\n", "c", "HTTP_PROXY=c\n# HTTP_PROXY=z\n",
       "a"},
      {"same as the first line: nothing staged", "export HTTP_PROXY=a\nHTTP_PROXY=b\n", "a",
       "<unchanged>", nullptr},
      {"quoted value counts as set", "HTTP_PROXY=\"a\"\n", "a", "<unchanged>", nullptr},
      {"removing both lines", "HTTP_PROXY=a\nX=1\n  HTTP_PROXY = b\n", std::nullopt, "X=1\n", "a"},
      {"removing the last line leaves an empty file", "HTTP_PROXY=a\n", std::nullopt, "", "a"},
      {"removing an unset variable", "# HTTP_PROXY=a\n", std::nullopt, "<unchanged>", nullptr},
      {"missing file", std::nullopt, "x", "HTTP_PROXY=x\n", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both resets are needed: the plan would otherwise carry the last case's file, and the
    // missing-file case relies on the remove because file() writes nothing for nullopt.
    plan_ = {};
    fs::remove(dir_ / ".env");
    const fs::path path = file(".env", c.before);
    ASSERT_TRUE(set_env_line(plan_, path, "HTTP_PROXY", c.value));
    EXPECT_EQ(after(path), c.after);
    // Already-so cases have no change record to check.
    if (plan_.changes.empty()) continue;
    ASSERT_EQ(plan_.changes.size(), 1u);
    EXPECT_EQ(plan_.changes[0].kind, ChangeKind::env);
    EXPECT_EQ(plan_.changes[0].keys, std::vector<std::string>{"HTTP_PROXY"});
    EXPECT_EQ(plan_.changes[0].old, c.old);
    // before keeps the disk text exactly, CRLF included, or is nullopt for a file that was
    // missing.
    EXPECT_EQ(plan_.files[0].before,
              c.before ? std::optional<std::string>(*c.before) : std::nullopt);
    fs::remove(path);
  }
}

TEST_F(PlanSettersTest, TomlKeepsCommentsAndRecordsTheOldText) {
  // The leading escaped bytes do not appear in the staged text checked below.
  const fs::path path = file("config.toml",
                             "\xEF\xBB\xBF# top\nmodel = 'gpt-5' # pinned\n\n"
                             "[windows]\nsandbox = 'elevated'  # why\n");
  // The second call works on the text the first one staged, not on the disk file.
  ASSERT_TRUE(
      set_toml_value(plan_, path, {"windows", "sandbox"}, config::TomlValue::string("unelevated")));
  ASSERT_TRUE(
      set_toml_value(plan_, path, {"windows", "sandbox"}, config::TomlValue::string("other")));
  // A key in a table that does not exist yet adds the table at the end, after a blank line.
  ASSERT_TRUE(set_toml_value(plan_, path, {"desktop", "localeOverride"},
                             config::TomlValue::string("zh-CN")));
  // The inline comment and the spacing before it survive, and the new value is written in double
  // quotes.
  EXPECT_EQ(after(path),
            "# top\nmodel = 'gpt-5' # pinned\n\n[windows]\nsandbox = \"other\"  # why\n\n"
            "[desktop]\nlocaleOverride = \"zh-CN\"\n");
  ASSERT_EQ(plan_.changes.size(), 2u);  // the second setting of sandbox keeps the first old value
  // old holds the value's raw text, quotes included.
  EXPECT_EQ(plan_.changes[0].old, "'elevated'");
  // A key that did not exist records null as its old value.
  EXPECT_EQ(plan_.changes[1].old, nullptr);
  EXPECT_EQ(plan_.changes[1].keys, (std::vector<std::string>{"desktop", "localeOverride"}));

  // Removing the key again takes the table it made along.
  ASSERT_TRUE(set_toml_value(plan_, path, {"desktop", "localeOverride"}, std::nullopt));
  // The blank line that went in before the added table is removed along with the table.
  EXPECT_EQ(after(path),
            "# top\nmodel = 'gpt-5' # pinned\n\n[windows]\nsandbox = \"other\"  # why\n");
}

TEST_F(PlanSettersTest, TomlAlreadySoAndRefusals) {
  const fs::path same = file("same.toml", "[desktop]\nlocaleOverride = \"zh-CN\"\n");
  ASSERT_TRUE(set_toml_value(plan_, same, {"desktop", "localeOverride"},
                             config::TomlValue::string("zh-CN")));
  // Removing a key from a table that is not there counts as already so.
  ASSERT_TRUE(set_toml_value(plan_, same, {"nothing", "here"}, std::nullopt));
  EXPECT_TRUE(plan_.files.empty());

  // Single quotes are a different text: rewritten in double quotes.
  const fs::path single = file("single.toml", "[desktop]\nlocaleOverride = 'zh-CN'\n");
  ASSERT_TRUE(set_toml_value(plan_, single, {"desktop", "localeOverride"},
                             config::TomlValue::string("zh-CN")));
  EXPECT_EQ(after(single), "[desktop]\nlocaleOverride = \"zh-CN\"\n");

  // A key with no value makes the file unparsable; the error starts with the path.
  const fs::path broken = file("broken.toml", "a = \n");
  EXPECT_EQ(set_toml_value(plan_, broken, {"a"}, config::TomlValue::integer(1)).error(),
            broken.string() + " 格式有误，为避免覆盖你的配置已停止。");
  // desktop is an integer, so the setter cannot descend into it, and the error names the key.
  const fs::path scalar = file("scalar.toml", "desktop = 1\n");
  EXPECT_EQ(set_toml_value(plan_, scalar, {"desktop", "localeOverride"},
                           config::TomlValue::string("zh-CN"))
                .error(),
            "配置里的 desktop 不是表，未修改");
  EXPECT_EQ(plan_.files.size(), 1u);  // only `single`
  // Setters never write the file, even on error.
  EXPECT_EQ(read_file(broken), "a = \n");
}

// Several keys in one go: the same text and changes as one setter call per key, each call on
// the text the one before left, and the file read from disk once.
TEST_F(PlanSettersTest, TomlKeysInOneGoAreTheKeysOneByOne) {
  // Fifty tables, where only the odd ones already have startup_timeout_sec = 30, so half the
  // settings replace a value and half add one.
  std::string text = "# servers\nmodel = 'gpt-5'\n";
  for (int i = 0; i < 50; ++i) {
    const std::string n = std::to_string(i);
    text += "\n[mcp_servers.s" + n + "]\ncommand = 'npx' # runner\n" +
            (i % 2 ? "startup_timeout_sec = 30\n" : "");
  }
  std::vector<TomlSetting> settings;
  // Every third server (0, 3, 6, ...) also has its command removed.
  for (int i = 0; i < 50; ++i) {
    const std::string s = "s" + std::to_string(i);
    settings.push_back({{"mcp_servers", s, "startup_timeout_sec"}, config::TomlValue::integer(60)});
    if (i % 3 == 0) settings.push_back({{"mcp_servers", s, "command"}, std::nullopt});
  }
  // s1 is set twice: 30 to 60 and then 90. The old value recorded stays 30.
  settings.push_back(
      {{"mcp_servers", "s1", "startup_timeout_sec"}, config::TomlValue::integer(90)});
  // The windows table is missing and gets created. model holds the same text in single quotes,
  // which counts as a different text and is rewritten in double quotes.
  settings.push_back({{"windows", "sandbox"}, config::TomlValue::string("unelevated")});
  settings.push_back({{"model"}, config::TomlValue::string("gpt-5")});

  const fs::path one_by_one = file("one.toml", text);
  for (const TomlSetting& setting : settings) {
    ASSERT_TRUE(set_toml_value(plan_, one_by_one, setting.keys, setting.value));
  }
  // Copied before the reset, because the separate run's results are compared after plan_ is
  // reused.
  const EditPlan separately = plan_;
  plan_ = {};
  const fs::path together = file("together.toml", text);
  ASSERT_TRUE(set_toml_values(plan_, together, settings));

  EXPECT_EQ(after(together), separately.files[0].after);
  ASSERT_EQ(plan_.changes.size(), separately.changes.size());
  for (std::size_t i = 0; i < plan_.changes.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(plan_.changes[i].keys, separately.changes[i].keys);
    EXPECT_EQ(plan_.changes[i].old, separately.changes[i].old);
    // Every change from the batch call names the together path, not the one-by-one file.
    EXPECT_EQ(plan_.changes[i].file, together);
  }
  // before is the disk text as read, before any of the settings.
  EXPECT_EQ(plan_.files[0].before, text);
  // The second setting of s1 keeps the value from before the first.
  EXPECT_EQ(std::count_if(plan_.changes.begin(), plan_.changes.end(),
                          [](const Change& c) { return c.keys.size() > 1 && c.keys[1] == "s1"; }),
            1);
}

TEST_F(PlanSettersTest, JsonKeepsKeyOrder) {
  const fs::path path =
      file("settings.json", "\xEF\xBB\xBF{\"z\": 1, \"env\": {\"HTTP_PROXY\": \"a\"}, \"b\": [1]}");
  // A new key goes after the existing ones.
  ASSERT_TRUE(set_json_value(plan_, path, {"language"}, Json("Simplified Chinese")));
  ASSERT_TRUE(set_json_value(plan_, path, {"z"}, Json(2)));
  // Removing the only key of env drops the emptied env object as well, as the expected text shows.
  ASSERT_TRUE(set_json_value(plan_, path, {"env", "HTTP_PROXY"}, std::nullopt));
  // Output uses a two-space indent, expands arrays, keeps the original key order, omits the
  // leading escaped bytes and ends with a newline.
  EXPECT_EQ(after(path),
            "{\n  \"z\": 2,\n  \"b\": [\n    1\n  ],\n  \"language\": \"Simplified Chinese\"\n}\n");
  ASSERT_EQ(plan_.changes.size(), 3u);
  EXPECT_EQ(plan_.changes[0].old, nullptr);
  EXPECT_EQ(plan_.changes[1].old, 1);
  EXPECT_EQ(plan_.changes[2].old, "a");
}

TEST_F(PlanSettersTest, JsonAlreadySoAndRefusals) {
  const fs::path blank = file("blank.json", "  \n");
  // Whitespace-only text is read as an empty object, so removing a key from it is already so.
  ASSERT_TRUE(set_json_value(plan_, blank, {"env", "X"}, std::nullopt));
  EXPECT_TRUE(plan_.files.empty());
  const fs::path same = file("same.json", R"({"a": {"y": 1, "x": [2]}})");
  // The values compare equal despite the different key order and 1 versus 1.0, so nothing is
  // staged.
  ASSERT_TRUE(set_json_value(plan_, same, {"a"}, Json::parse(R"({"x": [2], "y": 1.0})")));
  EXPECT_TRUE(plan_.files.empty());

  // The blank file becomes a new object holding just the key.
  ASSERT_TRUE(set_json_value(plan_, blank, {"language"}, Json("x")));
  EXPECT_EQ(after(blank), "{\n  \"language\": \"x\"\n}\n");

  // env is a string, so both setting and removing a key inside it are refused.
  const fs::path env_text = file("env.json", R"({"env": "x"})");
  EXPECT_EQ(set_json_value(plan_, env_text, {"env", "HTTP_PROXY"}, Json("y")).error(),
            "配置里的 env 不是对象，未修改");
  EXPECT_EQ(set_json_value(plan_, env_text, {"env", "HTTP_PROXY"}, std::nullopt).error(),
            "配置里的 env 不是对象，未修改");
  // A top-level array, null, truncated JSON and a bare number are all refused with the same
  // message, which names the path.
  for (const char* bad : {"[]", "null", "{\"a\":", "1"}) {
    const fs::path path = file("bad.json", bad);
    EXPECT_EQ(set_json_value(plan_, path, {"a"}, Json(1)).error(),
              path.string() + " 不是有效的 JSON，为避免覆盖你的配置已停止。");
  }
  // Only the blank file's edit was staged, with one change.
  EXPECT_EQ(plan_.files.size(), 1u);
  EXPECT_EQ(plan_.changes.size(), 1u);
}

TEST_F(PlanSettersTest, TextBlocks) {
  // The markers are built from the block name given.
  EXPECT_EQ(block_markers("zh"),
            (std::pair<std::string, std::string>{"<!-- kovra:zh -->", "<!-- /kovra:zh -->"}));
  const fs::path path = file("AGENTS.md", "A\n");
  // A new block is appended after a blank line.
  ASSERT_TRUE(set_text_block(plan_, path, "zh", std::string("B")));
  EXPECT_EQ(after(path), "A\n\n<!-- kovra:zh -->\nB\n<!-- /kovra:zh -->\n");
  // Removing the block the plan just added restores the original text. This is still one change,
  // with the old value from before the first call.
  ASSERT_TRUE(set_text_block(plan_, path, "zh", std::nullopt));
  EXPECT_EQ(after(path), "A\n");
  EXPECT_EQ(plan_.changes.size(), 1u);
  EXPECT_EQ(plan_.changes[0].old, nullptr);

  const fs::path empty = file("empty.md", "");
  // In an empty file, no blank line goes before the block.
  ASSERT_TRUE(set_text_block(plan_, empty, "zh", std::string("B")));
  EXPECT_EQ(after(empty), "<!-- kovra:zh -->\nB\n<!-- /kovra:zh -->\n");

  // A block elsewhere moves to the end; its old body is recorded without the line feeds.
  const fs::path middle = file("middle.md", "X\n<!-- kovra:zh -->\n\nold\r\n<!-- /kovra:zh -->\nY");
  ASSERT_TRUE(set_text_block(plan_, middle, "zh", std::string("new")));
  // The block is cut out of the middle and the remaining "X\nY" gets a final newline before the
  // block is appended.
  EXPECT_EQ(after(middle), "X\nY\n\n<!-- kovra:zh -->\nnew\n<!-- /kovra:zh -->\n");
  // The blank line after the start marker and the final LF are left out of old, but the CR before
  // that LF is kept.
  EXPECT_EQ(plan_.changes.back().old, "old\r");
  // Adjacent markers give an empty body. An end marker before the start marker gives nullopt.
  EXPECT_EQ(read_text_block("<!-- kovra:zh --><!-- /kovra:zh -->", "zh"), "");
  EXPECT_EQ(read_text_block("<!-- /kovra:zh --><!-- kovra:zh -->", "zh"), std::nullopt);
}

TEST_F(PlanSettersTest, AReadErrorStagesNothing) {
  const fs::path folder = dir_ / "folder.json";
  // A directory at the path makes the read fail.
  fs::create_directories(folder);
  auto result = set_json_value(plan_, folder, {"a"}, Json(1));
  ASSERT_FALSE(result);
  // The read error names the path after a fixed prefix; the cause that follows is not checked.
  EXPECT_TRUE(starts_with(result.error(), "读取 " + folder.string() + " 失败："));
  EXPECT_TRUE(plan_.files.empty());
  EXPECT_TRUE(plan_.changes.empty());
}

}  // namespace
}  // namespace kovra::doctor
