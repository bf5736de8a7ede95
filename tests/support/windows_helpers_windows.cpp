#include <windows.h>

#include <chrono>

#include "base/path_text.h"
#include "platform/process.h"
#include "support/windows_helpers.h"

namespace kovra::testing {

namespace fs = std::filesystem;

fs::path test_child_program() {
  wchar_t self[MAX_PATH];
  const DWORD length = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  return fs::path(std::wstring(self, length)).parent_path() / "kovra_test_child.exe";
}

fs::path system_program(const std::string& name) {
  wchar_t folder[MAX_PATH];
  const UINT length = ::GetSystemDirectoryW(folder, MAX_PATH);
  return fs::path(std::wstring(folder, length)) / utf8_path(name);
}

int run_system_program(const std::string& name, const std::vector<std::string>& args) {
  auto outcome =
      platform::run_hidden(path_utf8(system_program(name)), args, std::chrono::seconds(60));
  return outcome.end == platform::RunEnd::exited ? outcome.exit_code : -1;
}

bool process_running(unsigned long pid) {
  HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (process == nullptr) return false;
  const bool running = ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  ::CloseHandle(process);
  return running;
}

}  // namespace kovra::testing
