// Reading the address out of an exit-IP service's reply body.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kovra::monitor {

// How a service writes its answer: "ip=" among key=value lines, or the address alone.
enum class ExitReplyFormat { trace, plain };

// The address a reply body names, or none when it names none that looks like an IP.
std::optional<std::string> parse_exit_ip(std::string_view body, ExitReplyFormat format);

}  // namespace kovra::monitor
