#include "main/page_server.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <thread>

#include "main/page_guard.h"
#include "support/monitor_fakes.h"

namespace kovra::shell {
namespace {

using surface::RunMode;

TEST(PageGuard, CookieValueIsFoundAmongOthers) {
  const std::vector<std::tuple<std::string, std::optional<std::string>>> cases = {
      {"kovra_page_key=abc", "abc"},
      {"a=1; kovra_page_key=abc; b=2", "abc"},
      {"a=1;kovra_page_key= abc ", "abc"},
      {"xkovra_page_key=abc", std::nullopt},
      {"kovra_page_keyx=abc", std::nullopt},
      {"a=kovra_page_key=abc", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [header, value] : cases) {
    const auto found = cookie_value(header, PageGuard::kCookieName);
    EXPECT_EQ(found ? std::optional<std::string>(std::string(*found)) : std::nullopt, value)
        << header;
  }
}

TEST(PageGuard, FreshSecretsAre256BitsOfHexAndDiffer) {
  const auto a = fresh_page_secret();
  const auto b = fresh_page_secret();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->size(), 64u);
  EXPECT_EQ(a->find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(*a, *b);
}

TEST(PageGuard, JudgesHostOriginAndSecret) {
  const std::string secret(64, 'a');
  const PageGuard guard(4242, secret);
  const std::string good = "kovra_page_key=" + secret;
  const std::string wrong = "kovra_page_key=" + std::string(64, 'b');
  struct Case {
    const char* what;
    std::string method, path;
    std::optional<std::string> host, origin, cookie, key;
    PageVerdict verdict;
  };
  const std::vector<Case> cases = {
      {"own page",
       "POST",
       "/invoke/status",
       "127.0.0.1:4242",
       "http://127.0.0.1:4242",
       good,
       {},
       PageVerdict::allow},
      {"localhost", "GET", "/events", "localhost:4242", {}, good, {}, PageVerdict::allow},
      {"no secret", "POST", "/invoke/status", "127.0.0.1:4242", {}, {}, {}, PageVerdict::refuse},
      {"wrong secret", "GET", "/", "127.0.0.1:4242", {}, wrong, {}, PageVerdict::refuse},
      {"short secret",
       "GET",
       "/",
       "127.0.0.1:4242",
       {},
       "kovra_page_key=aaaa",
       {},
       PageVerdict::refuse},
      {"foreign origin",
       "POST",
       "/invoke/status",
       "127.0.0.1:4242",
       "http://evil.example",
       good,
       {},
       PageVerdict::refuse},
      {"null origin", "POST", "/open", "127.0.0.1:4242", "null", good, {}, PageVerdict::refuse},
      {"other port's origin",
       "POST",
       "/invoke/status",
       "127.0.0.1:4242",
       "http://127.0.0.1:1",
       good,
       {},
       PageVerdict::refuse},
      {"localhost origin on 127.0.0.1",
       "POST",
       "/invoke/status",
       "127.0.0.1:4242",
       "http://localhost:4242",
       good,
       {},
       PageVerdict::refuse},
      {"rebinding name",
       "POST",
       "/invoke/status",
       "evil.example:4242",
       "http://evil.example:4242",
       good,
       {},
       PageVerdict::refuse},
      {"other port in host", "GET", "/", "127.0.0.1:80", {}, good, {}, PageVerdict::refuse},
      {"no host", "GET", "/", {}, {}, good, {}, PageVerdict::refuse},
      {"start address", "GET", "/", "127.0.0.1:4242", {}, {}, secret, PageVerdict::admit},
      {"start address, wrong key",
       "GET",
       "/",
       "127.0.0.1:4242",
       {},
       {},
       std::string(64, 'c'),
       PageVerdict::refuse},
      {"key on another path",
       "POST",
       "/invoke/status",
       "127.0.0.1:4242",
       {},
       {},
       secret,
       PageVerdict::refuse},
      {"key with a foreign origin",
       "GET",
       "/",
       "127.0.0.1:4242",
       "http://evil.example",
       {},
       secret,
       PageVerdict::refuse},
  };
  for (const Case& c : cases) {
    PageRequest request;
    request.method = c.method;
    request.path = c.path;
    if (c.host) request.host = *c.host;
    if (c.origin) request.origin = *c.origin;
    if (c.cookie) request.cookie = *c.cookie;
    if (c.key) request.start_key = *c.key;
    EXPECT_EQ(guard.judge(request), c.verdict) << c.what;
  }
  EXPECT_EQ(guard.start_url(), "http://127.0.0.1:4242/?key=" + secret);
}

// A server on a table of one command that counts its runs.
class PageServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.bind());
    thread_ = std::thread([this] { server_.run(); });
    client_.emplace("127.0.0.1", server_.port());
    while (!client_->Get("/")) std::this_thread::yield();  // listening
  }
  void TearDown() override {
    server_.stop();
    thread_.join();
  }

  std::string host() const { return "127.0.0.1:" + std::to_string(server_.port()); }
  std::string secret() const {
    const std::string url = server_.start_url();
    return url.substr(url.find("?key=") + 5);
  }
  httplib::Headers admitted(httplib::Headers headers = {}) const {
    headers.emplace("Cookie", std::string(PageGuard::kCookieName) + "=" + secret());
    return headers;
  }

  std::atomic<int> runs_{0};
  std::vector<surface::CommandSpec> table_ = {
      {"touch",
       {},
       RunMode::window,
       [this](const Json&, const surface::CommandContext&) -> Result<Json> {
         ++runs_;
         return Json("touched");
       }}};
  Dispatcher dispatcher_{table_};
  std::vector<std::string> opened_;
  PageServer server_{dispatcher_, {.open_link = [this](std::string_view url) -> Result<void> {
                       opened_.emplace_back(url);
                       return {};
                     }}};
  std::thread thread_;
  std::optional<httplib::Client> client_;
};

TEST_F(PageServerTest, RefusesStrangersWithoutRunningAnything) {
  const std::string port = std::to_string(server_.port());
  const std::string wrong = std::string(PageGuard::kCookieName) + "=" + std::string(64, '0');
  const std::vector<std::pair<const char*, httplib::Headers>> strangers = {
      {"no secret", {}},
      {"wrong secret", {{"Cookie", wrong}}},
      {"foreign origin", admitted({{"Origin", "http://evil.example"}})},
      {"rebinding host", admitted({{"Host", "evil.example:" + port}})},
      {"rebinding host and its origin",
       admitted({{"Host", "evil.example:" + port}, {"Origin", "http://evil.example:" + port}})},
  };
  for (const auto& [what, headers] : strangers) {
    auto invoke = client_->Post("/invoke/touch", headers, "", "application/json");
    ASSERT_TRUE(invoke) << what;
    EXPECT_EQ(invoke->status, 403) << what;
    EXPECT_EQ(invoke->body.find(secret()), std::string::npos) << what;
    auto open =
        client_->Post("/open", headers, R"({"url":"https://a.example/"})", "application/json");
    EXPECT_EQ(open->status, 403) << what;
    EXPECT_EQ(client_->Get("/", headers)->status, 403) << what;
    EXPECT_EQ(client_->Get("/.kovra/page_api.js", headers)->status, 403) << what;
    EXPECT_EQ(client_->Get("/events", headers)->status, 403) << what;
  }
  EXPECT_EQ(runs_, 0);
  EXPECT_TRUE(opened_.empty());
}

TEST_F(PageServerTest, AnswersItsOwnPage) {
  auto invoke = client_->Post("/invoke/touch", admitted({{"Origin", "http://" + host()}}), "",
                              "application/json");
  ASSERT_TRUE(invoke);
  EXPECT_EQ(invoke->status, 200);
  EXPECT_EQ(invoke->body, "\"touched\"");
  EXPECT_EQ(runs_, 1);
  auto unknown = client_->Post("/invoke/nope", admitted(), "", "application/json");
  EXPECT_EQ(unknown->status, 400);
  EXPECT_EQ(unknown->body, "\"Command nope not found\"");
  auto open =
      client_->Post("/open", admitted(), R"({"url":"https://a.example/"})", "application/json");
  EXPECT_EQ(open->status, 200);
  EXPECT_EQ(opened_, std::vector<std::string>{"https://a.example/"});
  auto page = client_->Get("/", admitted());
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->get_header_value("Content-Security-Policy"),
            "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
            "connect-src 'self'");
  EXPECT_NE(page->body.find("<script src=\"/.kovra/page_api.js\"></script>"), std::string::npos);
}

TEST_F(PageServerTest, EventsAreNumberedAndEveryReplyCountsThoseBeforeIt) {
  const auto host = server_.host();
  host->emit("before", Json(1));  // no stream yet: counted, but nobody gets it
  std::string stream;
  std::thread reader([&] {
    httplib::Client events("127.0.0.1", server_.port());
    events.Get("/events", admitted(), [&](const char* data, std::size_t size) {
      stream.append(data, size);
      return stream.find("\"after\"") == std::string::npos;
    });
  });
  ASSERT_TRUE(testing::eventually([&] { return server_.open_streams() == 1; }));
  host->emit("after", Json{{"ip", "203.0.113.5"}});
  auto reply = client_->Post("/invoke/touch", admitted(), "", "application/json");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->get_header_value("X-Kovra-Events"), "2");
  auto refused = client_->Post("/invoke/nope", admitted(), "", "application/json");
  EXPECT_EQ(refused->get_header_value("X-Kovra-Events"), "2");
  reader.join();
  host->emit("wake", Json(nullptr));  // the stream finds its reader gone at once
  EXPECT_EQ(stream,
            ": ready\n\n"
            "id: 1\ndata: {}\n\n"
            "id: 2\ndata: {\"event\":\"after\",\"payload\":{\"ip\":\"203.0.113.5\"}}\n\n");
}

TEST_F(PageServerTest, StartAddressSetsTheCookieAndLeavesTheAddressBar) {
  auto start = client_->Get("/?key=" + secret());
  ASSERT_TRUE(start);
  EXPECT_EQ(start->status, 303);
  EXPECT_EQ(start->get_header_value("Location"), "/");
  EXPECT_EQ(
      start->get_header_value("Set-Cookie"),
      std::string(PageGuard::kCookieName) + "=" + secret() + "; Path=/; HttpOnly; SameSite=Strict");
  EXPECT_EQ(client_->Get("/?key=" + std::string(64, '1'))->status, 403);
  EXPECT_EQ(client_->Get("/index.html?key=" + secret())->status, 403);
}

TEST(PageServer, EverySecretIsNewAndTheServerListensOnLoopbackOnly) {
  const std::vector<surface::CommandSpec> table;
  Dispatcher dispatcher(table);
  PageServer a(dispatcher, {}), b(dispatcher, {});
  ASSERT_TRUE(a.bind());
  ASSERT_TRUE(b.bind());
  EXPECT_NE(a.start_url().substr(a.start_url().find('?')),
            b.start_url().substr(b.start_url().find('?')));
  EXPECT_EQ(a.origin(), "http://127.0.0.1:" + std::to_string(a.port()));
}

}  // namespace
}  // namespace kovra::shell
