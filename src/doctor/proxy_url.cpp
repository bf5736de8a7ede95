/*
 * Checks and normalizes a proxy URL before it is written. The text is trimmed and trailing slashes
 * are dropped. It must use one of four schemes, carry no credentials, have a host of plain
 * characters and a port from 1 to 65535. The result is rebuilt from the scheme, the host and the
 * port text as typed.
 */
#include <algorithm>

#include "base/text.h"
#include "doctor/fix_registry.h"

namespace kovra::doctor {

Result<std::string> normalize_proxy_url(std::string_view url) {
  std::string text = trim_unicode(url);
  while (!text.empty() && text.back() == '/') text.pop_back();

  std::string_view scheme;
  for (std::string_view candidate : {"http://", "https://", "socks5://", "socks5h://"}) {
    if (starts_with(text, candidate)) {
      scheme = candidate;
      break;
    }
  }
  if (scheme.empty()) {
    return fail("代理地址要以 http://、https:// 或 socks5:// 开头，例如 http://127.0.0.1:7897");
  }
  const std::string_view rest = std::string_view(text).substr(scheme.size());
  if (rest.find('@') != std::string_view::npos) return fail("Kovra 只写入不带账号密码的代理地址");
  // Splitting at the last colon keeps a bracketed IPv6 host such as [::1] whole, since host_char
  // admits brackets and colons.
  const auto colon = rest.rfind(':');
  if (colon == std::string_view::npos) return fail("代理地址缺少端口，例如 http://127.0.0.1:7897");

  const std::string_view host = rest.substr(0, colon);
  const std::string_view port = rest.substr(colon + 1);
  auto host_char = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == '[' || c == ']' || c == ':';
  };
  std::string_view digits = port;
  if (starts_with(digits, "+")) digits.remove_prefix(1);
  unsigned number = 0;
  bool port_ok = !digits.empty();
  for (char c : digits) {
    if (c < '0' || c > '9') port_ok = false;
    // Leading zeros are allowed; anything past the largest port stays past it.
    if (port_ok) number = std::min(number * 10 + static_cast<unsigned>(c - '0'), 100000u);
  }
  // The clamp at 100000 lets an overlong digit run fail this range check without overflowing; a
  // port of zero is refused here too.
  port_ok = port_ok && number >= 1 && number <= 65535;
  bool host_ok = !host.empty();
  // A single character outside letters, digits, dot, hyphen, brackets and colon fails the host,
  // e.g. a space, underscore or slash.
  for (char c : host) host_ok = host_ok && host_char(c);
  if (!host_ok || !port_ok) return fail("代理地址格式不对，例如 http://127.0.0.1:7897");
  return std::string(scheme) + std::string(host) + ":" + std::string(port);
}

}  // namespace kovra::doctor
