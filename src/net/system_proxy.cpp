#include "net/system_proxy.h"

#include "base/text.h"
#include "platform/internet_settings.h"

namespace kovra::net {

SystemProxy interpret_system_proxy(std::optional<std::uint32_t> proxy_enable,
                                   const std::optional<std::string>& proxy_server) {
  SystemProxy proxy;
  proxy.on = proxy_enable.value_or(0) == 1;
  const std::string server = proxy_server.value_or("");
  std::string address;
  if (server.find('=') != std::string::npos) {
    // A per-protocol list: the first http or https entry, whichever comes first.
    std::string_view rest = server;
    while (true) {
      const auto semicolon = rest.find(';');
      const std::string entry = trim_unicode(rest.substr(0, semicolon));
      if (starts_with(entry, "https=")) {
        address = entry.substr(6);
        break;
      }
      if (starts_with(entry, "http=")) {
        address = entry.substr(5);
        break;
      }
      if (semicolon == std::string_view::npos) break;
      rest.remove_prefix(semicolon + 1);
    }
  } else {
    address = trim_unicode(server);
  }
  if (!address.empty()) {
    proxy.address = address.find("://") != std::string::npos ? address : "http://" + address;
  }
  return proxy;
}

SystemProxy system_proxy() {
  auto settings = platform::read_internet_settings();
  if (!settings) return {};
  return interpret_system_proxy(settings->proxy_enable, settings->proxy_server);
}

void use_system_proxy(HttpRequest& request) {
  const SystemProxy proxy = system_proxy();
  if (proxy.on && proxy.address && valid_proxy_text(*proxy.address)) {
    request.proxy_mode = ProxyMode::explicit_;
    request.proxy = *proxy.address;
  } else {
    request.proxy_mode = ProxyMode::none;
  }
}

}  // namespace kovra::net
