// The running processes of the machine: a snapshot with each process's executable name, full
// image path and owner, and a forced end of one of them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kovra::platform {

struct ProcessInfo {
  std::uint64_t pid = 0;
  // The executable's name as the process list records it.
  std::string name;
  // The full path of the executable; empty when it cannot be read.
  std::string image_path;
  // The owning account; none when it cannot be read.
  std::optional<std::uint32_t> owner;
};

// Every process that can be seen, in no particular order; none when no list can be taken.
std::optional<std::vector<ProcessInfo>> list_processes();

// Ends the process at once, but only while the process behind the id is still the one listed
// (same name and image path), so that an id reused in between is never hit. True when the
// process was told to end.
bool terminate_process(const ProcessInfo& process);

// This program's own process and account.
std::uint64_t current_process_id();
std::uint32_t current_user_id();

// The name Claude's executable has on this system, lower case.
std::string_view claude_executable_name();

}  // namespace kovra::platform
