// The registry's stored environment: the user's key `Environment` and the machine's
// `SYSTEM\CurrentControlSet\Control\Session Manager\Environment`, values listed in the
// registry's own order and read as stored (REG_EXPAND_SZ values are not expanded). The tests'
// overrides put KEY=VALUE files in their place, as on every system.
#include <windows.h>

#include "platform/env_lines.h"
#include "platform/overrides.h"
#include "platform/stored_env.h"
#include "platform/wide_text.h"

namespace kovra::platform {

namespace {

struct Key {
  HKEY value = nullptr;
  ~Key() {
    if (value != nullptr) ::RegCloseKey(value);
  }
};

// UTF-16 to UTF-8, refusing unpaired surrogates.
std::optional<std::string> strict_utf8(std::wstring_view text) {
  if (text.empty()) return std::string();
  const int size =
      ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(),
                            static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  if (size <= 0) return std::nullopt;
  return from_wide(text);
}

// A text value's data up to its first terminator; any other type reads as no text.
std::string value_text(DWORD type, const std::vector<BYTE>& data, DWORD size) {
  if (type != REG_SZ && type != REG_EXPAND_SZ) return {};
  std::wstring_view text(reinterpret_cast<const wchar_t*>(data.data()), size / sizeof(wchar_t));
  text = text.substr(0, text.find(L'\0'));
  return from_wide(text);
}

std::optional<std::vector<StoredVariable>> read_registry(HKEY root, const wchar_t* path) {
  Key key;
  if (::RegOpenKeyExW(root, path, 0, KEY_QUERY_VALUE, &key.value) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  DWORD longest_name = 0;
  DWORD longest_data = 0;
  if (::RegQueryInfoKeyW(key.value, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         &longest_name, &longest_data, nullptr, nullptr) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  std::vector<wchar_t> name(longest_name + 1);
  std::vector<BYTE> data(longest_data + sizeof(wchar_t));
  std::vector<StoredVariable> variables;
  for (DWORD index = 0;;) {
    DWORD name_size = static_cast<DWORD>(name.size());
    DWORD data_size = static_cast<DWORD>(data.size());
    DWORD type = 0;
    const LSTATUS status = ::RegEnumValueW(key.value, index, name.data(), &name_size, nullptr,
                                           &type, data.data(), &data_size);
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status == ERROR_MORE_DATA) {
      // A value grew since the key was measured: measure again and read the same index.
      name.resize(name.size() * 2 + 256);
      data.resize(std::max<std::size_t>(data.size() * 2, data_size + sizeof(wchar_t)));
      continue;
    }
    ++index;
    if (status != ERROR_SUCCESS) continue;
    auto text_name = strict_utf8(std::wstring_view(name.data(), name_size));
    if (!text_name || text_name->empty()) continue;
    variables.push_back({std::move(*text_name), value_text(type, data, data_size)});
  }
  return variables;
}

}  // namespace

std::optional<std::vector<StoredVariable>> read_stored_environment(EnvScope scope) {
  const Overrides o = overrides();
  if (scope == EnvScope::machine) {
    if (o.machine_environment_file) return read_env_file(*o.machine_environment_file);
    return read_registry(HKEY_LOCAL_MACHINE,
                         L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment");
  }
  if (o.user_environment_dir) return read_env_folder(*o.user_environment_dir);
  return read_registry(HKEY_CURRENT_USER, L"Environment");
}

}  // namespace kovra::platform
