// Closing Claude when the exit IP leaves the addresses the monitor started with.
#pragma once

#include <cstdint>
#include <string_view>

namespace kovra::monitor {

struct ClosingResult {
  bool ran = false;         // false in test mode: no process was looked at
  std::uint32_t count = 0;  // processes really terminated
};

// Whether an executable lies in one of the Claude desktop app's install folders.
bool in_desktop_app_folder(std::string_view image_path);

// Ends the current user's Claude processes (never this program itself): those of the desktop
// app always, the others only with `kill_cli`. Blocking.
ClosingResult close_claude_processes(bool kill_cli);

}  // namespace kovra::monitor
