// The user's Internet settings in the registry: `ProxyEnable` (a 32-bit number) and
// `ProxyServer` (text) of Software\Microsoft\Windows\CurrentVersion\Internet Settings.
#include <windows.h>

#include "platform/internet_settings.h"
#include "platform/overrides.h"
#include "platform/wide_text.h"

namespace kovra::platform {

std::optional<InternetSettings> read_internet_settings() {
  if (auto file = overrides().proxy_settings_file) return read_internet_settings_file(*file);
  HKEY key = nullptr;
  if (::RegOpenKeyExW(HKEY_CURRENT_USER,
                      L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings", 0,
                      KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  InternetSettings settings;
  // A 32-bit number in either byte order; the big-endian type holds its bytes reversed. Read
  // as stored: RegGetValueW's type filtering does not pass the big-endian type everywhere.
  DWORD type = REG_NONE;
  unsigned char data[4] = {};
  DWORD size = sizeof data;
  if (::RegQueryValueExW(key, L"ProxyEnable", nullptr, &type, data, &size) == ERROR_SUCCESS &&
      size == sizeof data && (type == REG_DWORD || type == REG_DWORD_BIG_ENDIAN)) {
    settings.proxy_enable = type == REG_DWORD
                                ? (std::uint32_t{data[0]} | std::uint32_t{data[1]} << 8 |
                                   std::uint32_t{data[2]} << 16 | std::uint32_t{data[3]} << 24)
                                : (std::uint32_t{data[3]} | std::uint32_t{data[2]} << 8 |
                                   std::uint32_t{data[1]} << 16 | std::uint32_t{data[0]} << 24);
  }
  // RegGetValueW measures first, then reads; a value that grows in between is measured again.
  for (int attempt = 0; attempt < 3; ++attempt) {
    DWORD bytes = 0;
    if (::RegGetValueW(key, nullptr, L"ProxyServer", RRF_RT_REG_SZ, nullptr, nullptr, &bytes) !=
        ERROR_SUCCESS) {
      break;
    }
    std::wstring server(bytes / sizeof(wchar_t) + 1, L'\0');
    bytes = static_cast<DWORD>(server.size() * sizeof(wchar_t));
    const LSTATUS status =
        ::RegGetValueW(key, nullptr, L"ProxyServer", RRF_RT_REG_SZ, nullptr, server.data(), &bytes);
    if (status == ERROR_MORE_DATA) continue;
    if (status == ERROR_SUCCESS) {
      server.resize(server.find(L'\0') == std::wstring::npos ? server.size() : server.find(L'\0'));
      settings.proxy_server = from_wide(server);
    }
    break;
  }
  ::RegCloseKey(key);
  return settings;
}

}  // namespace kovra::platform
