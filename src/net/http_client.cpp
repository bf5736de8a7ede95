/*
 * Sends one HTTP request through libcurl and follows redirects itself, so that each hop can be
 * judged. send() checks header text and any explicit proxy, builds the header list, then calls
 * perform() once per hop with what is left of one overall deadline. perform() sets up a fresh easy
 * handle, routes through the caller's proxy or through none, and collects headers and a
 * size-capped body into an Exchange via on_header and on_body. A redirect is followed only to the
 * same host, with the same scheme and port or from http to https, at most ten times.
 */
#include "net/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <mutex>
#include <optional>

#include "base/text.h"

namespace kovra::net {

namespace {

void global_init_once() {
  static std::once_flag once;
  // curl_global_init is not thread-safe, so call_once keeps concurrent first calls to send() from
  // running it twice.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// One Exchange is shared by both callbacks of a single hop.
struct Exchange {
  HttpResponse response;
  bool head_complete = false;  // the blank line after the final reply's headers came
  std::size_t max_body = kDefaultMaxBody;
  bool too_large = false;  // the body passed `max_body` and the transfer was stopped
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  const std::size_t bytes = size * count;
  // max_body - body.size() never wraps, because the body never grows past max_body. For example,
  // with max 100, a body of 90 and a 20-byte chunk, 20 > 10, so too_large is set and the transfer
  // stops.
  std::string& body = exchange->response.body;
  // Counted after decoding, so a compressed reply is judged by what it inflates to; answering
  // fewer bytes than given stops the transfer at once.
  if (bytes > exchange->max_body - body.size()) {
    exchange->too_large = true;
    return 0;
  }
  body.append(data, bytes);
  return bytes;
}

// libcurl calls this once per header line, including the status line and the closing blank line,
// with CRLF still attached.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  std::string_view line(data, size * count);
  // A status line starts the headers of a new reply (after a redirect or a 100 Continue).
  if (starts_with(line, "HTTP/")) {
    // Clearing the headers here leaves only the last reply's headers in the response.
    exchange->response.headers.clear();
    exchange->head_complete = false;
    return size * count;
  }
  if (trim_ascii(line).empty()) {
    // A completed head lets send() keep the status and headers when the body later fails.
    exchange->head_complete = true;
    return size * count;
  }
  // A line without a colon is dropped.
  auto colon = line.find(':');
  if (colon != std::string_view::npos) {
    std::string_view name = trim_ascii(line.substr(0, colon));
    std::string_view value = line.substr(colon + 1);
    // For example, "Server:  x \r\n" gives the name "Server" and the value "x".
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
      value.remove_prefix(1);
    }
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ' ||
                              value.back() == '\t')) {
      value.remove_suffix(1);
    }
    // Repeated names are all kept, in arrival order; header_values relies on that.
    exchange->response.headers.emplace_back(std::string(name), std::string(value));
  }
  return size * count;
}

std::string ascii_lower(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

// Any code not listed is other. A body that was too large is classified in send() before this is
// consulted.
HttpFailure classify(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return HttpFailure::timeout;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_BAD_FUNCTION_ARGUMENT:
      return HttpFailure::bad_request;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PROXY:
      return HttpFailure::connect;
    default:
      return HttpFailure::other;
  }
}

}  // namespace

// Matches names ignoring ASCII case and answers every value in arrival order, or an empty list
// when none match.
std::vector<std::string> HttpResponse::header_values(std::string_view name) const {
  std::vector<std::string> values;
  for (const auto& [key, value] : headers) {
    if (equal_ignoring_ascii_case(key, name)) values.push_back(value);
  }
  return values;
}

bool valid_proxy_text(std::string_view proxy) {
  const auto scheme_end = proxy.find("://");
  if (scheme_end == std::string_view::npos) return false;
  const std::string scheme = ascii_lower(proxy.substr(0, scheme_end));
  if (scheme != "http" && scheme != "https" && scheme != "socks5" && scheme != "socks5h") {
    return false;
  }
  std::string_view rest = proxy.substr(scheme_end + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  // rfind lets an '@' inside the password stay part of the user info.
  if (auto at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
  // Control characters, spaces and backslashes anywhere in the host and port part reject the text.
  for (char c : rest) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == '\\') return false;
  }
  // The host: a name or an IPv4 address, or an IPv6 address in brackets.
  std::string_view host, port;
  bool has_port = false;
  if (starts_with(rest, "[")) {
    const auto close = rest.find(']');
    if (close == std::string_view::npos) return false;
    host = rest.substr(1, close - 1);
    const std::string_view after = rest.substr(close + 1);
    if (!after.empty() && after.front() != ':') return false;
    has_port = !after.empty();
    if (has_port) port = after.substr(1);
    // A bracketed host may hold only hex digits, colons and dots.
    if (host.find_first_not_of("0123456789abcdefABCDEF:.") != std::string_view::npos) return false;
  } else {
    const auto colon = rest.find(':');
    host = rest.substr(0, colon);
    has_port = colon != std::string_view::npos;
    if (has_port) port = rest.substr(colon + 1);
    if (host.find_first_of("[]") != std::string_view::npos) return false;
  }
  if (host.empty()) return false;
  // The port: 1 to 65535 in decimal digits.
  if (has_port) {
    // At most five digits keeps stoi from overflowing; "0", "65536" and an empty port after ':'
    // all fail.
    if (port.empty() || port.size() > 5 ||
        port.find_first_not_of("0123456789") != std::string_view::npos) {
      return false;
    }
    const int number = std::stoi(std::string(port));
    if (number < 1 || number > 65535) return false;
  }
  return true;
}

std::string proxy_for_display(std::string_view proxy) {
  const auto scheme_end = proxy.find("://");
  const std::size_t host_start = scheme_end == std::string_view::npos ? 0 : scheme_end + 3;
  const auto at = proxy.rfind('@');
  if (at == std::string_view::npos || at < host_start) return std::string(proxy);
  return std::string(proxy.substr(0, host_start)) + std::string(proxy.substr(at + 1));
}

long tls_option_bits() {
#ifdef _WIN32
  // Schannel fails the connection whenever it cannot check whether the server's certificate was
  // revoked, and networks that cannot reach the revocation servers (behind many proxies, for
  // one) are common: an unreachable revocation server is let pass, a revoked certificate is not.
  return CURLSSLOPT_REVOKE_BEST_EFFORT;
#else
  // Other platforms add no TLS option bits.
  return 0;
#endif
}

namespace {

// CR or LF would end the header line and start another one (a header of the sender's choosing);
// at a NUL the text would be cut short.
bool sendable_header_text(std::string_view text) {
  // The explicit length of 3 keeps the NUL in the search set; a plain literal would end at it.
  return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

struct Origin {
  std::string scheme;
  std::string host;
  std::string port;
};

std::optional<Origin> origin_of(const std::string& url) {
  CURLU* parsed = curl_url();
  if (parsed == nullptr) return std::nullopt;
  std::optional<Origin> origin;
  if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    char* parts[3] = {nullptr, nullptr, nullptr};
    const bool ok =
        curl_url_get(parsed, CURLUPART_SCHEME, &parts[0], 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_HOST, &parts[1], 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_PORT, &parts[2], CURLU_DEFAULT_PORT) == CURLUE_OK;
    if (ok) origin = Origin{ascii_lower(parts[0]), ascii_lower(parts[1]), parts[2]};
    for (char* part : parts) curl_free(part);
  }
  curl_url_cleanup(parsed);
  return origin;
}

// One hop of an exchange.
struct Hop {
  std::string url;
  std::string method;
  const std::string* body = nullptr;
};

struct HopResult {
  CURLcode code = CURLE_OK;
  std::string error_text;
  long status = 0;
  std::string redirect_url;  // where a 3xx reply points, absolute
  Exchange exchange;
};

// Each hop gets a new easy handle, which is cleaned up before returning. The header list is only
// borrowed; send() frees it.
HopResult perform(const HttpRequest& request, const Hop& hop, curl_slist* headers,
                  std::chrono::milliseconds timeout) {
  HopResult result;
  result.exchange.max_body = request.max_body;
  CURL* curl = curl_easy_init();
  if (curl == nullptr) {
    result.code = CURLE_FAILED_INIT;
    result.error_text = "cannot start client";
    return result;
  }
  curl_easy_setopt(curl, CURLOPT_URL, hop.url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_SSL_OPTIONS, tls_option_bits());
  // NOSIGNAL keeps libcurl's timeouts from using signals, which a multithreaded program needs.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // At least 1 ms, because a zero CURLOPT_TIMEOUT_MS means no timeout at all in libcurl.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS,
                   static_cast<long>(std::max<long long>(timeout.count(), 1)));
  if (request.connect_timeout) {
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(request.connect_timeout->count()));
  }
  // Redirects are judged by send(), one hop at a time.
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  // An empty string offers every encoding libcurl supports and has it decode the body.
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
  if (!request.user_agent.empty()) {
    curl_easy_setopt(curl, CURLOPT_USERAGENT, request.user_agent.c_str());
  }
  // The route is always the caller's: an empty proxy switches off the environment's proxies.
  if (request.proxy_mode == ProxyMode::explicit_) {
    // An empty NOPROXY list lets no host bypass the given proxy; "*" below makes every host bypass
    // any proxy from the environment.
    curl_easy_setopt(curl, CURLOPT_PROXY, request.proxy.c_str());
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "");
  } else {
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  }
  if (!request.local_address.empty()) {
    // The "host!" prefix makes libcurl treat the text as an address rather than an interface name.
    curl_easy_setopt(curl, CURLOPT_INTERFACE, ("host!" + request.local_address).c_str());
    if (request.local_address == "0.0.0.0") {
      curl_easy_setopt(curl, CURLOPT_IPRESOLVE, CURL_IPRESOLVE_V4);
    }
  }
  if (hop.method == "GET") {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  } else if (hop.method == "POST") {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
  } else {
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
  }
  if (hop.body != nullptr) {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, hop.body->data());
    // Setting the size explicitly sends bodies that contain NUL bytes in full.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(hop.body->size()));
  }
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &result.exchange);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &result.exchange);
  char error_text[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);

  result.code = curl_easy_perform(curl);
  // The status is read even after a failure; it stays 0 when no reply arrived.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
  if (result.code == CURLE_OK) {
    char* location = nullptr;
    // REDIRECT_URL is the absolute address libcurl would have followed, and null when there is no
    // Location header.
    if (curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location) == CURLE_OK &&
        location != nullptr) {
      result.redirect_url = location;
    }
  } else if (result.exchange.too_large) {
    // A stop caused by on_body is reported as too large rather than with libcurl's write-error
    // text.
    result.error_text = "reply body larger than " + std::to_string(request.max_body) + " bytes";
  } else {
    result.error_text = error_text[0] != '\0' ? error_text : curl_easy_strerror(result.code);
  }
  curl_easy_cleanup(curl);
  return result;
}

// 300 and 304 are not treated as redirects.
bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

bool redirect_allowed(const std::string& from, const std::string& to) {
  const auto a = origin_of(from);
  const auto b = origin_of(to);
  if (!a || !b || a->host != b->host) return false;
  if (a->scheme == b->scheme) return a->port == b->port;
  return a->scheme == "http" && b->scheme == "https";
}

HttpResult send(const HttpRequest& request) {
  global_init_once();
  // Every header text is checked before anything goes on the network.
  if (!sendable_header_text(request.user_agent)) {
    return tl::unexpected(HttpError{HttpFailure::unsendable, "header cannot be sent"});
  }
  for (const auto& [name, value] : request.headers) {
    if (!sendable_header_text(name) || !sendable_header_text(value)) {
      return tl::unexpected(HttpError{HttpFailure::unsendable, "header cannot be sent"});
    }
  }
  if (request.proxy_mode == ProxyMode::explicit_ && !valid_proxy_text(request.proxy)) {
    return tl::unexpected(HttpError{HttpFailure::bad_request, "invalid proxy address"});
  }
  curl_slist* headers = nullptr;
  for (const auto& [name, value] : request.headers) {
    headers = curl_slist_append(headers, (name + ": " + value).c_str());
  }
  // An empty "Expect:" stops libcurl from adding its 100-continue header to requests that have a
  // body.
  if (request.body) headers = curl_slist_append(headers, "Expect:");

  using Clock = std::chrono::steady_clock;
  // One deadline covers every hop together.
  const Clock::time_point deadline = Clock::now() + request.timeout;
  Hop hop{request.url, request.method, request.body ? &*request.body : nullptr};
  HopResult result;
  for (int redirects = 0;; ++redirects) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // The first hop always runs; perform() raises a zero or negative remainder to 1 ms.
    if (redirects > 0 && left.count() <= 0) {
      curl_slist_free_all(headers);
      return tl::unexpected(HttpError{HttpFailure::timeout, "timed out while redirected"});
    }
    result = perform(request, hop, headers, left);
    // Otherwise the last reply is returned as it is, a 3xx included. With the check at redirects
    // == 10, at most ten redirects are followed and the eleventh reply is returned.
    if (result.code != CURLE_OK || !is_redirect(result.status) || result.redirect_url.empty() ||
        redirects == 10 || !redirect_allowed(hop.url, result.redirect_url)) {
      break;
    }
    hop.url = result.redirect_url;
    // 303 always becomes GET without a body (HEAD stays HEAD). 301 and 302 do so only for POST.
    // 307 and 308 keep both method and body.
    if (result.status == 303 ||
        ((result.status == 301 || result.status == 302) && hop.method == "POST")) {
      if (hop.method != "HEAD") hop.method = "GET";
      hop.body = nullptr;
    }
  }
  curl_slist_free_all(headers);
  if (result.code != CURLE_OK) {
    const HttpFailure kind =
        result.exchange.too_large ? HttpFailure::too_large : classify(result.code);
    HttpError error{kind, result.error_text, std::nullopt};
    // The head is kept only when a final reply's headers arrived whole, as when a body grows too
    // large after a 200.
    if (result.exchange.head_complete && result.status > 0) {
      result.exchange.response.status = result.status;
      error.head = std::move(result.exchange.response);
    }
    return tl::unexpected(std::move(error));
  }
  // A finished transfer succeeds whatever its status, 4xx and 5xx included.
  result.exchange.response.status = result.status;
  return std::move(result.exchange.response);
}

}  // namespace kovra::net
