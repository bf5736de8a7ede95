#include "net/http_client.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <tuple>

#include "support/fake_http.h"
#include "support/fake_service.h"
#include "support/test_support.h"

namespace kovra::net {
namespace {

using namespace std::chrono_literals;

class HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& s = fake_.server();
    s.Get("/cookies", [](const httplib::Request& req, httplib::Response& res) {
      res.set_header("Set-Cookie", "a=1");
      res.set_header("Set-Cookie", "b=2; Path=/");
      res.set_content(req.get_header_value("User-Agent") + "|" + req.get_header_value("Cookie"),
                      "text/plain");
    });
    s.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
      res.status = 201;
      res.set_content(req.body + "|" + req.get_header_value("Content-Type"), "text/plain");
    });
    s.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
      std::this_thread::sleep_for(2s);
      res.set_content("late", "text/plain");
    });
    s.Get("/zeros", [](const httplib::Request& req, httplib::Response& res) {
      testing::answer_gzip_bomb(res, std::stoull(req.get_param_value("mib")) * kMiB);
    });
    s.Get("/ten", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("0123456789", "application/octet-stream");
    });
    fake_.start();
  }
  static constexpr std::size_t kMiB = 1024 * 1024;
  testing::FakeHttpServer fake_;
};

TEST_F(HttpClientTest, KeepsEveryHeaderValueAndSendsWhatItIsGiven) {
  HttpRequest request;
  request.url = fake_.origin() + "/cookies";
  request.user_agent = "Kovra-App/2.3";
  request.headers = {{"Cookie", "kovra_session=abc"}};
  auto response = send(request);
  ASSERT_TRUE(response) << response.error().message;
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->header_values("set-cookie"),
            (std::vector<std::string>{"a=1", "b=2; Path=/"}));
  EXPECT_EQ(response->body, "Kovra-App/2.3|kovra_session=abc");
}

TEST_F(HttpClientTest, PostsTheBodyBytesAsGiven) {
  HttpRequest request;
  request.method = "POST";
  request.url = fake_.origin() + "/echo";
  request.body = R"({"b":1,"a":"中"})";
  request.headers = {{"Content-Type", "application/json"}};
  auto response = send(request);
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 201);
  EXPECT_EQ(response->body, R"({"b":1,"a":"中"}|application/json)");
}

TEST_F(HttpClientTest, RedirectsAreFollowedOnlyWithinTheOrigin) {
  testing::FakeMakerService elsewhere;
  testing::FakeHttpServer server;
  auto& s = server.server();
  s.Get("/moved",
        [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/method"); });
  s.Get("/to-other", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(elsewhere.origin() + "/method");
  });
  s.Get("/to-other-host", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("http://localhost:" + std::to_string(server.port()) + "/method");
  });
  s.Get("/loop",
        [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop"); });
  s.Post("/see-other",
         [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/method", 303); });
  s.Post("/temporary",
         [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/method", 307); });
  auto method = [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(req.method + "|" + req.body + "|" + req.get_header_value("Authorization"),
                    "text/plain");
  };
  s.Get("/method", method);
  s.Post("/method", method);
  server.start();
  const std::string here = server.origin();
  struct Case {
    std::string method;
    std::string path;
    long status;
    std::string body;  // of the final reply
  };
  const std::vector<Case> cases = {
      {"GET", "/moved", 200, "GET||Bearer k"},      {"GET", "/to-other", 302, ""},
      {"GET", "/to-other-host", 302, ""},           {"GET", "/loop", 302, ""},
      {"POST", "/see-other", 200, "GET||Bearer k"}, {"POST", "/temporary", 200, "POST|{}|Bearer k"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    HttpRequest request;
    request.method = c.method;
    request.url = here + c.path;
    request.headers = {{"Authorization", "Bearer k"}};
    if (c.method == "POST") request.body = "{}";
    auto response = send(request);
    ASSERT_TRUE(response) << response.error().message;
    EXPECT_EQ(response->status, c.status);
    EXPECT_EQ(response->body, c.body);
  }
  EXPECT_TRUE(elsewhere.requests().empty());

  const std::vector<std::tuple<std::string, std::string, bool>> rules = {
      {"https://a.example/x", "https://a.example/y", true},
      {"https://a.example/x", "https://A.EXAMPLE:443/y", true},
      {"http://a.example/x", "https://a.example/y", true},
      {"http://a.example:8080/x", "https://a.example/y", true},
      {"https://a.example/x", "http://a.example/y", false},
      {"https://a.example/x", "https://a.example:8443/y", false},
      {"https://a.example/x", "https://b.example/y", false},
      {"https://a.example/x", "https://a.example.evil/y", false},
      {"https://a.example/x", "ftp://a.example/y", false},
  };
  for (const auto& [from, to, allowed] : rules) {
    EXPECT_EQ(redirect_allowed(from, to), allowed) << from << " -> " << to;
  }
}

TEST_F(HttpClientTest, AHeaderWithALineBreakOrNulIsNeverSent) {
  std::atomic<int> hits{0};
  testing::FakeHttpServer server;
  server.server().Get("/count", [&](const httplib::Request&, httplib::Response&) { ++hits; });
  server.start();
  const std::vector<std::pair<std::string, std::string>> bad = {
      {"Authorization", "Bearer sk-1\r\nX-Injected: yes"},
      {"Authorization", "Bearer sk-1\nX: y"},
      {"Authorization", "Bearer sk-1\rX: y"},
      {"Authorization", std::string("Bearer sk-1\0X", 13)},
      {"X-Name\r\nX-Injected", "yes"},
  };
  for (const auto& header : bad) {
    SCOPED_TRACE(header.second);
    HttpRequest request;
    request.url = server.origin() + "/count";
    request.headers = {header};
    auto result = send(request);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, HttpFailure::unsendable);
  }
  HttpRequest agent;
  agent.url = server.origin() + "/count";
  agent.user_agent = "Kovra\r\nX: y";
  EXPECT_EQ(send(agent).error().kind, HttpFailure::unsendable);
  EXPECT_EQ(hits, 0);
}

TEST_F(HttpClientTest, DirectRequestsIgnoreProxyVariables) {
  testing::ScopedEnv trap("http_proxy", "http://127.0.0.1:9");
  testing::ScopedEnv trap_upper("HTTP_PROXY", "http://127.0.0.1:9");
  testing::ScopedEnv all("ALL_PROXY", "http://127.0.0.1:9");
  HttpRequest request;
  request.url = fake_.origin() + "/cookies";
  auto response = send(request);
  ASSERT_TRUE(response) << response.error().message;
  EXPECT_EQ(response->status, 200);
}

TEST_F(HttpClientTest, FailuresAreClassified) {
  HttpRequest slow;
  slow.url = fake_.origin() + "/slow";
  slow.timeout = 300ms;
  auto timed_out = send(slow);
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(timed_out.error().kind, HttpFailure::timeout);

  HttpRequest refused;
  refused.url = "http://127.0.0.1:1/";
  auto no_connection = send(refused);
  ASSERT_FALSE(no_connection);
  EXPECT_EQ(no_connection.error().kind, HttpFailure::connect);

  HttpRequest bad_proxy;
  bad_proxy.url = fake_.origin() + "/cookies";
  bad_proxy.proxy_mode = ProxyMode::explicit_;
  bad_proxy.proxy = "not a proxy";
  auto refused_proxy = send(bad_proxy);
  ASSERT_FALSE(refused_proxy);
  EXPECT_EQ(refused_proxy.error().kind, HttpFailure::bad_request);
}

TEST_F(HttpClientTest, ABodyIsReadOnlyUpToItsLimitCountedAfterDecoding) {
  struct Case {
    std::string path;
    std::size_t max_body;
    std::size_t body;  // the whole body's size when it fits, else 0
  };
  const std::vector<Case> cases = {
      {"/ten", 10, 10},
      {"/ten", 9, 0},
      {"/zeros?mib=2", 2 * kMiB, 2 * kMiB},
      {"/zeros?mib=2", 2 * kMiB - 1, 0},
      // 2 MiB on the wire that would inflate to 2 GiB, read with the default limit.
      {"/zeros?mib=2048", kDefaultMaxBody, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " with " + std::to_string(c.max_body));
    HttpRequest request;
    request.url = fake_.origin() + c.path;
    request.max_body = c.max_body;
    auto response = send(request);
    if (c.body > 0) {
      ASSERT_TRUE(response) << response.error().message;
      EXPECT_EQ(response->body.size(), c.body);
      continue;
    }
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().kind, HttpFailure::too_large);
    EXPECT_NE(response.error().message.find(std::to_string(c.max_body)), std::string::npos);
    // The head stands; what came of the body stays within the limit.
    ASSERT_TRUE(response.error().head);
    EXPECT_EQ(response.error().head->status, 200);
    EXPECT_LE(response.error().head->body.size(), c.max_body);
  }
}

TEST(ProxyTextTest, AcceptsOnlyUsableProxyAddresses) {
  for (const char* good :
       {"http://127.0.0.1:7890", "socks5h://user:pw@proxy:1080", "HTTPS://p", "http://[::1]:7890",
        "socks5://[::1]", "http://p:65535/", "http://p:00080"}) {
    EXPECT_TRUE(valid_proxy_text(good)) << good;
  }
  for (const char* bad :
       {"127.0.0.1:7890", "ftp://p:1", "http://", "http://:80", "http://a b", "http://p:99999",
        "http://p:abc", "http://p:", "http://p:0", "http://p:1:2", "http://[::1", "http://[::1]x",
        "http://[]:80", "http://[p]:80", "http://a[b]"}) {
    EXPECT_FALSE(valid_proxy_text(bad)) << bad;
  }
}

TEST(ProxyTextTest, ShownAddressesCarryNoCredentials) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"http://user:secret@127.0.0.1:7890", "http://127.0.0.1:7890"},
      {"socks5h://user@proxy:1080", "socks5h://proxy:1080"},
      {"http://us@er:p@ss/w@rd@proxy:8080", "http://proxy:8080"},
      {"user:secret@proxy:3128", "proxy:3128"},
      {"http://127.0.0.1:7890", "http://127.0.0.1:7890"},
      {"", ""},
  };
  for (const auto& [given, shown] : cases) {
    EXPECT_EQ(proxy_for_display(given), shown) << given;
  }
}

}  // namespace
}  // namespace kovra::net

namespace kovra::net {
namespace {

TEST(HttpClientCutTest, AReplyCutAfterItsHeadKeepsTheHead) {
  testing::FakeMakerService fake;
  using Cut = testing::FakeReply::Cut;
  HttpRequest request;
  request.url = fake.origin() + "/cut";
  for (Cut cut : {Cut::after_head, Cut::mid_body}) {
    fake.script("GET", "/cut",
                {testing::FakeReply::json(201, {{"long", std::string(2000, 'x')}})
                     .set_cookie("a=1")
                     .set_cookie("b=2")
                     .cut_at(cut)});
    auto result = send(request);
    ASSERT_FALSE(result);
    ASSERT_TRUE(result.error().head);
    EXPECT_EQ(result.error().head->status, 201);
    EXPECT_EQ(result.error().head->header_values("set-cookie"),
              (std::vector<std::string>{"a=1", "b=2"}));
  }
  fake.script("GET", "/cut", {testing::FakeReply::json(200, {}).cut_at(Cut::before_head)});
  auto nothing = send(request);
  ASSERT_FALSE(nothing);
  EXPECT_EQ(nothing.error().kind, HttpFailure::connect);
  EXPECT_FALSE(nothing.error().head);
}

TEST(HttpClientTlsTest, RevocationIsCheckedBestEffortOnWindowsAndNeverSwitchedOff) {
  const long bits = tls_option_bits();
  // A revoked certificate is refused on every system.
  EXPECT_EQ(bits & CURLSSLOPT_NO_REVOKE, 0);
#ifdef _WIN32
  // Schannel's strict check would fail every request where the revocation servers cannot be
  // reached.
  EXPECT_NE(bits & CURLSSLOPT_REVOKE_BEST_EFFORT, 0);
#endif
  // The library built here takes the options (an unknown or unsupported one is refused).
  CURL* curl = curl_easy_init();
  ASSERT_NE(curl, nullptr);
  EXPECT_EQ(curl_easy_setopt(curl, CURLOPT_SSL_OPTIONS, bits), CURLE_OK);
  curl_easy_cleanup(curl);
}

}  // namespace
}  // namespace kovra::net
