/*
 * Decides which texts may travel in a header, and picks the sign-in token out of set-cookie
 * values. A value counts only if every byte is tab or visible ASCII, it starts with the cookie
 * name and "=", and its part before the first ";" is exactly 64 hexadecimal digits.
 */
#include "account/session_token.h"

#include <algorithm>

#include "base/text.h"

namespace kovra::account {

namespace {

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

bool is_plain_header_text(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b == '\t' || (b >= 0x20 && b <= 0x7E);
  });
}

bool is_session_token(std::string_view text) {
  return text.size() == 64 && std::all_of(text.begin(), text.end(), is_hex_digit);
}

std::optional<std::string> session_token_from(const std::vector<std::string>& set_cookie_values) {
  const std::string prefix = std::string(kSessionCookie) + "=";
  for (const std::string& value : set_cookie_values) {
    if (!is_plain_header_text(value) || !starts_with(value, prefix)) continue;
    std::string_view rest = std::string_view(value).substr(prefix.size());
    // Without a ';', find gives npos and substr keeps the whole rest.
    const std::string_view candidate = rest.substr(0, rest.find(';'));
    if (is_session_token(candidate)) return std::string(candidate);
  }
  return std::nullopt;
}

}  // namespace kovra::account
