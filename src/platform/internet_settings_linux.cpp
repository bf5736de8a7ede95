// On Linux the desktop's proxy settings (GNOME's org.gnome.system.proxy) stand in for the
// Windows Internet settings; without them, the proxy variables of the session.
#include <chrono>

#include "base/text.h"
#include "platform/environment.h"
#include "platform/internet_settings.h"
#include "platform/overrides.h"
#include "platform/process.h"

namespace kovra::platform {

namespace {

// The first program that exits with status 0 within two seconds gives the trimmed output, which
// for a string key still carries gsettings' single quotes.
std::optional<std::string> gsettings_get(const std::string& schema, const std::string& key) {
  static constexpr const char* kCandidates[] = {"/usr/bin/gsettings", "/bin/gsettings"};
  for (const char* program : kCandidates) {
    auto outcome = run_hidden(program, {"get", schema, key}, std::chrono::milliseconds(2000));
    if (outcome.end == RunEnd::exited && outcome.exit_code == 0) {
      return std::string(trim_ascii(outcome.out));
    }
  }
  return std::nullopt;
}

// Strips one pair of enclosing single quotes: 'manual' becomes manual; other text is returned as
// it is.
std::string unquote(std::string text) {
  if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'') {
    return text.substr(1, text.size() - 2);
  }
  return text;
}

std::optional<InternetSettings> read_gnome_settings() {
  auto mode = gsettings_get("org.gnome.system.proxy", "mode");
  // No mode means gsettings is absent or failed, and the caller falls back to the session's
  // variables.
  if (!mode) return std::nullopt;
  InternetSettings settings;
  settings.proxy_enable = unquote(*mode) == "manual" ? 1 : 0;
  for (const char* scheme : {"https", "http"}) {
    const std::string schema = std::string("org.gnome.system.proxy.") + scheme;
    auto host = gsettings_get(schema, "host");
    auto port = gsettings_get(schema, "port");
    // HTTPS is tried before HTTP; an empty host or a port of 0 leaves that scheme out, and with
    // neither the server stays unset while the mode is still recorded.
    if (host && port && !unquote(*host).empty() && *port != "0") {
      settings.proxy_server = unquote(*host) + ":" + *port;
      break;
    }
  }
  return settings;
}

InternetSettings read_proxy_variables() {
  InternetSettings settings;
  for (const char* name :
       {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) {
    auto value = env_var(name);
    if (value && !value->empty()) {
      settings.proxy_enable = 1;
      settings.proxy_server = *value;
      return settings;
    }
  }
  // With no variable set the proxy counts as off and the server stays unset.
  settings.proxy_enable = 0;
  return settings;
}

}  // namespace

std::optional<InternetSettings> read_internet_settings() {
  // The proxy variables always give settings, so the result is none only when the override file
  // cannot be read.
  if (auto file = overrides().proxy_settings_file) return read_internet_settings_file(*file);
  if (auto gnome = read_gnome_settings()) return gnome;
  return read_proxy_variables();
}

}  // namespace kovra::platform
