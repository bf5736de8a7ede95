// The process's memory as the system counts it, and handing memory the allocator keeps free
// back to the system.
#pragma once

#include <cstdint>
#include <optional>

namespace kovra::platform {

struct MemoryUse {
  std::uint64_t resident = 0;       // bytes in physical memory now
  std::uint64_t peak_resident = 0;  // the most since the start or the last reset_peak_memory
};

std::optional<MemoryUse> memory_use();

// Starts counting the peak afresh from what is resident now; false where the system cannot.
bool reset_peak_memory();

// The allocator keeps freed memory for later use, and a few freed pieces can pin whole areas:
// after work on a large file (an editable copy of a big configuration, say) this gives every
// unused page back to the system.
void give_back_free_memory();

}  // namespace kovra::platform
