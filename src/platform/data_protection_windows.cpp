// DPAPI for the current user: CryptProtectData and CryptUnprotectData with no description, no
// extra entropy and CRYPTPROTECT_UI_FORBIDDEN alone, so that the data is bound to this Windows
// account. The key material is the system's; the key folder is not used here.
#include <windows.h>

#include <dpapi.h>

#include "platform/data_protection.h"

namespace kovra::platform {

namespace {

std::optional<std::string> dpapi_crypt(std::string_view input, bool protect) {
  if (input.size() > 0xFFFFFFFFu) return std::nullopt;
  DATA_BLOB in{static_cast<DWORD>(input.size()),
               reinterpret_cast<BYTE*>(const_cast<char*>(input.data()))};
  DATA_BLOB out{0, nullptr};
  const BOOL ok = protect ? ::CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr,
                                               CRYPTPROTECT_UI_FORBIDDEN, &out)
                          : ::CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr,
                                                 CRYPTPROTECT_UI_FORBIDDEN, &out);
  if (!ok || out.pbData == nullptr) return std::nullopt;
  std::string bytes(reinterpret_cast<const char*>(out.pbData), out.cbData);
  if (!protect) ::SecureZeroMemory(out.pbData, out.cbData);
  ::LocalFree(out.pbData);
  return bytes;
}

}  // namespace

std::optional<std::string> protect_data(std::string_view bytes, const std::filesystem::path&) {
  return dpapi_crypt(bytes, true);
}

std::optional<std::string> unprotect_data(std::string_view protected_bytes,
                                          const std::filesystem::path&) {
  return dpapi_crypt(protected_bytes, false);
}

}  // namespace kovra::platform
