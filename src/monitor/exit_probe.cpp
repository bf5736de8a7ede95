#include "monitor/exit_probe.h"

#include "base/text.h"
#include "net/endpoints.h"

namespace kovra::monitor {

namespace {

// The first line that passes `pick`, lines split at line feeds with a carriage return at the
// end dropped.
template <class Pick>
std::optional<std::string> first_line(std::string_view text, Pick pick) {
  while (true) {
    const auto feed = text.find('\n');
    std::string_view line = text.substr(0, feed);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (auto found = pick(line)) return found;
    if (feed == std::string_view::npos) return std::nullopt;
    text.remove_prefix(feed + 1);
  }
}

bool looks_like_ip(std::string_view candidate) {
  if (candidate.empty() || candidate.size() > 45) return false;
  if (candidate.find_first_of(".:") == std::string_view::npos) return false;
  return candidate.find_first_not_of("0123456789abcdefABCDEF.:") == std::string_view::npos;
}

}  // namespace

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

std::optional<std::string> parse_exit_ip(std::string_view body, ExitReplyFormat format) {
  const std::string text = utf8_lossy(body);
  std::optional<std::string> candidate;
  if (format == ExitReplyFormat::trace) {
    candidate = first_line(text, [](std::string_view line) -> std::optional<std::string> {
      std::string trimmed = trim_unicode(line);
      if (!starts_with(trimmed, "ip=")) return std::nullopt;
      return trimmed.substr(3);
    });
  } else {
    candidate = first_line(text, [](std::string_view line) -> std::optional<std::string> {
      std::string trimmed = trim_unicode(line);
      if (trimmed.empty()) return std::nullopt;
      return trimmed;
    });
  }
  if (!candidate || !looks_like_ip(*candidate)) return std::nullopt;
  return candidate;
}

std::optional<std::string> probe_exit_ip(std::size_t index, const MonitorClient& client) {
  auto reply = client.get(exit_service_url(index));
  if (!reply || reply->status < 200 || reply->status > 299) return std::nullopt;
  return parse_exit_ip(reply->body, exit_service_format(index));
}

}  // namespace kovra::monitor
