/*
 * Builds the argument vectors for a new console window's shell; each function returns a fresh
 * vector and keeps no state.
 */
#include "doctor/console_commands.h"

#include "base/text.h"
#include "doctor/powershell_commands.h"

namespace kovra::doctor {

std::vector<std::string> powershell_run_args(const std::string& command_text) {
  return {"-NoExit", "-NoProfile", "-ExecutionPolicy", "Bypass", "-Command", command_text};
}

std::vector<std::string> powershell_call_args(std::string_view path) {
  // ps_quote plus the call operator "&" runs a path containing spaces as one program.
  return {"-NoExit", "-NoProfile", "-Command", "& " + ps_quote(path)};
}

std::vector<std::string> bash_run_args(std::string_view script,
                                       const std::vector<std::string>& values) {
  // "kovra" is the script's $0; the values follow as $1, $2, ...
  std::vector<std::string> args = {"-lc", std::string(script) + "\nexec bash", "kovra"};
  // Values come after "kovra", so a value such as "C:\a b" stays one argument, $1.
  args.insert(args.end(), values.begin(), values.end());
  return args;
}

}  // namespace kovra::doctor
