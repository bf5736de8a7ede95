// Stand-ins for the Windows programs the doctor runs (powershell.exe, icacls.exe, explorer.exe),
// in a folder that the platform takes for the system's while the object lives. Each stand-in
// records how it was called, then runs the shell body its test gives it. With them, the Windows
// ways of the doctor run on any system, and what they would run is checked argument by
// argument.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/overrides.h"
#include "support/test_support.h"

namespace kovra::testing {

class WindowsPrograms {
 public:
  WindowsPrograms();
  ~WindowsPrograms();
  WindowsPrograms(const WindowsPrograms&) = delete;
  WindowsPrograms& operator=(const WindowsPrograms&) = delete;

  // Puts the stand-in `name` in place; `body` runs after the call is recorded, with the
  // arguments in "$@".
  void add(const std::string& name, std::string_view body = "");

  // The calls so far, in order: the program's name, then its arguments.
  std::vector<std::vector<std::string>> calls() const;

  std::filesystem::path path(std::string_view name) const { return dir_ / name; }

 private:
  TempDir dir_;
  platform::Overrides saved_;
};

}  // namespace kovra::testing
