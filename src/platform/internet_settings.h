// The user's system proxy settings, as the Windows Internet settings hold them: whether the
// proxy is switched on (ProxyEnable) and the recorded server text (ProxyServer).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace kovra::platform {

struct InternetSettings {
  std::optional<std::uint32_t> proxy_enable;  // none when not recorded
  std::optional<std::string> proxy_server;    // none when not recorded
};

// None when the settings cannot be read at all.
std::optional<InternetSettings> read_internet_settings();

// The settings as the tests' overrides give them on every system: KEY=VALUE lines with
// ProxyEnable (a number) and ProxyServer (text). None when the file cannot be read.
std::optional<InternetSettings> read_internet_settings_file(const std::filesystem::path& path);

}  // namespace kovra::platform
