#include "platform/app_browser.h"

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

namespace kovra::platform {

namespace {

std::wstring widen(std::string_view text) {
  if (text.empty()) return {};
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

// One argument quoted the way CommandLineToArgvW reads it back.
std::wstring quote_argument(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  std::size_t slashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    out.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
    slashes = 0;
    out += c;
  }
  out.append(slashes * 2, L'\\');
  return out + L"\"";
}

std::optional<std::filesystem::path> app_path_in(HKEY root, std::string_view exe_name) {
  const std::wstring key =
      L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\" + widen(exe_name);
  // Asking for text alone also takes an expandable value, with its variables expanded.
  DWORD size = 0;
  if (RegGetValueW(root, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, nullptr, &size) !=
          ERROR_SUCCESS ||
      size == 0) {
    return std::nullopt;
  }
  std::wstring value(size / sizeof(wchar_t), L'\0');
  if (RegGetValueW(root, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, value.data(), &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  value.resize(wcsnlen(value.c_str(), value.size()));
  // Some installers write the path in quotes.
  if (value.size() >= 2 && value.front() == L'"' && value.back() == L'"') {
    value = value.substr(1, value.size() - 2);
  }
  std::filesystem::path path(value);
  std::error_code error;
  if (value.empty() || !std::filesystem::is_regular_file(path, error)) return std::nullopt;
  return path;
}

class Win32BrowserProcess final : public BrowserProcess {
 public:
  Win32BrowserProcess(HANDLE process, DWORD id) : process_(process), id_(id) {}
  ~Win32BrowserProcess() override { CloseHandle(process_); }

  bool wait_for(std::chrono::milliseconds timeout) override {
    return WaitForSingleObject(process_, static_cast<DWORD>(timeout.count())) == WAIT_OBJECT_0;
  }

  bool bring_to_front() override {
    struct Search {
      DWORD id;
      HWND found;
    } search{id_, nullptr};
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
          auto* search = reinterpret_cast<Search*>(data);
          DWORD owner = 0;
          GetWindowThreadProcessId(window, &owner);
          if (owner != search->id || !IsWindowVisible(window) ||
              GetWindow(window, GW_OWNER) != nullptr) {
            return TRUE;
          }
          search->found = window;
          return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    if (search.found == nullptr) return false;
    if (IsIconic(search.found)) ShowWindow(search.found, SW_RESTORE);
    SetForegroundWindow(search.found);
    return true;
  }

 private:
  HANDLE process_;
  DWORD id_;
};

std::string system_error(DWORD code) {
  char* text = nullptr;
  FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = text ? text : "error " + std::to_string(code);
  if (text) LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
  return message;
}

}  // namespace

std::optional<std::filesystem::path> registered_app_path(std::string_view exe_name) {
  if (auto path = app_path_in(HKEY_CURRENT_USER, exe_name)) return path;
  return app_path_in(HKEY_LOCAL_MACHINE, exe_name);
}

Result<std::unique_ptr<BrowserProcess>> start_browser(const std::filesystem::path& exe,
                                                      const std::vector<std::string>& args) {
  std::wstring command_line = quote_argument(exe.wstring());
  for (const auto& arg : args) command_line += L" " + quote_argument(widen(arg));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(exe.wstring().c_str(), command_line.data(), nullptr, nullptr, FALSE, 0,
                      nullptr, nullptr, &startup, &info)) {
    return fail(system_error(GetLastError()));
  }
  CloseHandle(info.hThread);
  return std::unique_ptr<BrowserProcess>(
      std::make_unique<Win32BrowserProcess>(info.hProcess, info.dwProcessId));
}

Result<void> open_in_default_browser(std::string_view url) {
  const auto result = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", widen(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  // ShellExecute answers a value above 32 on success, an error code otherwise.
  if (result <= 32) return fail(system_error(static_cast<DWORD>(result)));
  return {};
}

}  // namespace kovra::platform
