#include "platform/app_browser.h"

#include <windows.h>

#include <functional>

#include "platform/wide_text.h"
#include "platform/windows_command_line.h"

namespace kovra::platform {

namespace {

std::optional<std::filesystem::path> app_path_in(HKEY root, std::string_view exe_name) {
  const std::wstring key =
      L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\" + to_wide(exe_name);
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

// Restores and focuses the first visible top-level window (one without an owner) that `fits`;
// false when there is none.
bool bring_first_to_front(const std::function<bool(HWND)>& fits) {
  struct Search {
    const std::function<bool(HWND)>* fits;
    HWND found;
  } search{&fits, nullptr};
  EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto* search = reinterpret_cast<Search*>(data);
        if (!IsWindowVisible(window) || GetWindow(window, GW_OWNER) != nullptr ||
            !(*search->fits)(window)) {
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

class Win32BrowserProcess final : public BrowserProcess {
 public:
  Win32BrowserProcess(HANDLE process, DWORD id) : process_(process), id_(id) {}
  ~Win32BrowserProcess() override { CloseHandle(process_); }

  bool wait_for(std::chrono::milliseconds timeout) override {
    return WaitForSingleObject(process_, static_cast<DWORD>(timeout.count())) == WAIT_OBJECT_0;
  }

  bool bring_to_front() override {
    return bring_first_to_front([this](HWND window) {
      DWORD owner = 0;
      GetWindowThreadProcessId(window, &owner);
      return owner == id_;
    });
  }

 private:
  HANDLE process_;
  DWORD id_;
};

}  // namespace

std::optional<std::filesystem::path> registered_app_path(std::string_view exe_name) {
  if (auto path = app_path_in(HKEY_CURRENT_USER, exe_name)) return path;
  return app_path_in(HKEY_LOCAL_MACHINE, exe_name);
}

std::optional<ScreenArea> primary_work_area() {
  RECT area{};
  if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0) || area.right <= area.left ||
      area.bottom <= area.top) {
    return std::nullopt;
  }
  return ScreenArea{.left = area.left,
                    .top = area.top,
                    .width = area.right - area.left,
                    .height = area.bottom - area.top};
}

bool bring_app_window_to_front(std::string_view title) {
  const std::wstring wanted = to_wide(title);
  return bring_first_to_front([&wanted](HWND window) {
    wchar_t name[64] = {};
    if (GetClassNameW(window, name, 64) == 0 || std::wstring_view(name) != L"Chrome_WidgetWin_1") {
      return false;
    }
    const int length = GetWindowTextLengthW(window);
    if (length != static_cast<int>(wanted.size())) return false;
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), length + 1)));
    return text == wanted;
  });
}

Result<std::unique_ptr<BrowserProcess>> start_browser(const std::filesystem::path& exe,
                                                      const std::vector<std::string>& args) {
  std::wstring command_line = to_wide(windows_command_line(from_wide(exe.native()), args));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(exe.wstring().c_str(), command_line.data(), nullptr, nullptr, FALSE, 0,
                      nullptr, nullptr, &startup, &info)) {
    return fail(windows_error_text(GetLastError()));
  }
  CloseHandle(info.hThread);
  return std::unique_ptr<BrowserProcess>(
      std::make_unique<Win32BrowserProcess>(info.hProcess, info.dwProcessId));
}

}  // namespace kovra::platform
