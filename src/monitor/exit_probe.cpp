#include "monitor/exit_probe.h"

#include "net/endpoints.h"

namespace kovra::monitor {

std::string exit_service_url(std::size_t index) {
  return net::endpoints().monitor_ip[index % kExitServiceCount];
}

ExitReplyFormat exit_service_format(std::size_t index) {
  // The Claude web site and the API host answer Cloudflare's trace; the others the bare address.
  switch (index % kExitServiceCount) {
    case 0:
    case 2:
      return ExitReplyFormat::trace;
    default:
      return ExitReplyFormat::plain;
  }
}

std::optional<std::string> probe_exit_ip(std::size_t index, const MonitorClient& client) {
  auto reply = client.get(exit_service_url(index));
  if (!reply || reply->status < 200 || reply->status > 299) return std::nullopt;
  return parse_exit_ip(reply->body, exit_service_format(index));
}

}  // namespace kovra::monitor
