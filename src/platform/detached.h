// Programs started and left to run on their own: a terminal window, Claude, the system's link
// opener. The caller never waits for them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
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

// A start that failed: whether the program does not exist, and the system's description.
struct SpawnFailure {
  bool missing = false;
  std::string reason;
};

// spawn_detached with the failure told apart, for callers that try several programs in turn or
// word the message themselves.
tl::expected<void, SpawnFailure> try_spawn_detached(const std::vector<std::string>& argv);

// The shell a new console window runs: PowerShell on Windows, bash here.
enum class ConsoleShell { powershell, bash };
ConsoleShell console_shell();

// Opens a new visible console window whose shell gets `shell_args`, each as its own argument,
// and leaves it to run (here: the first terminal emulator found of x-terminal-emulator,
// gnome-terminal, konsole and xterm, running bash). Whether the window stays open when the
// command ends is up to the arguments. The error is the system's description.
Result<void> open_console(const std::vector<std::string>& shell_args);

// Hands `target` (an address) to the system's default program for it and lets that run:
// xdg-open here, the shell's "open" verb on Windows. While a spawn record is set, it records
// {"argv": [default_opener_name(), target]} instead. The error is the system's description.
Result<void> open_with_default_program(std::string_view target);

// The opener's name in the spawn record: "xdg-open" here, "ShellExecute" on Windows.
std::string_view default_opener_name();

// Starts the program at `path` with the arguments. The error is the system's description.
Result<void> start_program(const std::string& path, const std::vector<std::string>& args = {});

// The test bridge's --record-spawns: every later spawn_detached goes to `file` (none: start
// programs again).
void record_spawns_to(std::optional<std::filesystem::path> file);

}  // namespace kovra::platform
