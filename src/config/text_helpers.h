// Small text helpers shared by the commands: trimming, URL hosts and masked keys.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kovra::config {

// A copy without Unicode white space at both ends, or none when nothing is left.
std::optional<std::string> trimmed_nonempty(const std::optional<std::string>& text);

// Lower-cases the ASCII letters only, as the tools compare model names.
std::string to_lower_ascii(std::string_view text);

// The text after the first "://" (the whole text without one) up to the next '/'.
std::string url_host(std::string_view url);

// The host name alone: url_host without a user name, port, query or fragment (an IPv6
// address keeps its brackets). Messages that name a service's host use this.
std::string url_host_name(std::string_view url);

// The text with every '/' at its end removed (no other trimming).
std::string without_trailing_slashes(std::string_view text);

// "••••" and the key's last four characters (counted in Unicode characters).
std::string mask_key(std::string_view key);

// The text value of `name` in the `env` object of Claude Code's settings.json, or none.
std::optional<std::string> claude_settings_env(const std::string& name);

}  // namespace kovra::config
