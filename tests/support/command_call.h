// Calls a command of the program's table the way the page does and waits for its answer.
#pragma once

#include <optional>
#include <string>

#include "main/dispatcher.h"

namespace kovra::testing {

// The reply, or "no answer" (with a test failure) when none came within a minute.
shell::Reply call_command(const std::string& name, std::optional<std::string> args = "{}");

}  // namespace kovra::testing
