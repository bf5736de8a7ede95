// Who may talk to the page server. The server starts processes and writes keys for whoever
// calls it, so a request gets in only when it comes to this server by its own name (Host: no
// DNS-rebinding name), from its own page (Origin: no other web page), and carries this run's
// secret (no other local program). The browser gets the secret once, in the start address, and
// keeps it as a cookie that only this origin's requests carry.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace kovra::shell {

struct PageRequest {
  std::string_view method;
  std::string_view path;  // without the query
  std::optional<std::string_view> host;
  std::optional<std::string_view> origin;
  std::optional<std::string_view> cookie;     // the whole Cookie header
  std::optional<std::string_view> start_key;  // the start address's query parameter
};

enum class PageVerdict {
  allow,
  admit,  // the start address with the right secret: set the cookie and send the page
  refuse,
};

class PageGuard {
 public:
  static constexpr std::string_view kCookieName = "kovra_page_key";
  static constexpr std::string_view kStartParameter = "key";

  // `secret` is the text every request must carry; `port` the server's own port.
  PageGuard(int port, std::string secret);

  PageVerdict judge(const PageRequest& request) const;

  // The address the browser opens first: it carries the secret in its query.
  std::string start_url() const;
  // The server's own origin, "http://127.0.0.1:PORT".
  std::string origin() const;
  // Set-Cookie value that hands the secret to the browser: this origin only, never to scripts,
  // never on a request started by another site.
  std::string admit_cookie() const;

 private:
  bool host_allowed(std::string_view host) const;
  bool carries_secret(std::string_view cookie_header) const;

  int port_;
  std::string secret_;
};

// A fresh secret for one run: 256 bits from the system's random source, as 64 hex digits.
Result<std::string> fresh_page_secret();

// Compares two texts in a time that depends only on their lengths.
bool same_secret(std::string_view a, std::string_view b);

// The value of cookie `name` in a Cookie header, or none.
std::optional<std::string_view> cookie_value(std::string_view header, std::string_view name);

}  // namespace kovra::shell
