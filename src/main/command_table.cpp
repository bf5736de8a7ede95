#include "main/command_table.h"

#include "doctor/check_run.h"
#include "doctor/exit_ip.h"
#include "doctor/proxy_detection.h"

namespace kovra::shell {

namespace {

std::vector<CommandSpec> build_table() {
  std::vector<CommandSpec> table;
  table.push_back({"check_ip", {}, RunMode::task, [](const Json& args, const CommandContext&) {
                     return doctor::check_ip_command(args);
                   }});
  table.push_back(
      {"run_checks",
       {{"key", ArgKind::string, Presence::optional}},
       RunMode::task,
       [](const Json& args, const CommandContext&) { return doctor::run_checks_command(args); }});
  table.push_back({"detect_proxy", {}, RunMode::task, [](const Json& args, const CommandContext&) {
                     return doctor::detect_proxy_command(args);
                   }});
  return table;
}

}  // namespace

std::span<const CommandSpec> command_table() {
  static const std::vector<CommandSpec> table = build_table();
  return table;
}

}  // namespace kovra::shell
