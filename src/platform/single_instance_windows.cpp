#include "platform/single_instance.h"

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <thread>

#include "platform/wide_text.h"

namespace kovra::platform {

namespace {

// Pipe names are machine-wide; the session id keeps two users' instances apart like the
// mutex's Local\ name does.
std::wstring pipe_name(std::string_view identifier) {
  DWORD session = 0;
  ProcessIdToSessionId(GetCurrentProcessId(), &session);
  return L"\\\\.\\pipe\\" + to_wide(identifier) + L"-" + std::to_wstring(session);
}

// The hand-over on the wire: NUL-terminated UTF-8 texts, the working folder first, then the
// arguments.
std::string encode(const SecondStart& start) {
  std::string bytes = start.working_dir + '\0';
  for (const auto& arg : start.args) bytes += arg + '\0';
  return bytes;
}

SecondStart decode(const std::string& bytes) {
  SecondStart start;
  std::size_t at = 0;
  bool first = true;
  while (at < bytes.size()) {
    std::size_t end = bytes.find('\0', at);
    if (end == std::string::npos) end = bytes.size();
    std::string text = bytes.substr(at, end - at);
    if (first) {
      start.working_dir = std::move(text);
      first = false;
    } else {
      start.args.push_back(std::move(text));
    }
    at = end + 1;
  }
  return start;
}

SecondStart this_start() {
  SecondStart start;
  int count = 0;
  if (wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count)) {
    for (int i = 0; i < count; ++i) start.args.push_back(from_wide(argv[i]));
    LocalFree(argv);
  }
  std::wstring dir(MAX_PATH, L'\0');
  DWORD length = GetCurrentDirectoryW(static_cast<DWORD>(dir.size()), dir.data());
  if (length > dir.size()) {
    dir.resize(length);
    length = GetCurrentDirectoryW(length, dir.data());
  }
  dir.resize(length);
  start.working_dir = from_wide(dir);
  return start;
}

constexpr DWORD kMaxHandOver = 64 * 1024;

HANDLE create_pipe(const std::wstring& name, bool first) {
  return CreateNamedPipeW(
      name.c_str(), PIPE_ACCESS_INBOUND | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0),
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0,
      kMaxHandOver, 0, nullptr);
}

// Serves later starts one at a time for the life of the process.
void serve(std::wstring name, HANDLE pipe, std::function<void(SecondStart)> on_second_start) {
  for (;;) {
    // A later start may connect, write and close before this thread waits for it: what it
    // wrote is still in the pipe then (ERROR_NO_DATA).
    bool connected = ConnectNamedPipe(pipe, nullptr);
    if (!connected) {
      const DWORD error = GetLastError();
      connected = error == ERROR_PIPE_CONNECTED || error == ERROR_NO_DATA;
    }
    if (connected) {
      std::string bytes;
      char buffer[4096];
      DWORD got = 0;
      while (bytes.size() < kMaxHandOver && ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) &&
             got > 0) {
        bytes.append(buffer, got);
      }
      on_second_start(decode(bytes));
    }
    DisconnectNamedPipe(pipe);
    if (!connected) {
      CloseHandle(pipe);
      pipe = create_pipe(name, false);
      if (pipe == INVALID_HANDLE_VALUE) return;
    }
  }
}

Result<void> hand_over(const std::wstring& name) {
  // The user just started this process, so it may hand the foreground to the running one.
  AllowSetForegroundWindow(ASFW_ANY);
  const std::string bytes = encode(this_start());
  // The first instance may hold the mutex but not have made its pipe yet, or be serving
  // another start: wait for it a little.
  for (int attempt = 0; attempt < 50; ++attempt) {
    HANDLE pipe = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (pipe != INVALID_HANDLE_VALUE) {
      DWORD written = 0;
      const BOOL ok =
          WriteFile(pipe, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
      const DWORD error = GetLastError();
      CloseHandle(pipe);
      if (!ok) return fail(windows_error_text(error));
      return {};
    }
    const DWORD error = GetLastError();
    if (error == ERROR_PIPE_BUSY) {
      WaitNamedPipeW(name.c_str(), 200);
    } else if (error == ERROR_FILE_NOT_FOUND) {
      Sleep(100);
    } else {
      return fail(windows_error_text(error));
    }
  }
  return fail("the running instance does not answer");
}

}  // namespace

Result<InstanceRole> claim_single_instance(std::string_view identifier,
                                           std::function<void(SecondStart)> on_second_start) {
  // Local\ scopes the name to this logon session. The handle stays open for the life of the
  // process; the system closes it at exit, which frees the name for the next start.
  const std::wstring mutex_name = L"Local\\" + to_wide(identifier);
  HANDLE mutex = CreateMutexW(nullptr, FALSE, mutex_name.c_str());
  if (mutex == nullptr) return fail(windows_error_text(GetLastError()));
  const std::wstring name = pipe_name(identifier);
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(mutex);
    TRY(hand_over(name));
    return InstanceRole::handed_over;
  }
  HANDLE pipe = create_pipe(name, true);
  if (pipe == INVALID_HANDLE_VALUE) return fail(windows_error_text(GetLastError()));
  std::thread(serve, name, pipe, std::move(on_second_start)).detach();
  return InstanceRole::first;
}

}  // namespace kovra::platform
