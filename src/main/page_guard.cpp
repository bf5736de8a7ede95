#include "main/page_guard.h"

#include "platform/random.h"

namespace kovra::shell {

namespace {

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

PageGuard::PageGuard(int port, std::string secret) : port_(port), secret_(std::move(secret)) {}

std::string PageGuard::origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::string PageGuard::start_url() const {
  return origin() + "/?" + std::string(kStartParameter) + "=" + secret_;
}

std::string PageGuard::admit_cookie() const {
  return std::string(kCookieName) + "=" + secret_ + "; Path=/; HttpOnly; SameSite=Strict";
}

bool PageGuard::host_allowed(std::string_view host) const {
  const std::string port = ":" + std::to_string(port_);
  return host == "127.0.0.1" + port || host == "localhost" + port;
}

bool PageGuard::carries_secret(std::string_view cookie_header) const {
  const auto value = cookie_value(cookie_header, kCookieName);
  return value && same_secret(*value, secret_);
}

PageVerdict PageGuard::judge(const PageRequest& request) const {
  if (secret_.empty()) return PageVerdict::refuse;
  // A rebinding name resolves to 127.0.0.1 but still sends its own name as the Host.
  if (!request.host || !host_allowed(*request.host)) return PageVerdict::refuse;
  // A browser names the page that sent a request; only the page of this very origin may.
  if (request.origin && *request.origin != "http://" + std::string(*request.host)) {
    return PageVerdict::refuse;
  }
  if (request.cookie && carries_secret(*request.cookie)) return PageVerdict::allow;
  if (request.method == "GET" && request.path == "/" && request.start_key &&
      same_secret(*request.start_key, secret_)) {
    return PageVerdict::admit;
  }
  return PageVerdict::refuse;
}

Result<std::string> fresh_page_secret() {
  const std::string bytes = TRY(platform::random_bytes(32));
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    text += kHex[byte >> 4];
    text += kHex[byte & 0x0f];
  }
  return text;
}

bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return difference == 0;
}

std::optional<std::string_view> cookie_value(std::string_view header, std::string_view name) {
  while (!header.empty()) {
    const std::size_t end = header.find(';');
    const std::string_view pair = trim_blanks(header.substr(0, end));
    const std::size_t equals = pair.find('=');
    if (equals != std::string_view::npos && trim_blanks(pair.substr(0, equals)) == name) {
      return trim_blanks(pair.substr(equals + 1));
    }
    if (end == std::string_view::npos) break;
    header.remove_prefix(end + 1);
  }
  return std::nullopt;
}

}  // namespace kovra::shell
