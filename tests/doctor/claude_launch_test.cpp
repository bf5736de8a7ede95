#include "doctor/claude_launch.h"

#include <gtest/gtest.h>

#include "base/path_text.h"
#include "base/text.h"
#include "doctor/console_commands.h"
#include "platform/process.h"
#include "support/command_call.h"
#include "support/doctor_machine.h"
#include "support/spawn_record.h"
#ifdef _WIN32
#include "platform/wide_text.h"
#include "windows/standins.h"
#endif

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

#ifdef _WIN32
// The length of one of PowerShell's single-quote characters at the front of `text` (' and
// U+2018 to U+201B), else 0.
std::size_t powershell_quote_at(std::string_view text) {
  for (std::string_view quote : {"'", "\u2018", "\u2019", "\u201A", "\u201B"}) {
    if (starts_with(text, quote)) return quote.size();
  }
  return 0;
}

// The program a PowerShell command "& '...'" calls, read as PowerShell reads a single-quoted
// literal (a quote character doubled stands for itself, a single one ends the literal); none
// when the command is anything else or more follows the literal.
std::optional<std::string> powershell_called_program(std::string_view command) {
  if (!starts_with(command, "& ") || powershell_quote_at(command.substr(2)) == 0) {
    return std::nullopt;
  }
  command.remove_prefix(2 + powershell_quote_at(command.substr(2)));
  std::string literal;
  while (!command.empty()) {
    const std::size_t quote = powershell_quote_at(command);
    if (quote == 0) {
      literal += command.front();
      command.remove_prefix(1);
      continue;
    }
    const std::size_t second = powershell_quote_at(command.substr(quote));
    if (second == 0) {
      return command.size() == quote ? std::optional(literal) : std::nullopt;
    }
    literal.append(command.substr(0, quote));
    command.remove_prefix(quote + second);
  }
  return std::nullopt;
}

TEST_F(ClaudeLaunchTest, TheCommandLineOpensAConsoleWithThePathAsItsOwnArgument) {
  // PowerShell, started for real (its recording stand-in), gets the path as a single-quoted
  // literal of its own, whatever the folder's name holds of what PowerShell, cmd.exe or the
  // command-line splitting would read.
  testing::StandIns standins;
  standins.add(L"powershell.exe");
  const fs::path folder =
      machine_.home() / utf8_path("it's & %PATH% ^x $(touch pwned) `id` \u2018q\u2019 中文 (1)");
  ScopedEnv path("PATH", path_utf8(folder));
  const std::string cli = path_utf8(machine_.add_tool_at(folder, "claude", {.out = "2.1.3"}));
  auto reply = testing::call_command("launch_claude", Json{{"path", cli}}.dump());
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(*reply, "\"已启动 Claude Code 命令行\"");
  ASSERT_TRUE(standins.wait_for_calls(1));
  const auto calls = standins.calls();
  ASSERT_EQ(calls.size(), 1u);
  ASSERT_EQ(calls[0].size(), 5u);
  EXPECT_EQ(Argv(calls[0].begin(), calls[0].begin() + 4),
            (Argv{"powershell.exe", "-NoExit", "-NoProfile", "-Command"}));
  EXPECT_EQ(powershell_called_program(calls[0][4]), cli) << calls[0][4];
}
#else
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
#endif

TEST_F(ClaudeLaunchTest, AStartThatFailsSaysWhy) {
#ifndef _WIN32
  // (Windows starts the Store edition through Explorer: DoctorOnWindows.TheStoreEdition...)
  {
    testing::SpawnRecord record;
    const std::string name = "Claude_pzs8sxrjxfjjc";
    fs::create_directories(local() / "Packages" / utf8_path(name));
    auto store = launch_claude("shell:AppsFolder\\" + name + "!Claude");
    ASSERT_FALSE(store);
    EXPECT_EQ(store.error(), "启动失败：本系统不能启动应用商店版的应用");
    EXPECT_TRUE(record.starts().empty());
  }
#endif
  // A file that exists but cannot be run (here no execute permission, on Windows not a
  // program): really tried, refused by the system, in the system's words.
#ifdef _WIN32
  // (No "#!" line: Wine would hand such a file to the Unix side to run.)
  write_file(classic(), "not a program\r\n");
#else
  write_file(classic(), "#!/bin/sh\n");
#endif
  auto started = launch_claude(path_utf8(classic()));
  ASSERT_FALSE(started);
#ifdef _WIN32
  EXPECT_EQ(started.error(), "启动失败：" + platform::windows_error_text(ERROR_BAD_EXE_FORMAT));
#else
  EXPECT_EQ(started.error(), "启动失败：Permission denied");
#endif
}

TEST(ConsoleCommandsTest, PowerShellGetsThePathInsideSingleQuotesWithQuotesDoubled) {
  EXPECT_EQ(powershell_call_args("C:\\Users\\O'Brien\\.local\\bin\\claude.exe"),
            (Argv{"-NoExit", "-NoProfile", "-Command",
                  "& 'C:\\Users\\O''Brien\\.local\\bin\\claude.exe'"}));
  EXPECT_EQ(powershell_call_args("''"), (Argv{"-NoExit", "-NoProfile", "-Command", "& ''''''"}));
}

#ifndef _WIN32
// Consoles run bash only here; on Windows they run PowerShell, whose way of receiving a value
// is checked above (TheCommandLineOpensAConsoleWithThePathAsItsOwnArgument).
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
#endif

}  // namespace
}  // namespace kovra::doctor
