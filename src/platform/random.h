// Bytes from the operating system's random source, for secrets that must not be guessed.
#pragma once

#include <cstddef>
#include <string>

#include "base/result.h"

namespace kovra::platform {

// `count` bytes from the system's cryptographic random source. Fails with the system's reason.
Result<std::string> random_bytes(std::size_t count);

}  // namespace kovra::platform
