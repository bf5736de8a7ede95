#include <windows.h>

#include <chrono>
#include <stdexcept>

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

Sleeper::Sleeper(const fs::path& as) {
  fs::create_directories(as.parent_path());
  fs::copy_file(test_child_program(), as);
  std::wstring line = L"\"" + as.native() + L"\" hang";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(as.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &startup, &process)) {
    throw std::runtime_error("cannot start " + path_utf8(as));
  }
  ::CloseHandle(process.hThread);
  process_ = process.hProcess;
  pid_ = process.dwProcessId;
}

Sleeper::~Sleeper() {
  ::TerminateProcess(process_, 9);
  ::WaitForSingleObject(process_, 5000);
  ::CloseHandle(process_);
}

std::uint64_t Sleeper::pid() const { return pid_; }

std::optional<unsigned long> Sleeper::ended() const {
  if (::WaitForSingleObject(process_, 10000) != WAIT_OBJECT_0) return std::nullopt;
  DWORD code = 0;
  ::GetExitCodeProcess(process_, &code);
  return code;
}

bool Sleeper::running() const { return ::WaitForSingleObject(process_, 0) == WAIT_TIMEOUT; }

}  // namespace kovra::testing
