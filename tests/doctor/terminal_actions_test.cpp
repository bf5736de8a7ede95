/*
 * Tests the terminal actions: the install_version check, the PowerShell command texts per action,
 * and run_terminal called end to end through call_command. SpawnRecord captures what would be
 * started, and ScopedEndpoints points the install site at a test host so that the URLs are fixed.
 * A last test checks the arguments and run modes of the doctor commands in the command table.
 */
#include "doctor/terminal_actions.h"

#include <gtest/gtest.h>

#include "base/path_text.h"
#include "main/command_table.h"
#include "support/command_call.h"
#include "support/scoped_endpoints.h"
#include "support/spawn_record.h"
#ifdef _WIN32
#include "support/windows_helpers.h"
#endif

namespace kovra::doctor {
namespace {

using Argv = std::vector<std::string>;
using platform::ConsoleShell;

class TerminalActionsTest : public ::testing::Test {
 protected:
  // Points the install site at a test host so that the expected command texts can spell out the
  // URL.
  testing::ScopedEndpoints endpoints_{
      [](net::Endpoints& e) { e.claude_site = "https://claude.kovra.test"; }};
  // Collects the argv of each start; the tests read it through starts().
  testing::SpawnRecord record_;
};

TEST_F(TerminalActionsTest, InstallVersionsAreTwoWordsOrThreeShortDigitParts) {
  struct Case {
    std::optional<std::string> given;
    std::optional<std::string> accepted;
  };
  // After trimming, only lowercase latest or stable is accepted, or exactly three dot-separated
  // parts of 1 to 6 ASCII digits (1234567 has seven). Anything else, including non-ASCII digits
  // and an absent value, gets the same error.
  const std::vector<Case> cases = {
      {" latest ", "latest"},
      {"stable", "stable"},
      {"\t2.1.311\n", "2.1.311"},
      {"0.0.0", "0.0.0"},
      {"123456.1.999999", "123456.1.999999"},
      {"Stable", std::nullopt},
      {"LATEST", std::nullopt},
      {"2.1", std::nullopt},
      {"2.1.3.4", std::nullopt},
      {"2..3", std::nullopt},
      {".2.3", std::nullopt},
      {"2.1.", std::nullopt},
      {"1234567.1.1", std::nullopt},
      {"2.1.311;x", std::nullopt},
      {"2.1.3a", std::nullopt},
      {"v2.1.3", std::nullopt},
      {"2.1 .3", std::nullopt},
      {"２.１.３", std::nullopt},  // full-width digits
      {"٢.١.٣", std::nullopt},     // Arabic-Indic digits
      {"", std::nullopt},
      {"   ", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given.value_or("<none>"));
    auto version = install_version(c.given);
    if (c.accepted) {
      EXPECT_EQ(version, *c.accepted);
    } else {
      ASSERT_FALSE(version);
      EXPECT_EQ(version.error(), "版本号格式应为 2.1.311 这样的三段数字");
    }
  }
}

TEST_F(TerminalActionsTest, PowerShellRunsTheSpecifiedCommandTexts) {
  const std::string accept = " --accept-source-agreements --accept-package-agreements";
  struct Case {
    const char* action;
    std::optional<std::string> version;
    std::string text;
  };
  // winget actions ignore the version, even an invalid one. The version action trims it and puts
  // it after the script block.
  const std::vector<Case> cases = {
      {"install_claude", std::nullopt, "winget install --id Anthropic.ClaudeCode -e" + accept},
      {"install_git", "not a version", "winget install --id Git.Git -e" + accept},
      {"install_node", std::nullopt, "winget install --id OpenJS.NodeJS.LTS -e" + accept},
      {"claude_install_version", " 2.1.311 ",
       "& ([scriptblock]::Create((irm https://claude.kovra.test/install.ps1))) 2.1.311"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    auto command = terminal_command(c.action, c.version, ConsoleShell::powershell);
    ASSERT_TRUE(command) << command.error();
    EXPECT_EQ(command->text, c.text);
    // The whole text goes as the single -Command argument; -NoExit keeps the window open
    // afterwards.
    EXPECT_EQ(command->args,
              (Argv{"-NoExit", "-NoProfile", "-ExecutionPolicy", "Bypass", "-Command", c.text}));
  }
}

TEST_F(TerminalActionsTest, TheInstallScriptGetsItsAddressAndVersionAsArguments) {
  // Goes through the command layer with JSON arguments, as a caller would.
  auto reply = testing::call_command(
      "run_terminal", R"({"action": "claude_install_version", "version": " latest "})");
  ASSERT_TRUE(reply) << reply.error();
#ifdef _WIN32
  // PowerShell's own script from the site, in the system's PowerShell; the version, checked to
  // be one of two words or digits and dots, follows the script.
  const std::string text =
      "& ([scriptblock]::Create((irm https://claude.kovra.test/install.ps1))) latest";
  EXPECT_EQ(*reply, Json("已在新窗口运行：" + text + "。完成后回到这里重新检测").dump());
  const std::string powershell =
      path_utf8(testing::system_program("WindowsPowerShell") / "v1.0" / "powershell.exe");
  EXPECT_EQ(record_.starts(),
            (std::vector<Argv>{{powershell, "-NoExit", "-NoProfile", "-ExecutionPolicy", "Bypass",
                                "-Command", text}}));
#else
  EXPECT_EQ(*reply,
            "\"已在新窗口运行：curl -fsSL --proto '=https' https://claude.kovra.test/install.sh | "
            "bash -s -- latest。完成后回到这里重新检测\"");
  // Elsewhere, the URL and version reach bash as the positional $1 and $2 rather than inside the
  // script text. The word before them becomes $0, and exec bash keeps the terminal open.
  EXPECT_EQ(record_.starts(),
            (std::vector<Argv>{{"x-terminal-emulator", "-e", "bash", "-lc",
                                "curl -fsSL --proto '=https' \"$1\" | bash -s -- \"$2\"\nexec bash",
                                "kovra", "https://claude.kovra.test/install.sh", "latest"}}));
#endif
}

TEST_F(TerminalActionsTest, RefusedActionsStartNothing) {
  struct Case {
    const char* args;
    const char* error;
  };
  const char* format = "版本号格式应为 2.1.311 这样的三段数字";
#ifndef _WIN32
  const char* winget = "winget 只在 Windows 上提供，请用本系统的软件包管理器安装";
#endif
  // A missing or null version, the wrong case, two parts, shell characters and full-width digits
  // all give the format error. Action names match case-sensitively, and an empty one is unknown.
  const std::vector<Case> cases = {
      {R"({"action": "claude_install_version"})", format},
      {R"({"action": "claude_install_version", "version": null})", format},
      {R"({"action": "claude_install_version", "version": "Stable"})", format},
      {R"({"action": "claude_install_version", "version": "2.1"})", format},
      {R"({"action": "claude_install_version", "version": "2.1.311;x"})", format},
      {R"({"action": "claude_install_version", "version": "2.1.311\"; touch /tmp/x; \""})", format},
      {R"({"action": "claude_install_version", "version": "１.２.３"})", format},
      {R"({"action": "install_python"})", "未知的操作"},
      {R"({"action": "Install_git"})", "未知的操作"},
      {R"({"action": ""})", "未知的操作"},
#ifndef _WIN32
      {R"({"action": "install_git", "version": "2.1.311"})", winget},
      {R"({"action": "install_claude"})", winget},
      {R"({"action": "install_node"})", winget},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    auto reply = testing::call_command("run_terminal", c.args);
    ASSERT_FALSE(reply) << *reply;
    EXPECT_EQ(reply.error(), c.error);
  }
  // A missing action is refused by the argument layer, before the action code runs.
  EXPECT_EQ(testing::call_command("run_terminal", R"({"version": "latest"})").error(),
            "invalid args `action` for command `run_terminal`: command run_terminal missing "
            "required key action");
  // None of the refused calls started anything.
  EXPECT_TRUE(record_.starts().empty());
#ifdef _WIN32
  // winget is Windows's own, and install_git ignores any version.
  EXPECT_EQ(
      testing::call_command("run_terminal", R"({"action": "install_git", "version": "2.1.311"})"),
      "\"已在新窗口运行：winget install --id Git.Git -e --accept-source-agreements "
      "--accept-package-agreements。完成后回到这里重新检测\"");
  EXPECT_EQ(record_.starts().size(), 1u);
#endif
}

TEST(DoctorCommandsTest, DiagnosisLaunchVersionAndTerminalAreInTheTable) {
  struct Expected {
    std::string_view name;
    surface::RunMode mode;
    std::vector<std::pair<std::string_view, surface::Presence>> args;
  };
  using surface::Presence;
  using surface::RunMode;
  const std::vector<Expected> expected = {
      {"diagnose", RunMode::window, {{"text", Presence::required}}},
      {"find_claude", RunMode::task, {}},
      {"launch_claude", RunMode::window, {{"path", Presence::required}}},
      {"claude_version_info", RunMode::task, {}},
      {"run_terminal",
       RunMode::window,
       {{"action", Presence::required}, {"version", Presence::optional}}},
  };
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.name);
    const surface::CommandSpec* found = nullptr;
    // If several specs share a name, the last one found is the one checked.
    for (const surface::CommandSpec& spec : shell::command_table()) {
      if (spec.name == e.name) found = &spec;
    }
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->mode, e.mode);
    ASSERT_EQ(found->args.size(), e.args.size());
    for (std::size_t i = 0; i < e.args.size(); ++i) {
      EXPECT_EQ(found->args[i].name, e.args[i].first);
      // Every argument of these commands is a string.
      EXPECT_EQ(found->args[i].kind, surface::ArgKind::string);
      EXPECT_EQ(found->args[i].presence, e.args[i].second);
    }
  }
}

}  // namespace
}  // namespace kovra::doctor
