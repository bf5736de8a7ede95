// The system proxy as the user's Internet settings record it.
#pragma once

#include <optional>
#include <string>

#include "net/http_client.h"

namespace kovra::net {

struct SystemProxy {
  std::optional<std::string> address;  // "http://host:port" or an address with its own scheme
  bool on = false;
};

// Reads the settings afresh; never fails (unreadable settings: no address, off).
SystemProxy system_proxy();

// Interprets raw ProxyEnable / ProxyServer values (exposed for tests).
SystemProxy interpret_system_proxy(std::optional<std::uint32_t> proxy_enable,
                                   const std::optional<std::string>& proxy_server);

// Gives a request the route an ordinary client of this machine takes: the system proxy when it
// is on and has an address, else direct.
void use_system_proxy(HttpRequest& request);

}  // namespace kovra::net
