// The monitor's four commands.
#pragma once

#include <cstdint>
#include <memory>

#include "base/json.h"
#include "base/result.h"
#include "monitor/monitor_state.h"
#include "surface/command.h"

namespace kovra::monitor {

// Finds the baseline through all five services, then starts the loop, superseding any earlier
// one. Blocking (up to one probe's time-out); runs as a task.
Result<MonitorStatus> monitor_start(std::uint64_t interval, bool kill_cli,
                                    std::shared_ptr<surface::WindowHost> host);
MonitorStatus monitor_interval(std::uint64_t interval);
MonitorStatus monitor_status();
MonitorStatus monitor_stop();

// Command bodies: arguments as the command table declares them.
Result<Json> monitor_start_command(const Json& args, const surface::CommandContext& context);
Result<Json> monitor_interval_command(const Json& args, const surface::CommandContext& context);
Result<Json> monitor_status_command(const Json& args, const surface::CommandContext& context);
Result<Json> monitor_stop_command(const Json& args, const surface::CommandContext& context);

}  // namespace kovra::monitor
