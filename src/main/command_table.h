// The program's one table of commands.
#pragma once

#include <span>

#include "surface/command.h"

namespace kovra::shell {

// Every command the page can call, checked once for unique names.
std::span<const surface::CommandSpec> command_table();

}  // namespace kovra::shell
