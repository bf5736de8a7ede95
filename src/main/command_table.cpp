#include "main/command_table.h"

#include "doctor/check_run.h"
#include "doctor/exit_ip.h"
#include "doctor/proxy_detection.h"
#include "monitor/monitor.h"

namespace kovra::shell {

namespace {

std::vector<CommandSpec> build_table() {
  std::vector<CommandSpec> table;
  table.push_back({"check_ip", {}, RunMode::task, doctor::check_ip_command});
  table.push_back({"run_checks",
                   {{"key", ArgKind::string, Presence::optional}},
                   RunMode::task,
                   doctor::run_checks_command});
  table.push_back({"detect_proxy", {}, RunMode::task, doctor::detect_proxy_command});
  table.push_back({"monitor_stop", {}, RunMode::window, monitor::monitor_stop_command});
  table.push_back({"monitor_start",
                   {{"interval", ArgKind::u64}, {"killCli", ArgKind::boolean}},
                   RunMode::task,
                   monitor::monitor_start_command});
  table.push_back({"monitor_status", {}, RunMode::window, monitor::monitor_status_command});
  table.push_back({"monitor_interval",
                   {{"interval", ArgKind::u64}},
                   RunMode::window,
                   monitor::monitor_interval_command});
  return table;
}

}  // namespace

std::span<const CommandSpec> command_table() {
  static const std::vector<CommandSpec> table = build_table();
  return table;
}

}  // namespace kovra::shell
