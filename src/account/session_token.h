// The service's sign-in cookie: recognising the token in a reply's set-cookie values, and
// which texts may travel in a header at all.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kovra::account {

// The service's sign-in cookie.
inline constexpr std::string_view kSessionCookie = "kovra_session";

// The new sign-in token among a reply's set-cookie values: the first `kovra_session` value that
// is exactly 64 hexadecimal digits.
std::optional<std::string> session_token_from(const std::vector<std::string>& set_cookie_values);

// Whether the text is a sign-in token: 64 ASCII hexadecimal digits.
bool is_session_token(std::string_view text);

// Header values that a reply may carry: tab and visible ASCII with the space.
bool is_plain_header_text(std::string_view value);

}  // namespace kovra::account
