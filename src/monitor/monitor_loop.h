// The working half of the monitor: the loop that starts one check per cycle, the checks, and
// the trips that close Claude.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "monitor/monitor_state.h"
#include "surface/command.h"

namespace kovra::monitor {

// At most this many checks with a real client are in flight at once.
inline constexpr std::uint64_t kMaxChecksInFlight = 4;

struct CheckParams {
  std::shared_ptr<surface::WindowHost> host;
  std::uint64_t generation = 0;
  std::shared_ptr<const MonitorClient> client;
  std::string route;  // the route label of the proxy the loop used
  std::size_t index = 0;
};

// Starts the background loop of generation `generation` and returns at once. It runs until the
// generation changes; its waits between cycles end early when wake_monitor_loops is called.
void monitor_loop(std::shared_ptr<surface::WindowHost> host, std::uint64_t generation,
                  std::optional<std::string> proxy, std::optional<MonitorClient> client);

// Cuts short the wait of every loop, so that one whose generation is over ends now.
void wake_monitor_loops();

// How many loops are alive (waiting or in a cycle).
std::size_t monitor_loops_running();

// One check: probe, update the state, emit, and trip when the exit left the baseline or was
// missing three times in a row.
void monitor_tick(const CheckParams& check);

// Closes Claude, records the alert and, the first time, brings the window to the front.
void monitor_trip(const std::shared_ptr<surface::WindowHost>& host, std::uint64_t generation,
                  const std::string& message);

}  // namespace kovra::monitor
