// The doctor's Windows ways with the real process creation (under Wine): the folder-permission
// fix and its undo, the desktop app's running test, the Store edition's start and the
// PowerShell consoles. PowerShell, icacls and Explorer are the recording stand-in: Wine's own
// powershell.exe and icacls.exe do nothing and succeed, so they would prove nothing.
#include <gtest/gtest.h>
#include <windows.h>

#include "base/json.h"
#include "base/path_text.h"
#include "doctor/claude_launch.h"
#include "doctor/fix_records.h"
#include "doctor/language.h"
#include "doctor/permission_reset.h"
#include "doctor/terminal_actions.h"
#include "platform/wide_text.h"
#include "standins.h"

namespace kovra::doctor {
namespace {

using Argv = std::vector<std::string>;
namespace fs = std::filesystem;
using platform::from_wide;
using testing::set_variable;
using testing::unset_variable;

std::string text(const fs::path& path) { return from_wide(path.native()); }

// A home of the program's own (test mode) with a Codex folder, the user kim, and stand-ins.
class DoctorOnWindows : public ::testing::Test {
 protected:
  DoctorOnWindows() {
    set_variable(L"KOVRA_HOME", home_.path().wstring());
    unset_variable(L"CODEX_HOME");
    unset_variable(L"CLAUDE_CONFIG_DIR");
    set_variable(L"USERNAME", L"kim");
    fs::create_directories(codex());
    std::ofstream(codex() / L"config.toml") << "x";
    standins_.add(L"powershell.exe");
    standins_.add(L"icacls.exe");
    standins_.add(L"explorer.exe");
  }
  ~DoctorOnWindows() override {
    for (const wchar_t* name : {L"KOVRA_HOME", L"USERNAME", L"LOCALAPPDATA"}) {
      unset_variable(name);
    }
  }

  fs::path codex() const { return home_.path() / L".codex"; }

  // What PowerShell's save would have written (UTF-8 with a byte-order mark), for the stand-in
  // to copy where the command says.
  void saved_lists(const Json& lists) {
    const fs::path file = home_.path() / L"saved.json";
    std::ofstream(file, std::ios::binary) << "\xEF\xBB\xBF" << lists.dump();
    set_variable(L"KOVRA_STANDIN_SAVED", file.wstring());
  }

  testing::WindowsTempDir home_;
  testing::StandIns standins_;
};

TEST_F(DoctorOnWindows, ThePermissionFixSavesWithPowerShellAndResetsWithIcacls) {
  saved_lists(Json::array({Json{{"p", text(codex())}, {"s", "D:AI(A;OICI;FA;;;SY)"}}}));
  EXPECT_EQ(reset_codex_permissions().value(),
            "重置 Codex 文件夹权限：已完成。请完全退出 Codex 后重新打开");
  const FixRecord record = load_fix_records()->front();
  const std::string acl = text(*fixes_dir() / utf8_path(record.id) / "acl.json");
  const std::string home = text(codex());
  const auto calls = standins_.calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(Argv(calls[0].begin(), calls[0].begin() + 4),
            (Argv{"powershell.exe", "-NoProfile", "-NonInteractive", "-Command"}));
  EXPECT_EQ(calls[0][4].rfind("$t='" + home + "';", 0), 0u);
  EXPECT_NE(calls[0][4].find("Set-Content -LiteralPath '" + acl + "' -Encoding UTF8"),
            std::string::npos);
  EXPECT_EQ(calls[1], (Argv{"icacls.exe", home, "/reset", "/T", "/C"}));
  EXPECT_EQ(calls[2], (Argv{"icacls.exe", home, "/grant", "kim:(OI)(CI)F", "/C"}));

  EXPECT_EQ(undo_fix(record.id).value(), "已撤回「重置 Codex 文件夹权限」");
  const auto undo = standins_.calls().back();
  ASSERT_EQ(undo.size(), 5u);
  EXPECT_EQ(undo[4].rfind("$list = Get-Content -LiteralPath '" + acl + "' -Raw", 0), 0u);
  EXPECT_EQ(list_fixes().value(), Json::array());
}

TEST_F(DoctorOnWindows, AFailedIcaclsRunSaysWhyAndKeepsTheRecord) {
  saved_lists(Json{{"p", text(codex())}, {"s", "D:AI(A;OICI;FA;;;SY)"}});
  set_variable(L"KOVRA_STANDIN_FAIL_ON", L"/reset");
  set_variable(L"KOVRA_STANDIN_EXIT", L"5");
  set_variable(L"KOVRA_STANDIN_STDERR", L"Access is denied.\r\n");
  EXPECT_EQ(reset_codex_permissions().error(),
            "icacls.exe 执行失败：Access is denied.。原权限已备份，可在修复记录里撤回");
  EXPECT_EQ(standins_.calls().size(), 2u);
  EXPECT_EQ(list_fixes()->size(), 1u);
}

// icacls, like every console program of the system, writes in the console's code page: GBK on
// a Chinese system (run-tests runs this test once more with one), Latin on an English one.
TEST_F(DoctorOnWindows, WhatIcaclsPrintsIsReadInTheConsolesCodePage) {
  const std::wstring said = ::GetOEMCP() == 936 ? L"拒绝访问。" : L"Accès refusé.";
  saved_lists(Json{{"p", text(codex())}, {"s", "D:AI(A;OICI;FA;;;SY)"}});
  set_variable(L"KOVRA_STANDIN_FAIL_ON", L"/reset");
  set_variable(L"KOVRA_STANDIN_EXIT", L"5");
  set_variable(L"KOVRA_STANDIN_CODEPAGE", L"oem");
  set_variable(L"KOVRA_STANDIN_STDERR", said + L"\r\n");
  EXPECT_EQ(reset_codex_permissions().error(),
            "icacls.exe 执行失败：" + from_wide(said) + "。原权限已备份，可在修复记录里撤回");
}

TEST_F(DoctorOnWindows, WithoutPowerShellNothingIsChanged) {
  fs::remove(standins_.path(L"powershell.exe"));
  auto reset = reset_codex_permissions();
  ASSERT_FALSE(reset);
  EXPECT_EQ(reset.error().rfind("备份原权限失败，没有做任何修改。无法运行 powershell.exe：", 0), 0u)
      << reset.error();
  EXPECT_TRUE(standins_.calls().empty());
  EXPECT_EQ(list_fixes().value(), Json::array());
}

TEST_F(DoctorOnWindows, TheDesktopAppIsLookedForWithGetProcess) {
  set_variable(L"KOVRA_STANDIN_STDOUT",
               L"C:\\Users\\kim\\AppData\\Roaming\\npm\\claude.exe\r\n"
               L"C:\\Program Files\\WindowsApps\\Claude_1.0\\app\\claude.exe\r\n");
  EXPECT_TRUE(desktop_app_is_running());
  EXPECT_EQ(standins_.calls(),
            (std::vector<Argv>{{"powershell.exe", "-NoProfile", "-Command",
                                "(Get-Process -Name claude -ErrorAction SilentlyContinue).Path"}}));
  set_variable(L"KOVRA_STANDIN_STDOUT", L"C:\\Users\\kim\\AppData\\Roaming\\npm\\claude.exe\r\n");
  EXPECT_FALSE(desktop_app_is_running());
}

TEST_F(DoctorOnWindows, TheStoreEditionStartsThroughExplorer) {
  const fs::path local = home_.path() / L"AppData" / L"Local";
  fs::create_directories(local / L"Packages" / L"Claude_pzs8sxrjxfjjc");
  set_variable(L"LOCALAPPDATA", local.wstring());
  const std::string apps_folder = "shell:AppsFolder\\Claude_pzs8sxrjxfjjc!Claude";
  EXPECT_EQ(launch_claude(apps_folder).value(), "已启动 Claude 桌面版（应用商店版）");
  ASSERT_TRUE(standins_.wait_for_calls(1));
  EXPECT_EQ(standins_.calls().front(), (Argv{"explorer.exe", apps_folder}));
}

TEST_F(DoctorOnWindows, InstallCommandsRunInANewPowerShellConsole) {
  const std::string command =
      "winget install --id Git.Git -e --accept-source-agreements --accept-package-agreements";
  EXPECT_EQ(run_terminal("install_git", std::nullopt).value(),
            "已在新窗口运行：" + command + "。完成后回到这里重新检测");
  ASSERT_TRUE(standins_.wait_for_calls(1));
  EXPECT_EQ(standins_.calls().front(), (Argv{"powershell.exe", "-NoExit", "-NoProfile",
                                             "-ExecutionPolicy", "Bypass", "-Command", command}));
}

}  // namespace
}  // namespace kovra::doctor
