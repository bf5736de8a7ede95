// The process environment in UTF-16 (the C runtime's narrow copy would be in the ANSI code
// page), the profile folder from the shell's known folders, the account from the logon session.
#include <windows.h>

#include <lmcons.h>
#include <shlobj.h>

#include "platform/environment.h"
#include "platform/overrides.h"
#include "platform/wide_text.h"

namespace kovra::platform {

std::optional<std::string> env_var(const std::string& name) {
  const std::wstring wide_name = to_wide(name);
  std::wstring value(256, L'\0');
  for (;;) {
    ::SetLastError(ERROR_SUCCESS);
    const DWORD length = ::GetEnvironmentVariableW(wide_name.c_str(), value.data(),
                                                   static_cast<DWORD>(value.size()));
    if (length == 0) {
      // An empty value and a missing variable both answer 0; only the error tells them apart.
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (length < value.size()) {
      value.resize(length);
      // A value that is not valid Unicode (an unpaired surrogate) must still read as such.
      return from_wide_keeping_surrogates(value);
    }
    value.resize(length);  // the size needed, terminator included
  }
}

void set_env_var(const std::string& name, const std::optional<std::string>& value) {
  const std::wstring wide_name = to_wide(name);
  ::SetEnvironmentVariableW(wide_name.c_str(),
                            value ? to_wide_keeping_surrogates(*value).c_str() : nullptr);
}

std::optional<std::filesystem::path> profile_dir() {
  // An empty override stands for a machine whose profile folder cannot be found.
  if (auto o = overrides().profile_dir) {
    if (o->empty()) return std::nullopt;
    return o;
  }
  PWSTR folder = nullptr;
  const HRESULT result = ::SHGetKnownFolderPath(FOLDERID_Profile, 0, nullptr, &folder);
  std::optional<std::filesystem::path> profile;
  if (SUCCEEDED(result) && folder != nullptr && folder[0] != L'\0') {
    profile = std::filesystem::path(folder);
  }
  ::CoTaskMemFree(folder);
  return profile;
}

std::string account_name() {
  wchar_t name[UNLEN + 1];
  DWORD size = UNLEN + 1;
  if (!::GetUserNameW(name, &size) || size == 0) return {};
  return from_wide(std::wstring_view(name, size - 1));
}

// Without LOCALAPPDATA and APPDATA the program uses the same joins as under its own home.
std::filesystem::path default_local_appdata(const std::filesystem::path& profile) {
  return profile / "AppData/Local";
}

std::filesystem::path default_roaming_appdata(const std::filesystem::path& profile) {
  return profile / "AppData/Roaming";
}

}  // namespace kovra::platform
