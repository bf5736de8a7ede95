/*
 * Checks service_request, the one call that reaches the account service. It covers what it sends,
 * how it takes the session token from the reply's cookies, how failures become the user's message,
 * and how redirects, dropped connections and a system proxy are handled. Each test scripts replies
 * on the fixture's fake service, calls service_request, then reads back the recorded requests.
 */
#include "account/service_request.h"

#include <gtest/gtest.h>

#include "account/account_fixture.h"
#include "base/text.h"

namespace kovra::account {
namespace {

using testing::FakeReply;
using Cut = FakeReply::Cut;

// Both are 64 hexadecimal digits, the form the cookie check accepts. kOtherToken uses upper-case
// digits and differs from kToken, so a test can tell which cookie was taken.
const std::string kToken(64, 'a');
const std::string kOtherToken = std::string(32, 'B') + std::string(32, '7');

class ServiceRequestTest : public testing::AccountTest {};

// The calls are a POST with body and token, a POST with neither, and a GET handed a body. The
// third argument picks POST, and only a token adds the Cookie header.
TEST_F(ServiceRequestTest, SendsWhatTheServiceExpects) {
  service_.script("POST", "/api/echo", {FakeReply::json(200, {{"ok", true}})});
  service_.script("GET", "/api/echo", {FakeReply::json(200, {{"ok", true}})});
  Json body = Json::object();
  body["zeta"] = "最后";
  body["alpha"] = 1;
  ASSERT_TRUE(service_request("/api/echo", body, true, kToken));
  ASSERT_TRUE(service_request("/api/echo", std::nullopt, true, std::nullopt));
  ASSERT_TRUE(service_request("/api/echo", body, false, std::nullopt));

  auto sent = service_.requests();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(sent[0].target, "/api/echo");
  EXPECT_EQ(sent[0].body, R"({"zeta":"最后","alpha":1})");  // the caller's key order
  EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
  EXPECT_EQ(sent[0].header("User-Agent"), "Kovra-App/2.3");
  EXPECT_EQ(sent[0].header("Cookie"), "kovra_session=" + kToken);
  EXPECT_EQ(sent[1].body, "{}");  // a POST always carries at least an empty object
  EXPECT_FALSE(sent[1].header("Cookie"));
  EXPECT_EQ(sent[2].method, "GET");  // a GET never carries the body it was given
  EXPECT_EQ(sent[2].body, "");
  EXPECT_FALSE(sent[2].header("Content-Length").value_or("0") != "0");
}

// The value must be exactly 64 hexadecimal digits straight after "kovra_session=", and anything
// after a semicolon is ignored. The first cookie that passes wins, and one holding a non-ASCII
// byte is skipped rather than ending the search.
TEST_F(ServiceRequestTest, TakesTheNewTokenOnlyFromAValidSignInCookie) {
  struct Case {
    const char* what;
    std::vector<std::string> cookies;
    std::optional<std::string> token;
  };
  // One digit short, so the first cookie of the first case is refused and the second one taken.
  const std::string digits63(63, 'c');
  const Case cases[] = {
      {"63 digits, then 64", {"kovra_session=" + digits63, "kovra_session=" + kToken}, kToken},
      {"attributes after the value", {"kovra_session=" + kToken + "; Path=/; HttpOnly"}, kToken},
      {"upper-case digits", {"kovra_session=" + kOtherToken}, kOtherToken},
      {"a space after the equals sign", {"kovra_session= " + kToken}, std::nullopt},
      {"65 digits", {"kovra_session=" + kToken + "a"}, std::nullopt},
      {"not hexadecimal", {"kovra_session=" + std::string(63, 'a') + "g"}, std::nullopt},
      {"another cookie's name",
       {"xkovra_session=" + kToken, "kovra_sessionx=" + kToken},
       std::nullopt},
      {"a value with a byte outside ASCII, then a good one",
       {"kovra_session=" + kToken + "; x=\xC3\xA9", "kovra_session=" + kOtherToken},
       kOtherToken},
      {"first of two good ones",
       {"kovra_session=" + kOtherToken, "kovra_session=" + kToken},
       kOtherToken},
      {"none at all", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    FakeReply reply = FakeReply::json(200, {{"ok", true}});
    // An unrelated cookie always comes first, so the name has to be matched rather than the first
    // cookie read.
    reply.set_cookie("theme=dark");
    for (const std::string& cookie : c.cookies) reply.set_cookie(cookie);
    service_.script("POST", "/api/auth/login", {reply});
    auto result = service_request("/api/auth/login", std::nullopt, true, std::nullopt);
    ASSERT_TRUE(result) << c.what;
    EXPECT_EQ(result->token, c.token) << c.what;
  }

  // A sign-in cookie on a failed reply is not reported: the failure is.
  service_.script(
      "POST", "/api/auth/login",
      {FakeReply::json(403, {{"error", "账号已停用"}}).set_cookie("kovra_session=" + kToken)});
  // A refused reply gives its error text even though it carries a valid session cookie.
  auto refused = service_request("/api/auth/login", std::nullopt, true, std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "账号已停用");
}

// A 401 means an expired sign-in on every path but login, whatever its body. Elsewhere a string
// "error" field is shown, and otherwise the generic status message. A 2xx with a non-JSON or empty
// body succeeds with a null body.
TEST_F(ServiceRequestTest, TurnsFailedRepliesIntoTheUsersMessage) {
  struct Case {
    const char* method;
    const char* path;
    FakeReply reply;
    std::string message;  // empty: success with a null reply
  };
  const Case cases[] = {
      {"GET", "/api/auth/me", FakeReply::json(401, {{"error", "会话无效"}}),
       "登录已过期，请重新登录"},
      {"POST", "/api/relay/keys", FakeReply::text(401, "no"), "登录已过期，请重新登录"},
      {"POST", "/api/auth/login", FakeReply::json(401, {{"error", "会话无效"}}), "会话无效"},
      {"POST", "/api/auth/login", FakeReply::text(401, "<html>"), "请求失败（HTTP 401）"},
      {"GET", "/api/auth/captcha", FakeReply::text(500, "<html>oops</html>", "text/html"),
       "请求失败（HTTP 500）"},
      {"GET", "/api/auth/captcha", FakeReply::json(429, {{"error", 7}}), "请求失败（HTTP 429）"},
      {"GET", "/api/auth/captcha", FakeReply::json(400, {{"error", "太频繁了"}}), "太频繁了"},
      {"GET", "/api/auth/captcha", FakeReply::text(200, "not json"), ""},
      {"GET", "/api/auth/captcha", FakeReply::text(204, ""), ""},
  };
  for (const Case& c : cases) {
    service_.script(c.method, c.path, {c.reply});
    auto result = service_request(c.path, std::nullopt, std::string(c.method) == "POST", kToken);
    if (c.message.empty()) {
      ASSERT_TRUE(result) << c.path << " " << c.reply.status;
      EXPECT_TRUE(result->body.is_null());
    } else {
      ASSERT_FALSE(result) << c.path << " " << c.reply.status;
      EXPECT_EQ(result.error(), c.message);
    }
  }
}

// A relative Location is followed, and the follow-up carries the same cookie. An absolute one
// naming another origin is not followed, so the 302 is reported and that server gets nothing.
TEST_F(ServiceRequestTest, FollowsARedirectOnlyWithinTheService) {
  testing::FakeMakerService elsewhere;
  FakeReply inside = FakeReply::text(302, "");
  inside.headers.emplace_back("Location", "/api/auth/me2");
  service_.script("GET", "/api/auth/me", {inside});
  service_.script("GET", "/api/auth/me2", {FakeReply::json(200, {{"email", "a@b.co"}})});
  auto followed = service_request("/api/auth/me", std::nullopt, false, kToken);
  ASSERT_TRUE(followed) << followed.error();
  EXPECT_EQ(followed->body, Json({{"email", "a@b.co"}}));
  ASSERT_EQ(service_.requests_to("/api/auth/me2").size(), 1u);
  EXPECT_EQ(service_.requests_to("/api/auth/me2")[0].header("Cookie"), "kovra_session=" + kToken);

  FakeReply outside = FakeReply::text(302, "");
  outside.headers.emplace_back("Location", elsewhere.origin() + "/api/auth/me");
  service_.script("GET", "/api/auth/me", {outside});
  auto result = service_request("/api/auth/me", std::nullopt, false, kToken);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "请求失败（HTTP 302）");
  EXPECT_TRUE(elsewhere.requests().empty());
}

// Dropped before any head arrives, the request fails with the unreachable message, which names the
// host of the service address.
TEST_F(ServiceRequestTest, ALostConnectionNamesTheServiceHost) {
  const std::string unreachable = std::string("连不上 127.0.0.1，请检查网络");
  service_.script("GET", "/api/auth/captcha", {FakeReply::json(200, {}).cut_at(Cut::before_head)});
  auto dropped = service_request("/api/auth/captcha", std::nullopt, false, std::nullopt);
  ASSERT_FALSE(dropped);
  EXPECT_EQ(dropped.error(), unreachable);

  // The head arrived and the body did not: the status and the cookie stand, the body is null.
  for (Cut cut : {Cut::after_head, Cut::mid_body}) {
    // With the head in, the 200 status and the cookie's token still count, while the lost body
    // reads as null.
    service_.script("POST", "/api/auth/login",
                    {FakeReply::json(200, {{"user", {{"email", "a@b.co"}}}})
                         .set_cookie("kovra_session=" + kToken)
                         .cut_at(cut)});
    auto cut_off = service_request("/api/auth/login", std::nullopt, true, std::nullopt);
    ASSERT_TRUE(cut_off);
    EXPECT_TRUE(cut_off->body.is_null());
    EXPECT_EQ(cut_off->token, kToken);
  }

  // Nobody listening at all.
  int closed_port = 0;
  {
    // The port comes from a fake service destroyed when this block ends, so nothing listens there
    // and the connection is refused.
    testing::FakeMakerService gone;
    closed_port = gone.port();
  }
  testing::ScopedServiceAddress nowhere(fmt("http://127.0.0.1:{}", std::to_string(closed_port)));
  auto refused = service_request("/api/auth/captcha", std::nullopt, false, std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "连不上 127.0.0.1，请检查网络");
}

// The proxy settings file under the test home is read per request. When enabled, the request goes
// to the proxy with the full service URL as target, and the service sees nothing. When disabled,
// it goes straight to the service, and the proxy's count stays at one.
TEST_F(ServiceRequestTest, GoesThroughTheSystemProxyWhenItIsOn) {
  testing::FakeMakerService proxy;
  proxy.script("GET", "http://127.0.0.1:" + std::to_string(service_.port()) + "/api/auth/captcha",
               {FakeReply::json(200, {{"captchaId", "via-proxy"}})});
  testing::write_file(
      home_ / ".platform" / "proxy-settings",
      "ProxyEnable=1\nProxyServer=127.0.0.1:" + std::to_string(proxy.port()) + "\n");
  auto result = service_request("/api/auth/captcha", std::nullopt, false, std::nullopt);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->body["captchaId"], "via-proxy");
  EXPECT_TRUE(service_.requests().empty());

  testing::write_file(
      home_ / ".platform" / "proxy-settings",
      "ProxyEnable=0\nProxyServer=127.0.0.1:" + std::to_string(proxy.port()) + "\n");
  ASSERT_TRUE(service_request("/api/auth/captcha", std::nullopt, false, std::nullopt));
  EXPECT_EQ(service_.requests().size(), 1u);
  EXPECT_EQ(proxy.requests().size(), 1u);
}

}  // namespace
}  // namespace kovra::account
