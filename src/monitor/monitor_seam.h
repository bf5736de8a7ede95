// What tests may replace in the monitor: the wall clock of its records and log, the length of
// one interval second, and the process list it closes Claude from. The product never sets it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/process_list.h"

namespace kovra::monitor {

struct MonitorSeam {
  // Milliseconds since the Unix epoch; empty: the program's clock.
  std::function<std::uint64_t()> now_ms;
  // How long one second of the interval lasts.
  std::chrono::milliseconds second{1000};
  // The process snapshot and the forced end; empty: the platform's.
  std::function<std::optional<std::vector<platform::ProcessInfo>>()> list_processes;
  std::function<bool(const platform::ProcessInfo&)> terminate_process;
};

// Tests only, before the monitor is started.
void set_seam_for_testing(MonitorSeam seam);

const MonitorSeam& seam();

// The seam's clock, else the program's.
std::uint64_t monitor_now_ms();

}  // namespace kovra::monitor
