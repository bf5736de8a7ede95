// Where the system has Explorer (Windows), the Store edition of the desktop app is started
// through it; here a stand-in takes its place.
#include <gtest/gtest.h>

#include "doctor/claude_launch.h"
#include "support/spawn_record.h"
#include "support/test_support.h"
#include "support/windows_programs.h"

namespace kovra::doctor {
namespace {

namespace fs = std::filesystem;
using Argv = std::vector<std::string>;

TEST(ClaudeLaunchWithExplorerTest, AStoreEditionIsStartedByExplorerWithItsAppsFolderName) {
  testing::TestHome home;
  const fs::path local = home / "AppData/Local";
  testing::ScopedEnv local_env("LOCALAPPDATA", local.string());
  testing::WindowsPrograms programs;
  testing::SpawnRecord record;
  const std::string name = "AnthropicPBC.Claude_pzs8sxrjxfjjc";
  fs::create_directories(local / "Packages" / name);
  const std::string apps_folder = "shell:AppsFolder\\" + name + "!Claude";
  EXPECT_EQ(launch_claude(apps_folder), "已启动 Claude 桌面版（应用商店版）");
  EXPECT_EQ(record.starts(),
            (std::vector<Argv>{{programs.path("explorer.exe").string(), apps_folder}}));
}

}  // namespace
}  // namespace kovra::doctor
