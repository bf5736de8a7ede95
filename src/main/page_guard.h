// Who may talk to the page server. The server starts processes and writes keys for whoever
// calls it, so a request that runs anything gets in only when it comes to this server by its own
// name (Host: no DNS-rebinding name), from its own page (Origin: no other web page), and carries
// this run's secret in the X-Kovra-Key header (no other local program). The browser gets the
// secret once, in the fragment of the start address, which no browser sends to any server; the
// page keeps it for its tab and sends it with every call. The page's files themselves hold
// nothing secret or personal and are served, the same to everyone, to anyone who names the
// server correctly; the page's kept choices are not among them.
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
  std::optional<std::string_view> key;  // the X-Kovra-Key header
};

enum class PageVerdict {
  allow,        // the secret is there: anything may be asked
  public_file,  // no secret: only a file of the page may be served
  refuse,
};

class PageGuard {
 public:
  static constexpr std::string_view kKeyHeader = "X-Kovra-Key";
  // The start address's fragment: "#key=SECRET".
  static constexpr std::string_view kStartFragment = "#key=";

  // `secret` is the text every request must carry; `port` the server's own port.
  PageGuard(int port, std::string secret);

  PageVerdict judge(const PageRequest& request) const;

  // The address the browser opens first: it carries the secret in its fragment.
  std::string start_url() const;
  // The server's own origin, "http://127.0.0.1:PORT".
  std::string origin() const;

 private:
  bool host_allowed(std::string_view host) const;

  int port_;
  std::string secret_;
};

// A fresh secret for one run: 256 bits from the system's random source, as 64 hex digits.
Result<std::string> fresh_page_secret();

// Compares two texts in a time that depends only on their lengths.
bool same_secret(std::string_view a, std::string_view b);

}  // namespace kovra::shell
