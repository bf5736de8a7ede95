// Where the system has PowerShell (Windows), whether the desktop app runs is asked of its
// Get-Process; here a recording stand-in answers in its place.
#include <gtest/gtest.h>

#include "doctor/language.h"
#include "support/test_support.h"
#include "support/windows_programs.h"

namespace kovra::doctor {
namespace {

using testing::write_file;

TEST(DesktopAppRunningTest, WhereTheSystemHasPowerShellItIsAsked) {
  testing::WindowsPrograms programs;
  testing::TempDir dir;
  const std::string out = (dir / "out").string(), err = (dir / "err").string();
  auto answer = [&](const std::string& stdout_text, const std::string& stderr_text, int code) {
    write_file(dir / "out", stdout_text);
    write_file(dir / "err", stderr_text);
    programs.add("powershell.exe",
                 "cat '" + out + "'; cat '" + err + "' >&2; exit " + std::to_string(code));
  };
  answer("C:\\npm\\claude.exe\r\nC:\\Program Files\\WindowsApps\\Claude_1\\claude.exe\r\n", "", 0);
  EXPECT_TRUE(desktop_app_is_running());
  EXPECT_EQ(programs.calls(),
            (std::vector<std::vector<std::string>>{
                {"powershell.exe", "-NoProfile", "-Command",
                 "(Get-Process -Name claude -ErrorAction SilentlyContinue).Path"}}));
  // Only the standard output counts, whatever the exit code.
  answer("C:\\npm\\claude.exe\r\n", "C:\\WindowsApps\\claude.exe", 0);
  EXPECT_FALSE(desktop_app_is_running());
  answer("C:\\WindowsApps\\claude.exe", "", 1);
  EXPECT_TRUE(desktop_app_is_running());
  std::filesystem::remove(programs.path("powershell.exe"));
  EXPECT_FALSE(desktop_app_is_running());  // no answer: not running
}

}  // namespace
}  // namespace kovra::doctor
