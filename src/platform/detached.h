// Programs started and left to run on their own: a terminal window, Claude, the system's link
// opener. The caller never waits for them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace kovra::platform {

// Starts argv[0] (looked up in PATH when it has no '/') with the rest as its arguments, in a
// session of its own, standard input and both outputs on the null device. The child is reaped
// in the background. Fails with the system's reason when the program cannot be started.
//
// While a spawn record is set, nothing is started: one JSON line {"argv": [...]} is appended to
// the record file instead.
Result<void> spawn_detached(const std::vector<std::string>& argv);

// The test bridge's --record-spawns: every later spawn_detached goes to `file` (none: start
// programs again).
void record_spawns_to(std::optional<std::filesystem::path> file);

}  // namespace kovra::platform
