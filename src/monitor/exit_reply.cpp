/*
 * Pulls an exit address out of a reply body. The body is first made valid UTF-8. The first line
 * that fits the format is taken, and it must then pass a character-level shape check.
 */
#include "monitor/exit_reply.h"

#include "base/text.h"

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
    // A last line with no feed after it is still offered to `pick` before giving up.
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
      // Blank lines are skipped; the first non-blank line is the answer.
      if (trimmed.empty()) return std::nullopt;
      return trimmed;
    });
  }
  if (!candidate || !looks_like_ip(*candidate)) return std::nullopt;
  return candidate;
}

}  // namespace kovra::monitor
