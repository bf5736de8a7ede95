#include "platform/memory.h"

#include <cstdio>
#include <fstream>
#include <string>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace kovra::platform {

std::optional<MemoryUse> memory_use() {
  std::ifstream status("/proc/self/status");
  if (!status) return std::nullopt;
  MemoryUse use;
  bool resident = false;
  bool peak = false;
  std::string line;
  while (std::getline(status, line)) {
    unsigned long long kib = 0;
    if (std::sscanf(line.c_str(), "VmRSS: %llu kB", &kib) == 1) {
      use.resident = kib * 1024;
      resident = true;
    } else if (std::sscanf(line.c_str(), "VmHWM: %llu kB", &kib) == 1) {
      use.peak_resident = kib * 1024;
      peak = true;
    }
  }
  if (!resident || !peak) return std::nullopt;
  return use;
}

bool reset_peak_memory() {
  // "5" resets the peak resident size (Linux 4.0 and later).
  std::FILE* file = std::fopen("/proc/self/clear_refs", "w");
  if (file == nullptr) return false;
  const bool written = std::fputs("5", file) >= 0;
  return std::fclose(file) == 0 && written;
}

void give_back_free_memory() {
#if defined(__GLIBC__)
  // Every arena, not only the top of the main heap: the window's commands run on threads of
  // their own, whose arenas glibc never trims by itself.
  ::malloc_trim(0);
#endif
}

}  // namespace kovra::platform
