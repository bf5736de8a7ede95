/*
 * Fills a string of the requested length from the system-preferred generator through
 * BCryptGenRandom, turning a failing status into an error.
 */
#include "platform/random.h"

#include <windows.h>
// After windows.h, which it needs.
#include <bcrypt.h>

#include <string>

namespace kovra::platform {

Result<std::string> random_bytes(std::size_t count) {
  std::string bytes(count, '\0');
  const NTSTATUS status =
      BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(bytes.data()), static_cast<ULONG>(count),
                      BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  // A negative NTSTATUS means failure; the message carries its number.
  if (status < 0) return fail("BCryptGenRandom failed: " + std::to_string(status));
  return bytes;
}

}  // namespace kovra::platform
