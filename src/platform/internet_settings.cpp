/*
 * Parses KEY=VALUE lines, LF or CRLF, into InternetSettings; lines without '=' and other keys are
 * ignored, and a later line for a key replaces an earlier one.
 */
#include <string>

#include "base/text.h"
#include "platform/file_system.h"
#include "platform/internet_settings.h"

namespace kovra::platform {

std::optional<InternetSettings> read_internet_settings_file(const std::filesystem::path& path) {
  auto text = read_whole_file(path);
  if (!text) return std::nullopt;
  InternetSettings settings;
  std::string_view rest = *text;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = trim_ascii(line.substr(0, eq));
    const std::string value(line.substr(eq + 1));
    if (key == "ProxyEnable") {
      try {
        // A value stoul rejects, or one out of its range, leaves any earlier value; stoul stops at
        // the first non-digit, so "1 on" gives 1.
        settings.proxy_enable = static_cast<std::uint32_t>(std::stoul(value));
      } catch (...) {
      }
    } else if (key == "ProxyServer") {
      // Kept exactly, spaces after '=' included.
      settings.proxy_server = value;
    }
  }
  return settings;
}

}  // namespace kovra::platform
