#include "account/service_request.h"

#include <chrono>

#include "base/text.h"
#include "config/text_helpers.h"
#include "net/endpoints.h"
#include "net/http_client.h"
#include "net/system_proxy.h"

namespace kovra::account {

std::string service_unreachable_message() {
  return fmt("连不上 {}，请检查网络", config::url_host_name(net::endpoints().service));
}

tl::expected<ServiceReply, ServiceFailure> service_exchange(
    std::string_view path, const std::optional<Json>& body, bool post,
    const std::optional<std::string>& token) {
  auto failure = [](std::string message, long status = 0) {
    return tl::unexpected(ServiceFailure{std::move(message), status});
  };
  net::HttpRequest request;
  request.url = net::endpoints().service + std::string(path);
  request.timeout = std::chrono::seconds(25);
  request.user_agent = std::string(kUserAgent);
  // The route every ordinary program of this user takes. The client follows a redirect only
  // within the service's own origin, so the sign-in cookie never travels anywhere else.
  net::use_system_proxy(request);
  if (post) {
    request.method = "POST";
    request.body = json_compact(body.value_or(Json::object()));
    request.headers.emplace_back("Content-Type", "application/json");
  }
  // A token is only ever sent as plain header text; anything else could add headers.
  if (token && is_plain_header_text(*token) && token->find('\t') == std::string::npos) {
    request.headers.emplace_back("Cookie", fmt("{}={}", kSessionCookie, *token));
  }

  net::HttpResult sent = net::send(request);
  net::HttpResponse response;
  bool body_readable = true;
  if (sent) {
    response = std::move(*sent);
  } else if (sent.error().head) {
    // The head came but the body did not: the status and cookies stand, the body is unreadable.
    response = std::move(*sent.error().head);
    body_readable = false;
  } else if (sent.error().kind == net::HttpFailure::bad_request) {
    return failure(sent.error().message);
  } else {
    return failure(service_unreachable_message());
  }

  std::optional<std::string> new_token = session_token_from(response.header_values("set-cookie"));
  Json reply = nullptr;
  bool json = false;
  if (body_readable) {
    if (auto parsed = parse_json(response.body)) {
      reply = std::move(*parsed);
      json = true;
    }
  }
  if (response.status >= 200 && response.status <= 299) {
    return ServiceReply{std::move(reply), std::move(new_token), json};
  }
  const long status = response.status;
  if (status == 401 && path != "/api/auth/login") return failure(kSessionExpired, status);
  if (auto error = json_string_member(reply, "error")) return failure(*error, status);
  return failure(fmt("请求失败（HTTP {}）", std::to_string(status)), status);
}

Result<ServiceReply> service_request(std::string_view path, const std::optional<Json>& body,
                                     bool post, const std::optional<std::string>& token) {
  auto reply = service_exchange(path, body, post, token);
  if (!reply) return fail(std::move(reply.error().message));
  return std::move(*reply);
}

}  // namespace kovra::account
