// What a new console window runs, for each kind of console shell: PowerShell on Windows, bash
// here. Values (a path, a version, an address) travel to bash as arguments of their own, never
// inside the script text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kovra::doctor {

// A command for a new console window.
struct ConsoleCommand {
  std::string text;               // the command as the user reads it
  std::vector<std::string> args;  // the console shell's arguments
};

// PowerShell: "-NoExit", "-NoProfile", "-ExecutionPolicy", "Bypass", "-Command" and the text.
std::vector<std::string> powershell_run_args(const std::string& command_text);

// PowerShell calling a program: "-NoExit", "-NoProfile", "-Command" and "& " with the path as
// a single-quoted literal (`ps_quote`).
std::vector<std::string> powershell_call_args(std::string_view path);

// bash: a login shell running the fixed script, whose values are its positional parameters
// "$1", "$2", ... in order; an interactive shell takes over when the script ends, so the window
// stays open.
std::vector<std::string> bash_run_args(std::string_view script,
                                       const std::vector<std::string>& values);

}  // namespace kovra::doctor
