#include "doctor/claude_launch.h"

#include <gtest/gtest.h>

#include "base/path_text.h"
#include "doctor/console_commands.h"
#include "platform/process.h"
#include "support/command_call.h"
#include "support/doctor_machine.h"
#include "support/spawn_record.h"

namespace kovra::doctor {
namespace {

namespace fs = std::filesystem;
using testing::DoctorMachine;
using testing::ScopedEnv;
using testing::write_file;
using Argv = std::vector<std::string>;

std::vector<std::string> entries_text(const std::vector<LaunchEntry>& entries) {
  std::vector<std::string> texts;
  for (const LaunchEntry& entry : entries)
    texts.push_back(json_compact(launch_entry_to_value(entry)));
  return texts;
}

std::string entry(const char* kind, const char* label, const std::string& path,
                  const Json& family = nullptr) {
  return json_compact(Json{{"kind", kind}, {"label", label}, {"path", path}, {"family", family}});
}

std::string store_entry(const std::string& name) {
  return entry("desktop", "Claude 桌面版（应用商店版）", "shell:AppsFolder\\" + name + "!Claude",
               name);
}

class ClaudeLaunchTest : public ::testing::Test {
 protected:
  fs::path local() const { return machine_.home() / "AppData" / "Local"; }
  fs::path classic() const { return local() / "AnthropicClaude" / "claude.exe"; }
  fs::path programs() const { return local() / "Programs" / "Claude" / "Claude.exe"; }

  DoctorMachine machine_;
  ScopedEnv local_env_{"LOCALAPPDATA", local().string()};
};

TEST_F(ClaudeLaunchTest, ListsStorePackagesThenClassicInstallsThenTheCommandLine) {
  for (const char* name : {"Claude_pzs8sxrjxfjjc", "AnthropicPBC.Claude_1.0_x64__abc", "ClaudeX",
                           "Claude", "Other_Claude_1"}) {
    fs::create_directories(local() / "Packages" / utf8_path(name));
  }
  write_file(classic(), "");
  write_file(programs(), "");
  const fs::path cli = machine_.add_tool("claude", {.out = "2.1.3"});

  // Store packages come in the folder listing's order.
  std::vector<std::string> expected;
  for (const auto& item : fs::directory_iterator(local() / "Packages")) {
    const std::string name = item.path().filename().string();
    if (name.rfind("Claude_", 0) == 0 || name.rfind("AnthropicPBC.Claude_", 0) == 0) {
      expected.push_back(store_entry(name));
    }
  }
  ASSERT_EQ(expected.size(), 2u);
  expected.push_back(entry("desktop", "Claude 桌面版", classic().string()));
  expected.push_back(entry("desktop", "Claude 桌面版", programs().string()));
  expected.push_back(entry("cli", "Claude Code 命令行", cli.string()));
  EXPECT_EQ(entries_text(list_claude_installs()), expected);

  auto reply = testing::call_command("find_claude");
  ASSERT_TRUE(reply) << reply.error();
  std::string joined = "[";
  for (const std::string& e : expected) joined += (joined.size() > 1 ? "," : "") + e;
  EXPECT_EQ(*reply, joined + "]");
}

TEST_F(ClaudeLaunchTest, OnlyWhatExistsAndOnlyBelowAnAbsoluteFolderIsListed) {
  fs::create_directories(classic());  // a folder where the program should be
  fs::create_directories(local() / "Programs" / "Claude");
  EXPECT_TRUE(list_claude_installs().empty());

  write_file(local() / "Packages", "not a folder");
  write_file(programs(), "");
  const fs::path cli = machine_.add_tool("claude", {.out = "2.1.3"});
  EXPECT_EQ(entries_text(list_claude_installs()),
            (std::vector<std::string>{entry("desktop", "Claude 桌面版", programs().string()),
                                      entry("cli", "Claude Code 命令行", cli.string())}));

  const std::vector<std::string> only_cli = {entry("cli", "Claude Code 命令行", cli.string())};
  {
    ScopedEnv unset("LOCALAPPDATA", std::nullopt);
    EXPECT_EQ(entries_text(list_claude_installs()), only_cli);
  }
  {
    ScopedEnv relative("LOCALAPPDATA", "AppData/Local");
    EXPECT_EQ(entries_text(list_claude_installs()), only_cli);
  }
}

TEST_F(ClaudeLaunchTest, StartsOnlyAPathThatAFreshListingHolds) {
  testing::SpawnRecord record;
  write_file(classic(), "");
  const std::string listed = classic().string();
  for (const std::string& path :
       {std::string(), listed + " ", listed.substr(1), (machine_.bin() / "claude").string(),
        std::string("shell:AppsFolder\\Claude_x!Claude")}) {
    auto started = launch_claude(path);
    ASSERT_FALSE(started) << path;
    EXPECT_EQ(started.error(), "这个启动项已经不存在，请重新查找") << path;
  }
  EXPECT_TRUE(record.starts().empty());

  ASSERT_EQ(launch_claude(listed), "已启动 Claude 桌面版");
  EXPECT_EQ(record.starts(), std::vector<Argv>{{listed}});

  // Removed since it was listed: refused, nothing more started.
  fs::remove(classic());
  EXPECT_EQ(launch_claude(listed).error(), "这个启动项已经不存在，请重新查找");
  EXPECT_EQ(record.starts().size(), 1u);
}

TEST_F(ClaudeLaunchTest, TheCommandLineOpensAConsoleWithThePathAsItsOwnArgument) {
  testing::SpawnRecord record;
  const fs::path folder = machine_.home() / "it's $(touch pwned) `id`;\"x\"";
  ScopedEnv path("PATH", folder.string());
  const std::string cli = machine_.add_tool_at(folder, "claude", {.out = "2.1.3"}).string();
  auto reply = testing::call_command("launch_claude", Json{{"path", cli}}.dump());
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(*reply, "\"已启动 Claude Code 命令行\"");
  EXPECT_EQ(record.starts(), (std::vector<Argv>{{"x-terminal-emulator", "-e", "bash", "-lc",
                                                 "\"$1\"\nexec bash", "kovra", cli}}));
  EXPECT_FALSE(fs::exists(machine_.home() / "pwned"));
}

TEST_F(ClaudeLaunchTest, AStartThatFailsSaysWhy) {
  {
    testing::SpawnRecord record;
    const std::string name = "Claude_pzs8sxrjxfjjc";
    fs::create_directories(local() / "Packages" / utf8_path(name));
    auto store = launch_claude("shell:AppsFolder\\" + name + "!Claude");
    ASSERT_FALSE(store);
    EXPECT_EQ(store.error(), "启动失败：本系统不能启动应用商店版的应用");
    EXPECT_TRUE(record.starts().empty());
  }
  // A file that exists but cannot be run (no execute permission): really tried, refused by the
  // system.
  write_file(classic(), "#!/bin/sh\n");
  auto started = launch_claude(classic().string());
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "启动失败：Permission denied");
}

TEST(ConsoleCommandsTest, PowerShellGetsThePathInsideSingleQuotesWithQuotesDoubled) {
  EXPECT_EQ(powershell_call_args("C:\\Users\\O'Brien\\.local\\bin\\claude.exe"),
            (Argv{"-NoExit", "-NoProfile", "-Command",
                  "& 'C:\\Users\\O''Brien\\.local\\bin\\claude.exe'"}));
  EXPECT_EQ(powershell_call_args("''"), (Argv{"-NoExit", "-NoProfile", "-Command", "& ''''''"}));
}

TEST(ConsoleCommandsTest, BashReceivesValuesVerbatimAndNeverRunsThem) {
  testing::TempDir dir;
  ScopedEnv home("HOME", dir.path().string());  // the login shell reads no real profile
  const std::string hostile = "it's $(touch " + (dir / "pwned").string() + ") `id` \"q\" \\ ;x\n2";
  auto run = platform::run_hidden("/bin/bash",
                                  bash_run_args("printf '%s|%s' \"$1\" \"$2\"", {hostile, ""}),
                                  std::chrono::seconds(20));
  ASSERT_EQ(run.end, platform::RunEnd::exited);
  EXPECT_EQ(run.out, hostile + "|");
  EXPECT_FALSE(fs::exists(dir / "pwned"));
}

}  // namespace
}  // namespace kovra::doctor
