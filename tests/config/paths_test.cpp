/*
 * Tests how per-user folders and files are located from platform overrides and environment
 * variables. The fixture points the overrides at a fresh temporary profile folder and holds each
 * variable the lookups read with no value. Each test therefore starts from the bare profile and
 * sets only what it needs through its own ScopedEnv.
 */
#include "config/paths.h"

#include <gtest/gtest.h>

#include "platform/overrides.h"
#include "support/test_support.h"

namespace kovra::config {
namespace {

using testing::ScopedEnv;
using testing::TempDir;
namespace fs = std::filesystem;

class PathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto o = platform::overrides_under(profile_.path());
    platform::set_overrides(o);
  }
  // Clearing to an empty override set keeps a later test from resolving paths under this test's
  // profile.
  void TearDown() override { platform::set_overrides({}); }

  TempDir profile_;
  ScopedEnv home_{"KOVRA_HOME", std::nullopt};
  ScopedEnv codex_{"CODEX_HOME", std::nullopt};
  ScopedEnv claude_{"CLAUDE_CONFIG_DIR", std::nullopt};
  ScopedEnv local_{"LOCALAPPDATA", std::nullopt};
  ScopedEnv roaming_{"APPDATA", std::nullopt};
  ScopedEnv xdg_data_{"XDG_DATA_HOME", std::nullopt};
  ScopedEnv xdg_config_{"XDG_CONFIG_HOME", std::nullopt};
};

// An empty KOVRA_HOME counts as unset: paths come from the profile and test mode stays off.
TEST_F(PathsTest, EmptyKovraHomeFallsBackToTheProfileFolder) {
  ScopedEnv empty("KOVRA_HOME", "");
  EXPECT_EQ(home_dir().value(), profile_.path());
  EXPECT_EQ(codex_home().value(), profile_.path() / ".codex");
  EXPECT_EQ(claude_config_dir().value(), profile_.path() / ".claude");
  EXPECT_EQ(providers_path().value(), profile_.path() / ".kovra" / "providers.json");
  EXPECT_FALSE(test_mode());
  // Outside test mode the system's application-data defaults apply: on Windows the profile
  // joined with the texts "AppData/Local" and "AppData/Roaming" as they stand, on Linux the XDG
  // folders.
  auto dirs = appdata_dirs().value();
#ifdef _WIN32
  EXPECT_EQ(dirs.local.native(), (profile_.path() / "AppData/Local").native());
  EXPECT_EQ(dirs.roaming.native(), (profile_.path() / "AppData/Roaming").native());
#else
  EXPECT_EQ(dirs.local, profile_.path() / ".local" / "share");
  EXPECT_EQ(dirs.roaming, profile_.path() / ".config");
#endif
}

// Any non-empty KOVRA_HOME turns test mode on and replaces the profile as the base of every path,
// the application-data folders included.
TEST_F(PathsTest, KovraHomeMovesEveryPathAndIgnoresTheAppDataVariables) {
  TempDir home;
  ScopedEnv set("KOVRA_HOME", home.path().string());
  ScopedEnv local("LOCALAPPDATA", "/elsewhere/local");
  ScopedEnv roaming("APPDATA", "/elsewhere/roaming");
  EXPECT_TRUE(test_mode());
  EXPECT_EQ(home_dir().value(), home.path());
  EXPECT_EQ(codex_home().value(), home.path() / ".codex");
  EXPECT_EQ(claude_config_dir().value(), home.path() / ".claude");
  EXPECT_EQ(history_path().value(), home.path() / ".kovra" / "history.json");
  EXPECT_EQ(backup_dir(Target::codex).value(), home.path() / ".kovra" / "backup" / "codex");
  auto dirs = appdata_dirs().value();
  // These are compared as strings because the home is joined with "AppData/Local" as one text,
  // forward slash and all, on every platform.
  EXPECT_EQ(dirs.local.string(), (home.path() / "AppData/Local").string());
  EXPECT_EQ(dirs.roaming.string(), (home.path() / "AppData/Roaming").string());
}

// With KOVRA_HOME unset, each tool's own variable is taken verbatim. LOCALAPPDATA sets the local
// folder even outside Windows, since no platform branch guards this check.
TEST_F(PathsTest, ToolVariablesWinOverTheHomeFolder) {
  ScopedEnv codex("CODEX_HOME", "/opt/codex-home");
  ScopedEnv claude("CLAUDE_CONFIG_DIR", "/opt/claude-dir");
  ScopedEnv local("LOCALAPPDATA", "/win/local");
  EXPECT_EQ(codex_home().value(), fs::path("/opt/codex-home"));
  EXPECT_EQ(claude_config_dir().value(), fs::path("/opt/claude-dir"));
  EXPECT_EQ(appdata_dirs().value().local, fs::path("/win/local"));
}

TEST_F(PathsTest, EveryPathFailsWhenTheHomeFolderCannotBeFound) {
  auto o = platform::overrides();
  // An empty profile path makes the home lookup fail. The tool variables set below do not rescue
  // their paths, so the home is looked up before them.
  o.profile_dir = fs::path();  // no profile folder on this machine
  platform::set_overrides(o);
  ScopedEnv codex("CODEX_HOME", "/opt/codex-home");
  ScopedEnv claude("CLAUDE_CONFIG_DIR", "/opt/claude-dir");
  EXPECT_EQ(home_dir().error(), "找不到当前用户目录");
  EXPECT_EQ(codex_home().error(), "找不到当前用户目录");
  EXPECT_EQ(claude_config_dir().error(), "找不到当前用户目录");
  EXPECT_EQ(appdata_dirs().error(), "找不到当前用户目录");
  EXPECT_EQ(providers_path().error(), "找不到当前用户目录");
}

// Matching is exact: a capitalised or space-prefixed name is not a target.
TEST(TargetTest, OnlyTheExactLowerCaseNamesAreTargets) {
  EXPECT_EQ(parse_target("claude"), Target::claude);
  EXPECT_EQ(parse_target("codex"), Target::codex);
  EXPECT_EQ(parse_target("Claude"), std::nullopt);
  EXPECT_EQ(parse_target(" codex"), std::nullopt);
  EXPECT_STREQ(target_name(Target::claude), "claude");
}

}  // namespace
}  // namespace kovra::config
