// Child processes: hidden runs with captured output and a time limit.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace kovra::platform {

enum class RunEnd {
  exited,       // the process ended by itself
  timed_out,    // the limit passed; the process and its group were killed
  not_started,  // the program could not be started
};

struct RunOutcome {
  RunEnd end = RunEnd::not_started;
  std::string out;      // raw bytes of standard output
  std::string err;      // raw bytes of standard error
  int exit_code = -1;   // the exit code, or -1 when the process ended by a signal
  std::string failure;  // not_started: the system's description of why
};

// A limit that never passes: the run waits for the program however long it takes.
inline constexpr std::chrono::milliseconds kNoTimeLimit = std::chrono::milliseconds::max();

// Starts `program` (used as given, no shell) with `args`, standard input from the null device
// and both output streams captured, in a process group of its own. Both pipes are read while it
// runs. When `limit` passes first, the whole group is killed and the outcome is timed_out;
// `kNoTimeLimit` waits as long as the program runs.
RunOutcome run_hidden(const std::string& program, const std::vector<std::string>& args,
                      std::chrono::milliseconds limit,
                      std::chrono::milliseconds poll_interval = std::chrono::milliseconds(40));

// What one of the system's own console programs (cmd.exe, icacls.exe, PowerShell) printed, as
// UTF-8. On Windows they write in the console's code page (the OEM code page of a hidden run:
// 936 on a Chinese system), not in UTF-8; here they write UTF-8. Invalid bytes become U+FFFD.
std::string console_output_text(std::string_view bytes);

}  // namespace kovra::platform
