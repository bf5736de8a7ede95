/*
 * Drives import_vscode() over a table of settings-file contents and compares the exact bytes
 * written back, or checks that a refused file is left as it was. vscode_installed() is checked
 * first: it turns true only once the settings folder exists, before any file is written.
 */
#include "config/vscode_import.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace kovra::config {
namespace {

using testing::read_file;
using testing::TestHome;
using testing::write_file;
namespace fs = std::filesystem;

TEST(VsCodeImportTest, SetsTheOneRootPropertyAndKeepsEverythingElse) {
  TestHome home;
  const fs::path path = vscode_settings_path().value();
  EXPECT_EQ(path, home / "AppData/Roaming/Code/User/settings.json");
  EXPECT_FALSE(vscode_installed());
  fs::create_directories(path.parent_path());
  EXPECT_TRUE(vscode_installed());

  struct Case {
    std::string before;
    std::optional<std::string> after;  // none: refused with `error`, file unchanged
    std::string error;
  };
  const std::vector<Case> cases = {
      {"", "{\n    \"claudeCode.disableLoginPrompt\": true\n}", ""},
      {"\xEF\xBB\xBF \n", "{\n    \"claudeCode.disableLoginPrompt\": true\n}", ""},
      {"\xEF\xBB\xBF{\"a\": 1}", "{\"a\": 1, \"claudeCode.disableLoginPrompt\": true}", ""},
      {"{\r\n  // c\r\n  \"[python]\": {\"claudeCode.disableLoginPrompt\": false},\r\n}\r\n",
       "{\r\n  // c\r\n  \"[python]\": {\"claudeCode.disableLoginPrompt\": false},\r\n"
       "  \"claudeCode.disableLoginPrompt\": true,\r\n}\r\n",
       ""},
      {"{\"claudeCode\\u002EdisableLoginPrompt\": \"no\" /* x */}",
       "{\"claudeCode\\u002EdisableLoginPrompt\": true /* x */}", ""},
      {"// only a comment\n", std::nullopt, "VS Code 设置文件格式有误，VS Code 未修改。"},
      {"[1]", std::nullopt, "VS Code 设置文件格式有误，VS Code 未修改。"},
      {"{\"claudeCode.disableLoginPrompt\": false, \"claudeCode.disableLoginPrompt\": true}",
       std::nullopt, "VS Code 设置里有重复的 claudeCode.disableLoginPrompt，VS Code 未修改。"},
  };
  // Each case overwrites the same file, so no case depends on what an earlier one wrote.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    write_file(path, c.before);
    auto result = import_vscode();
    if (c.after) {
      ASSERT_TRUE(result) << result.error();
      EXPECT_EQ(read_file(path), *c.after);
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), c.error);
      // A refusal leaves the bytes exactly as written, comments and all.
      EXPECT_EQ(read_file(path), c.before);
    }
  }
}

}  // namespace
}  // namespace kovra::config
