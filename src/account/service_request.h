// Every exchange of the account with the maker's service: one HTTPS request to the service base
// URL, the sign-in cookie both ways, and a Chinese message for every failed reply.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "account/session_token.h"
#include "base/json.h"
#include "base/result.h"

namespace kovra::account {

inline constexpr std::string_view kUserAgent = "Kovra-App/2.3";
// The service's answer to a call whose sign-in has run out; callers recognise it by "过期".
inline constexpr const char* kSessionExpired = "登录已过期，请重新登录";

struct ServiceReply {
  Json body;                         // the reply's JSON; null when the body is not JSON
  std::optional<std::string> token;  // a new sign-in token set by the reply
  // Whether the whole body arrived and is JSON: a portal's login page or a body cut off on
  // the way says nothing about the account.
  bool json = false;
};

// "连不上 {service host}，请检查网络": the answer when the service cannot be reached.
std::string service_unreachable_message();

// A failed exchange: the text the page shows, and the status of the service's reply (0 when
// no reply came).
struct ServiceFailure {
  std::string message;
  long status = 0;
};

// Sends one request to the service: GET without a body, or POST with the body (keys in the
// order built, "{}" when none is given); with a token, the sign-in cookie. Errors are the texts
// the page shows.
Result<ServiceReply> service_request(std::string_view path, const std::optional<Json>& body,
                                     bool post, const std::optional<std::string>& token);

// The same request for a caller that weighs a failure by the reply's status too.
tl::expected<ServiceReply, ServiceFailure> service_exchange(
    std::string_view path, const std::optional<Json>& body, bool post,
    const std::optional<std::string>& token);

}  // namespace kovra::account
