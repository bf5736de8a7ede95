// Calls a command through the program's real command table, the way the page does, and waits
// for its answer.
#pragma once

#include <optional>
#include <string>

#include "main/dispatcher.h"

namespace kovra::testing {

// The answer, or a failed test and an error when none comes within a minute.
shell::Reply call_command(const std::string& name, std::optional<std::string> args = "{}");

}  // namespace kovra::testing
