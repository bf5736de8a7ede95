/*
 * Scans env-style text line by line for a key and returns the value of its first assignment, with
 * surrounding quotes removed.
 */
#include "doctor/env_file.h"

#include "base/text.h"

namespace kovra::doctor {

namespace {

// Removes every leading and trailing copy of the quote: ""a"" becomes a, and a value made only of
// quotes becomes empty.
std::string_view strip_quotes(std::string_view value, char quote) {
  while (!value.empty() && value.front() == quote) value.remove_prefix(1);
  while (!value.empty() && value.back() == quote) value.remove_suffix(1);
  return value;
}

}  // namespace

std::optional<std::string> env_file_value(std::string_view text, std::string_view key) {
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string line = trim_unicode(text.substr(0, end));
    // Moves past the newline; a last line with no newline empties text and ends the loop.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    std::string_view rest = line;
    // Dropping "export " lets a line export KEY=v match as KEY.
    if (starts_with(rest, "export ")) rest.remove_prefix(7);
    const auto eq = rest.find('=');
    // Comment lines and lines without '=' are skipped.
    if (eq == std::string_view::npos || starts_with(rest, "#")) continue;
    if (trim_unicode(rest.substr(0, eq)) != key) continue;
    const std::string value = trim_unicode(rest.substr(eq + 1));
    // Double quotes are stripped first: "'a'" becomes a, but '"a"' becomes "a" with its double
    // quotes kept.
    return std::string(strip_quotes(strip_quotes(value, '"'), '\''));
  }
  return std::nullopt;
}

}  // namespace kovra::doctor
