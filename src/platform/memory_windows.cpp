// windows.h first: psapi.h needs its types.
#include <windows.h>

#include <psapi.h>

#include <malloc.h>

#include "platform/memory.h"

namespace kovra::platform {

// GetProcessMemoryInfo is kernel32's K32GetProcessMemoryInfo here (PSAPI_VERSION 2).
std::optional<MemoryUse> memory_use() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (!::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters)) {
    return std::nullopt;
  }
  return MemoryUse{counters.WorkingSetSize, counters.PeakWorkingSetSize};
}

// Windows keeps the peak for the life of the process.
bool reset_peak_memory() { return false; }

void give_back_free_memory() {
  // The C runtime's heap first, then the process heap it takes its blocks from.
  ::_heapmin();
  ::HeapCompact(::GetProcessHeap(), 0);
}

}  // namespace kovra::platform
