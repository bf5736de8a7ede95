// What the Windows half hands CreateProcessW to start a program, shared by the hidden runs and
// the detached starts.
#pragma once

#include <string>
#include <vector>

#include "platform/detached.h"
#include "platform/windows_command_line.h"

namespace kovra::platform {

// The launch of `program` with `args` (windows_launch, a batch file through the system's own
// cmd.exe). A batch file that is not there is refused here, the way the system refuses any
// missing program: cmd.exe itself would start, and answer only with a complaint of its own on
// standard error.
tl::expected<WindowsLaunch, SpawnFailure> prepare_windows_launch(
    const std::string& program, const std::vector<std::string>& args);

}  // namespace kovra::platform
