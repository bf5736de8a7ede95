#include "platform/system_programs.h"

#include <gtest/gtest.h>

#include "support/windows_programs.h"

namespace kovra::platform {
namespace {

TEST(SystemPrograms, ThisSystemHasNoneButATestsStandIns) {
  for (const char* name : {"powershell.exe", "icacls.exe", "explorer.exe", "cmd.exe", "bash"}) {
    EXPECT_EQ(system_program(name), std::nullopt) << name;
  }
  testing::WindowsPrograms programs;
  for (const char* name : {"powershell.exe", "icacls.exe", "explorer.exe"}) {
    EXPECT_EQ(system_program(name), programs.path(name)) << name;
  }
  // cmd.exe only ever runs batch files on Windows, and other names are not the doctor's.
  for (const char* name : {"cmd.exe", "notepad.exe", "PowerShell.exe", "../icacls.exe", ""}) {
    EXPECT_EQ(system_program(name), std::nullopt) << name;
  }
}

}  // namespace
}  // namespace kovra::platform
