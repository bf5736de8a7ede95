#include "platform/single_instance.h"

#include <windows.h>
// After windows.h, which it needs.
#include <sddl.h>
#include <shellapi.h>

#include <cstdio>
#include <optional>
#include <thread>
#include <vector>

#include "platform/wide_text.h"

namespace kovra::platform {

namespace {

// The SID as text ("S-1-5-21-…") of the user `process` runs as.
Result<std::wstring> user_sid_of(HANDLE process) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &token)) {
    return fail(windows_error_text(GetLastError()));
  }
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  const bool got = size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
  const DWORD error = GetLastError();
  CloseHandle(token);
  if (!got) return fail(windows_error_text(error));
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
    return fail(windows_error_text(GetLastError()));
  }
  std::wstring sid(text);
  LocalFree(text);
  return sid;
}

// Whether the process at the other end of `pipe` runs as the user `sid`: a later start hands
// its arguments to no one else.
bool served_by(HANDLE pipe, const std::wstring& sid) {
  ULONG server = 0;
  if (!GetNamedPipeServerProcessId(pipe, &server)) return false;
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, server);
  if (process == nullptr) return false;
  auto owner = user_sid_of(process);
  CloseHandle(process);
  return owner && *owner == sid;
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
// A later start writes its few hundred bytes at once; a client that connects and stays silent
// must not keep the next start out for longer than this.
constexpr DWORD kReadLimitMs = 2000;

// The one instance of the pipe, made by this process before anyone else can make it, open to
// the user alone (the user's SID and no one else in its access list) and to this machine only.
Result<HANDLE> create_pipe(const std::wstring& name, const std::wstring& sid) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const std::wstring sddl = L"D:P(A;;GA;;;" + sid + L")";
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                            &descriptor, nullptr)) {
    return fail(windows_error_text(GetLastError()));
  }
  SECURITY_ATTRIBUTES attributes{.nLength = sizeof(SECURITY_ATTRIBUTES),
                                 .lpSecurityDescriptor = descriptor,
                                 .bInheritHandle = FALSE};
  HANDLE pipe = CreateNamedPipeW(
      name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_FIRST_PIPE_INSTANCE | FILE_FLAG_OVERLAPPED,
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0,
      kMaxHandOver, 0, &attributes);
  const DWORD error = GetLastError();
  LocalFree(descriptor);
  if (pipe == INVALID_HANDLE_VALUE) return fail(windows_error_text(error));
  return pipe;
}

// Waits for the overlapped operation on `pipe` up to `limit_ms`; cancels it when it has not
// finished by then. The bytes it moved, or none when it failed or was cancelled.
std::optional<DWORD> finish(HANDLE pipe, OVERLAPPED& overlapped, DWORD limit_ms) {
  if (WaitForSingleObject(overlapped.hEvent, limit_ms) != WAIT_OBJECT_0) {
    CancelIoEx(pipe, &overlapped);
  }
  DWORD moved = 0;
  if (!GetOverlappedResult(pipe, &overlapped, &moved, TRUE)) return std::nullopt;
  return moved;
}

// One connected client's bytes up to the end it closes, or none when it does not close its
// end within the read limit.
std::optional<std::string> read_client(HANDLE pipe, HANDLE event) {
  std::string bytes;
  char buffer[4096];
  const ULONGLONG deadline = GetTickCount64() + kReadLimitMs;
  while (bytes.size() < kMaxHandOver) {
    OVERLAPPED overlapped{};
    overlapped.hEvent = event;
    DWORD got = 0;
    if (!ReadFile(pipe, buffer, sizeof buffer, &got, &overlapped)) {
      const DWORD error = GetLastError();
      if (error == ERROR_BROKEN_PIPE) return bytes;  // the client wrote all and closed
      if (error != ERROR_IO_PENDING) return std::nullopt;
      const ULONGLONG now = GetTickCount64();
      const auto left = static_cast<DWORD>(now < deadline ? deadline - now : 0);
      auto finished = finish(pipe, overlapped, left);
      if (!finished)
        return GetLastError() == ERROR_BROKEN_PIPE ? std::optional(bytes) : std::nullopt;
      got = *finished;
    }
    bytes.append(buffer, got);
  }
  return bytes;
}

// Serves later starts one at a time for the life of the process.
void serve(HANDLE pipe, std::function<void(SecondStart)> on_second_start) {
  // Kept for the life of the process, like the pipe.
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (event == nullptr) return;
  for (;;) {
    OVERLAPPED overlapped{};
    overlapped.hEvent = event;
    bool connected = ConnectNamedPipe(pipe, &overlapped);
    if (!connected) {
      const DWORD error = GetLastError();
      // A later start may connect, write and close before this thread waits for it: what it
      // wrote is still in the pipe then (ERROR_NO_DATA).
      connected = error == ERROR_PIPE_CONNECTED || error == ERROR_NO_DATA ||
                  (error == ERROR_IO_PENDING && finish(pipe, overlapped, INFINITE).has_value());
    }
    if (connected) {
      // A start always sends its folder; a client that sends nothing is no start.
      auto bytes = read_client(pipe, event);
      if (bytes && !bytes->empty()) on_second_start(decode(*bytes));
    } else {
      Sleep(100);  // not to spin should the pipe fail for good
    }
    DisconnectNamedPipe(pipe);
  }
}

Result<void> hand_over(const std::wstring& name, const std::wstring& sid) {
  // The user just started this process, so it may hand the foreground to the running one.
  AllowSetForegroundWindow(ASFW_ANY);
  const std::string bytes = encode(this_start());
  // The first instance may hold the mutex but not have made its pipe yet, or be serving
  // another start: wait for it a little.
  for (int attempt = 0; attempt < 50; ++attempt) {
    HANDLE pipe = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (pipe != INVALID_HANDLE_VALUE) {
      if (!served_by(pipe, sid)) {
        CloseHandle(pipe);
        return fail("the single-instance pipe is held by another user's program");
      }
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

Result<SingleInstanceNames> single_instance_names(std::string_view identifier) {
  const std::string sid = from_wide(TRY(user_sid_of(GetCurrentProcess())));
  DWORD session = 0;
  ProcessIdToSessionId(GetCurrentProcessId(), &session);
  return SingleInstanceNames{
      .mutex = "Local\\" + std::string(identifier) + "-" + sid,
      .pipe = "\\\\.\\pipe\\" + std::string(identifier) + "-" + sid + "-" + std::to_string(session),
  };
}

Result<InstanceRole> claim_single_instance(std::string_view identifier,
                                           std::function<void(SecondStart)> on_second_start) {
  const std::wstring sid = TRY(user_sid_of(GetCurrentProcess()));
  const SingleInstanceNames names = TRY(single_instance_names(identifier));
  const std::wstring name = to_wide(names.pipe);
  // The handle stays open for the life of the process; the system closes it at exit, which
  // frees the name for the next start.
  HANDLE mutex = CreateMutexW(nullptr, FALSE, to_wide(names.mutex).c_str());
  if (mutex == nullptr) return fail(windows_error_text(GetLastError()));
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(mutex);
    TRY(hand_over(name, sid));
    return InstanceRole::handed_over;
  }
  // Another user's program may have taken the pipe's name first (a SID is no secret). This
  // start still shows its window; later starts then find a stranger and fail rather than hand
  // over to it.
  if (auto pipe = create_pipe(name, sid)) {
    std::thread(serve, *pipe, std::move(on_second_start)).detach();
  } else {
    std::fprintf(stderr, "no hand-over for later starts: %s\n", pipe.error().c_str());
  }
  return InstanceRole::first;
}

}  // namespace kovra::platform
