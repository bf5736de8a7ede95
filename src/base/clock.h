// The program's wall clock in the unit its stored files use.
#pragma once

#include <cstdint>

namespace kovra {

// Whole milliseconds since the Unix epoch; 0 for a clock set before it.
std::uint64_t now_ms();

}  // namespace kovra
