/*
 * Stateless text helpers working on bytes and on decoded code points. Only claude_settings_env
 * touches the disk, reading settings.json under claude_config_dir on each call.
 */
#include "config/text_helpers.h"

#include "base/text.h"
#include "config/files.h"
#include "config/paths.h"

namespace kovra::config {

std::optional<std::string> trimmed_nonempty(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string trimmed = trim_unicode(*text);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

std::string to_lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Only the bytes A to Z change, so the bytes of multi-byte UTF-8 characters pass untouched.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string url_host(std::string_view url) {
  if (auto scheme_end = url.find("://"); scheme_end != std::string_view::npos) {
    url.remove_prefix(scheme_end + 3);
  }
  return std::string(url.substr(0, url.find('/')));
}

std::string url_host_name(std::string_view url) {
  std::string host = url_host(url);
  // The last '@' ends the user part. "[::1]:8080" keeps "[::1]", while "host:8080" gives "host".
  if (auto at = host.rfind('@'); at != std::string::npos) host.erase(0, at + 1);
  host = host.substr(0, host.find_first_of("?#"));
  if (host.starts_with("[")) {
    const auto close = host.find(']');
    return close == std::string::npos ? host : host.substr(0, close + 1);
  }
  return host.substr(0, host.find(':'));
}

std::string without_trailing_slashes(std::string_view text) {
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return std::string(text);
}

std::string mask_key(std::string_view key) {
  auto chars = utf8_decode(key);
  // A key shorter than four characters is shown whole: "ab" gives "••••ab", and an empty key gives
  // just "••••".
  const std::size_t keep = std::min<std::size_t>(4, chars.size());
  return "\u2022\u2022\u2022\u2022" +
         utf8_encode(
             std::vector<char32_t>(chars.end() - static_cast<std::ptrdiff_t>(keep), chars.end()));
}

std::optional<std::string> claude_settings_env(const std::string& name) {
  auto dir = claude_config_dir();
  if (!dir) return std::nullopt;
  auto settings = read_json_file(*dir / "settings.json");
  if (!settings) return std::nullopt;
  auto env = settings->find("env");
  if (env == settings->end() || !env->is_object()) return std::nullopt;
  auto value = json_string_member(*env, name);
  // An empty string counts as unset, just like a missing directory, file or env object.
  if (!value || value->empty()) return std::nullopt;
  return value;
}

}  // namespace kovra::config
