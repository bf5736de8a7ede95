// The one HTTP client of the program. Every request names its proxy explicitly, so that the
// process environment never decides a route behind the caller's back.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"

namespace kovra::net {

enum class ProxyMode {
  none,       // direct, whatever the environment says
  explicit_,  // `proxy` for every scheme
};

// The most of a reply body, after any decoding, that a request reads unless it says otherwise.
// Generous for every reply the program reads (a model list, an AI answer, a status page).
inline constexpr std::size_t kDefaultMaxBody = 4 * 1024 * 1024;
// For answers of a few lines: an address lookup, a package's version tags.
inline constexpr std::size_t kSmallReplyMaxBody = 64 * 1024;

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;
  std::chrono::milliseconds timeout{30000};  // for the whole exchange
  std::optional<std::chrono::milliseconds> connect_timeout;
  std::string user_agent;
  ProxyMode proxy_mode = ProxyMode::none;
  std::string proxy;          // with ProxyMode::explicit_: "http://host:port", "socks5h://..."
  std::string local_address;  // bind the connection to this local address ("0.0.0.0": IPv4)
  // A reply whose body, once decoded, grows past this many bytes is cut off there and fails
  // as `too_large`: a small compressed answer can inflate to gigabytes.
  std::size_t max_body = kDefaultMaxBody;
};

struct HttpResponse {
  long status = 0;
  // Every header of the final reply, in the order received (names as sent).
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // All values of a header, compared without regard to case.
  std::vector<std::string> header_values(std::string_view name) const;
};

enum class HttpFailure {
  bad_request,  // the request could not be built (bad URL, bad proxy text)
  unsendable,   // a header (or the user agent) holds CR, LF or NUL: nothing was sent
  connect,      // no connection, name resolution, proxy or TLS failure
  timeout,      // the time limit passed
  too_large,    // the body grew past the request's `max_body`
  other,
};

struct HttpError {
  HttpFailure kind = HttpFailure::other;
  std::string message;  // the client's own text
  // The status and headers of the reply when its whole head had arrived before the failure
  // (a body cut off or too slow); `body` then holds whatever part of it came.
  std::optional<HttpResponse> head;

  HttpError(HttpFailure kind = HttpFailure::other, std::string message = {},
            std::optional<HttpResponse> head = std::nullopt)
      : kind(kind), message(std::move(message)), head(std::move(head)) {}
};

using HttpResult = tl::expected<HttpResponse, HttpError>;

// The TLS options (CURLOPT_SSL_OPTIONS) every request is sent with.
long tls_option_bits();

// Sends one request and waits for the whole reply.
//
// A redirect is followed (at most 10 in a row) only to the same scheme, host and port, or from
// http to https on the same host, so that the request's headers (a key, a sign-in cookie) never
// reach another address; any other redirect is answered as it came, with its 3xx status. A
// 303, or a 301/302 to a POST, goes on as a GET without the body. The time-out covers all hops.
HttpResult send(const HttpRequest& request);

// Whether send() follows a redirect from `from` to `to` (both absolute URLs).
bool redirect_allowed(const std::string& from, const std::string& to);

// Whether the text is a proxy address the client can use ("http", "https", "socks5",
// "socks5h" with a host).
bool valid_proxy_text(std::string_view proxy);

// The proxy address as it may be shown, logged or sent anywhere: a user name and password in
// front of the host are dropped ("http://user:secret@host:8080" gives "http://host:8080").
// Everything up to the last '@' goes, so that a password holding '/' or '@' never shows.
std::string proxy_for_display(std::string_view proxy);

}  // namespace kovra::net
