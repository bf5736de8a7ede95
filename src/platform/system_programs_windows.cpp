/*
 * Resolves the doctor's Windows programs to absolute paths under the system's own folders. The
 * overrides' folder replaces every one of them except cmd.exe.
 */
#include <windows.h>

#include "base/path_text.h"
#include "platform/overrides.h"
#include "platform/system_programs.h"

namespace kovra::platform {

namespace {

// Returns the queried folder, or an empty path when the query fails (0) or reports a length above
// MAX_PATH, which means the folder did not fit the buffer; callers treat empty as no answer.
std::filesystem::path folder_from(UINT (*query)(LPWSTR, UINT)) {
  wchar_t buffer[MAX_PATH + 1];
  const UINT length = query(buffer, MAX_PATH + 1);
  if (length == 0 || length > MAX_PATH) return {};
  return std::filesystem::path(std::wstring(buffer, length));
}

}  // namespace

std::optional<std::filesystem::path> system_program(std::string_view name) {
  if (!known_system_program(name)) return std::nullopt;
  // cmd.exe runs batch files for the program itself; only the doctor's programs have stand-ins.
  if (auto dir = overrides().windows_programs_dir; dir && name != "cmd.exe")
    return *dir / utf8_path(name);
  // Explorer lives in the Windows folder itself, the rest in the system folder, and PowerShell in
  // its WindowsPowerShell\v1.0 subfolder there.
  if (name == "explorer.exe") {
    const auto windows = folder_from(::GetSystemWindowsDirectoryW);
    if (windows.empty()) return std::nullopt;
    return windows / L"explorer.exe";
  }
  const auto system = folder_from(::GetSystemDirectoryW);
  if (system.empty()) return std::nullopt;
  if (name == "powershell.exe") return system / L"WindowsPowerShell" / L"v1.0" / L"powershell.exe";
  return system / utf8_path(name);
}

}  // namespace kovra::platform
