// The process list from a Toolhelp snapshot: the executable's file name as the snapshot
// records it, the full image path from QueryFullProcessImageNameW, and as the owner a 32-bit
// digest of the account's SID from the process token (Windows names accounts by SID, not by
// number). A process is ended with TerminateProcess and exit code 1, through a handle that is
// first checked to still be the listed process.
#include <windows.h>

#include <tlhelp32.h>

#include "platform/process_list.h"
#include "platform/wide_text.h"

namespace kovra::platform {

namespace {

struct Handle {
  HANDLE value = nullptr;
  explicit Handle(HANDLE h) : value(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (value != nullptr) ::CloseHandle(value);
  }
};

std::string image_path(HANDLE process) {
  wchar_t buffer[1024];
  DWORD size = 1024;
  if (!::QueryFullProcessImageNameW(process, 0, buffer, &size)) return {};
  return from_wide(std::wstring_view(buffer, size));
}

// FNV-1a over the SID's bytes.
std::uint32_t sid_digest(PSID sid) {
  const auto* bytes = static_cast<const unsigned char*>(sid);
  std::uint32_t hash = 2166136261u;
  for (DWORD i = 0, n = ::GetLengthSid(sid); i < n; ++i) {
    hash = (hash ^ bytes[i]) * 16777619u;
  }
  return hash;
}

std::optional<std::uint32_t> token_owner(HANDLE process) {
  HANDLE raw = nullptr;
  if (!::OpenProcessToken(process, TOKEN_QUERY, &raw)) return std::nullopt;
  Handle token(raw);
  DWORD size = 0;
  ::GetTokenInformation(token.value, TokenUser, nullptr, 0, &size);
  if (size == 0) return std::nullopt;
  std::vector<unsigned char> buffer(size);
  if (!::GetTokenInformation(token.value, TokenUser, buffer.data(), size, &size)) {
    return std::nullopt;
  }
  const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
  if (!::IsValidSid(user->User.Sid)) return std::nullopt;
  return sid_digest(user->User.Sid);
}

}  // namespace

std::optional<std::vector<ProcessInfo>> list_processes() {
  Handle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (snapshot.value == nullptr) return std::nullopt;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  std::vector<ProcessInfo> processes;
  for (BOOL more = ::Process32FirstW(snapshot.value, &entry); more;
       more = ::Process32NextW(snapshot.value, &entry)) {
    ProcessInfo info;
    info.pid = entry.th32ProcessID;
    info.name = from_wide(entry.szExeFile);
    Handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID));
    if (process.value != nullptr) {
      info.image_path = image_path(process.value);
      info.owner = token_owner(process.value);
    }
    processes.push_back(std::move(info));
  }
  return processes;
}

bool terminate_process(const ProcessInfo& listed) {
  if (listed.pid == 0 || listed.pid > 0xFFFFFFFFu) return false;
  // The handle names this one process for as long as it is open, even if the id is reused: the
  // checks below and the termination meet the same process.
  Handle process(::OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                               static_cast<DWORD>(listed.pid)));
  if (process.value == nullptr) return false;
  if (image_path(process.value) != listed.image_path ||
      token_owner(process.value) != listed.owner) {
    return false;
  }
  return ::TerminateProcess(process.value, 1) != 0;
}

std::uint64_t current_process_id() { return ::GetCurrentProcessId(); }

std::uint32_t current_user_id() { return token_owner(::GetCurrentProcess()).value_or(0); }

std::string_view claude_executable_name() { return "claude.exe"; }

}  // namespace kovra::platform
