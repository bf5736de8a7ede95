// Command lines for Windows process creation. A Windows program receives one line of text and
// splits it itself; these build lines that the usual splitting (the C runtime's and
// CommandLineToArgvW's) gives back as exactly the intended arguments. Batch files (`.cmd`,
// `.bat`, such as the shims npm installs) are run by cmd.exe, which reads the line first with
// rules of its own, so their lines are built to survive both readers. Plain text functions,
// usable and tested on every system.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace kovra::platform {

// One argument as the C runtime's splitting reads it back: unchanged when it is not empty and
// holds no white space or '"', else in double quotes with '"' and the backslashes before it or
// before the closing quote escaped.
std::string quote_windows_argument(std::string_view argument);

// The program, always in double quotes (a Windows path holds no '"'), then each argument quoted
// as above, separated by single spaces.
std::string windows_command_line(std::string_view program, const std::vector<std::string>& args);

// Whether the file is a batch file by its extension (`.cmd` or `.bat`, in any case).
bool is_batch_file(std::string_view path);

// The line for cmd.exe running the batch file with the arguments:
//   cmd.exe /e:ON /v:OFF /d /s /c ""SCRIPT" ARG ..."
// AutoRun commands are skipped (/d) and delayed expansion is off (/v:OFF). An argument that is
// empty, ends with a backslash or holds anything but letters, digits and - _ . / \ : + is
// quoted; inside the quotes a '"' is written doubled (cmd.exe sees two quotes and stays inside;
// the runtime reads one), and every '%' is followed by an empty substring expansion of %cd%
// (hence /e:ON), so that no variable can be formed across it. This is the escaping that Rust's
// standard library and yt-dlp use for batch files. A line break cannot be passed through cmd.exe
// at all, and a script path with a '"' is not a Windows path: both are refused.
Result<std::string> batch_command_line(std::string_view script,
                                       const std::vector<std::string>& args);

// How to start a program: the file CreateProcessW runs and the line it gets. A batch file is
// run by `cmd_exe` with `batch_command_line`; anything else by itself with
// `windows_command_line`.
struct WindowsLaunch {
  std::string application;
  std::string command_line;
};
Result<WindowsLaunch> windows_launch(std::string_view program, const std::vector<std::string>& args,
                                     std::string_view cmd_exe);

}  // namespace kovra::platform
