// The user's system proxy settings, as the Windows Internet settings hold them: whether the
// proxy is switched on (ProxyEnable) and the recorded server text (ProxyServer).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kovra::platform {

struct InternetSettings {
  std::optional<std::uint32_t> proxy_enable;  // none when not recorded
  std::optional<std::string> proxy_server;    // none when not recorded
};

// None when the settings cannot be read at all.
std::optional<InternetSettings> read_internet_settings();

}  // namespace kovra::platform
