// One look at the exit IP through one of the five services the monitor rotates over.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "monitor/exit_reply.h"
#include "monitor/monitor_state.h"

namespace kovra::monitor {

inline constexpr std::size_t kExitServiceCount = 5;

// The service of `index` modulo 5: its full address and its reply format.
std::string exit_service_url(std::size_t index);
ExitReplyFormat exit_service_format(std::size_t index);

// Asks the service of `index` modulo 5; none on any failure.
std::optional<std::string> probe_exit_ip(std::size_t index, const MonitorClient& client);

}  // namespace kovra::monitor
