#include "main/page_guard.h"

#include "platform/random.h"

namespace kovra::shell {

PageGuard::PageGuard(int port, std::string secret) : port_(port), secret_(std::move(secret)) {}

std::string PageGuard::origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::string PageGuard::start_url() const {
  return origin() + "/" + std::string(kStartFragment) + secret_;
}

bool PageGuard::host_allowed(std::string_view host) const {
  const std::string port = ":" + std::to_string(port_);
  return host == "127.0.0.1" + port || host == "localhost" + port;
}

PageVerdict PageGuard::judge(const PageRequest& request) const {
  if (secret_.empty()) return PageVerdict::refuse;
  // A rebinding name resolves to 127.0.0.1 but still sends its own name as the Host.
  if (!request.host || !host_allowed(*request.host)) return PageVerdict::refuse;
  // A browser names the page that sent a request; only the page of this very origin may.
  if (request.origin && *request.origin != "http://" + std::string(*request.host)) {
    return PageVerdict::refuse;
  }
  if (request.key && same_secret(*request.key, secret_)) return PageVerdict::allow;
  // The event stream tells what the program does, and the kept choices are the user's: neither
  // is a file of the page.
  if (request.method == "GET" && request.path != "/events" && request.path != "/.kovra/choices") {
    return PageVerdict::public_file;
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

}  // namespace kovra::shell
