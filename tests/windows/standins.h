// The recording stand-in (standin_main.cpp, built beside the Windows tests) copied under the
// names of the Windows programs the doctor runs, in a folder the platform takes for the
// system's while the object lives. Every call appends a line to a log in that folder.
#pragma once

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/overrides.h"
#include "platform/wide_text.h"
#include "support/call_log.h"

namespace kovra::testing {

// A fresh folder under the system's temporary folder, removed at the end.
class WindowsTempDir {
 public:
  WindowsTempDir() {
    wchar_t base[MAX_PATH + 1];
    ::GetTempPathW(MAX_PATH + 1, base);
    static int counter = 0;
    path_ = std::filesystem::path(base) /
            (L"kovra-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
             std::to_wstring(++counter) + L"-" + std::to_wstring(::GetTickCount64()));
    std::filesystem::create_directories(path_);
  }
  ~WindowsTempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The folder of the running test program, where the stand-in is built.
inline std::filesystem::path test_program_dir() {
  wchar_t self[MAX_PATH];
  const DWORD length = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  return std::filesystem::path(std::wstring(self, length)).parent_path();
}

inline void set_variable(const wchar_t* name, const std::wstring& value) {
  ::SetEnvironmentVariableW(name, value.c_str());
}

inline void unset_variable(const wchar_t* name) { ::SetEnvironmentVariableW(name, nullptr); }

class StandIns {
 public:
  StandIns() : saved_(platform::overrides()) {
    platform::Overrides with = saved_;
    with.windows_programs_dir = dir_.path();
    platform::set_overrides(with);
    set_variable(L"KOVRA_STANDIN_LOG", log().wstring());
    for (const wchar_t* name :
         {L"KOVRA_STANDIN_STDOUT", L"KOVRA_STANDIN_STDERR", L"KOVRA_STANDIN_EXIT",
          L"KOVRA_STANDIN_FAIL_ON", L"KOVRA_STANDIN_SAVED", L"KOVRA_STANDIN_CODEPAGE",
          L"KOVRA_STANDIN_FOLDER_LOG"}) {
      unset_variable(name);
    }
  }
  ~StandIns() {
    platform::set_overrides(saved_);
    unset_variable(L"KOVRA_STANDIN_LOG");
  }
  StandIns(const StandIns&) = delete;
  StandIns& operator=(const StandIns&) = delete;

  void add(const std::wstring& name) const {
    std::filesystem::copy_file(test_program_dir() / L"kovra_standin.exe", dir_.path() / name,
                               std::filesystem::copy_options::overwrite_existing);
  }

  std::filesystem::path path(const std::wstring& name) const { return dir_.path() / name; }
  std::filesystem::path log() const { return dir_.path() / L"calls.log"; }

  // The calls so far: the program's file name, then its arguments (UTF-8).
  std::vector<std::vector<std::string>> calls() const {
    std::ifstream in(log(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return parse_call_log(text.str());
  }

  // Waits until `count` calls are in the log (the detached starts return before the program
  // has run).
  bool wait_for_calls(std::size_t count) const {
    for (int i = 0; i < 600; ++i) {
      if (calls().size() >= count) return true;
      ::Sleep(50);
    }
    return false;
  }

 private:
  WindowsTempDir dir_;
  platform::Overrides saved_;
};

}  // namespace kovra::testing
