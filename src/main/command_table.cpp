#include "main/command_table.h"

namespace kovra::shell {

namespace {

std::vector<CommandSpec> build_table() {
  std::vector<CommandSpec> table;
  return table;
}

}  // namespace

std::span<const CommandSpec> command_table() {
  static const std::vector<CommandSpec> table = build_table();
  return table;
}

}  // namespace kovra::shell
