#include "doctor/exit_ip.h"

#include <gtest/gtest.h>

#include "net/endpoints.h"
#include "support/fake_outside.h"
#include "support/test_support.h"

namespace kovra::doctor {
namespace {

using testing::FakeAnswer;
using testing::FakeForwardProxy;
using testing::FakeOutsideServices;
using testing::ScopedEnv;
using testing::TestHome;
using testing::write_file;

constexpr const char* kUnsupportedNote =
    "出口在 Claude / ChatGPT 不支持的地区，直接使用容易被封号，请切换节点";

TEST(IpAnswerTest, TheTextAnswerGivesTheIpAndTheJsonAnswerFillsIn) {
  using Text = std::optional<std::string>;
  const Text none;
  struct Case {
    const char* text;
    const char* json;
    Text ip, location, asn, org, country;
  };
  const std::vector<Case> cases = {
      {"  1.2.3.4 \n\n美国 加利福尼亚\nAS13335\nCloudflare\nextra\n",
       R"({"ip":"9.9.9.9","city":"X","country":"US","org":"other"})", "1.2.3.4", "美国 加利福尼亚",
       "AS13335", "Cloudflare", "US"},
      {"2001:db8::1\n日本 东京", R"({"country":5})", "2001:db8::1", "日本 东京", none, none, none},
      {"Rate limit exceeded\n1.2.3.4",
       R"({"ip":"5.6.7.8","city":"San Jose","region":"CA","country":"US","org":"AS1 Net"})",
       "5.6.7.8", "San Jose CA US", none, "AS1 Net", "US"},
      {"", R"({"ip":"5.6.7.8","region":"Tokyo"})", "5.6.7.8", "Tokyo", none, none, none},
      {"", R"({"ip":"5.6.7.8"})", "5.6.7.8", none, none, none, none},
      {"1234567890123456789012345678901234567890123456\n", "[]", none, none, none, none, none},
      {"", R"(["not an object"])", none, none, none, none, none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    IpRoute route;
    read_text_answer(c.text, route);
    read_json_answer(*parse_json(c.json), route);
    EXPECT_EQ(route.ip, c.ip);
    EXPECT_EQ(route.location, c.location);
    EXPECT_EQ(route.asn, c.asn);
    EXPECT_EQ(route.org, c.org);
    EXPECT_EQ(route.country, c.country);
  }
}

TEST(IpAnswerTest, UnsupportedRegions) {
  struct Case {
    std::optional<std::string> location;
    std::optional<std::string> country;
    bool unsupported;
  };
  const std::vector<Case> cases = {
      {"中国 上海 电信", std::nullopt, true},
      {"中国香港", std::nullopt, true},
      {"澳门", std::nullopt, true},
      {"中国 台湾 台北", std::nullopt, false},
      {"美国", "us", false},
      {std::nullopt, "cn", true},
      {"Taipei 台湾", "CN", true},
      {"Moscow", "RU", true},
      {std::nullopt, "KP", true},
      {"Hong Kong", "SG", false},
      {std::nullopt, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.location.value_or("-") + "/" + c.country.value_or("-"));
    EXPECT_EQ(unsupported_region(c.location, c.country), c.unsupported);
  }
}

TEST(RouteListTest, ListsEachProxyOnceInTheFixedOrder) {
  ProxyReport report;
  report.system = "http://127.0.0.1:7890";
  report.system_on = true;
  report.codex = "http://127.0.0.1:7890";
  report.claude = "socks5://127.0.0.1:1080";
  report.suggested = "http://127.0.0.1:7890";
  auto labels = [](const std::vector<RouteSpec>& routes) {
    std::vector<std::string> out;
    for (const RouteSpec& r : routes) out.push_back(r.label + "|" + r.proxy.value_or("-"));
    return out;
  };
  EXPECT_EQ(labels(route_list(report)),
            (std::vector<std::string>{
                "直连|-", "系统代理 http://127.0.0.1:7890|http://127.0.0.1:7890",
                "Claude Code 代理 socks5://127.0.0.1:1080|socks5://127.0.0.1:1080"}));

  report.system_on = false;
  report.codex = "127.0.0.1:7890";  // not the same text
  report.suggested = "http://127.0.0.1:7897";
  EXPECT_EQ(labels(route_list(report)),
            (std::vector<std::string>{
                "直连|-", "Codex 代理 127.0.0.1:7890|127.0.0.1:7890",
                "Claude Code 代理 socks5://127.0.0.1:1080|socks5://127.0.0.1:1080",
                "本机代理 http://127.0.0.1:7897（未开系统代理）|http://127.0.0.1:7897"}));

  // A proxy's credentials are used for the route but never shown in its label.
  report.codex = "http://user:secret@127.0.0.1:7890";
  EXPECT_EQ(labels(route_list(report))[1],
            "Codex 代理 http://127.0.0.1:7890|http://user:secret@127.0.0.1:7890");
}

class ExitCheckTest : public ::testing::Test {
 protected:
  TestHome home_;
  FakeOutsideServices outside_;
};

TEST_F(ExitCheckTest, TheDirectRouteIgnoresTheProxyVariables) {
  FakeForwardProxy trap("203.0.113.66", "陷阱", "CN");
  ScopedEnv http("http_proxy", trap.url()), https("https_proxy", trap.url()),
      all("ALL_PROXY", trap.url()), upper("HTTP_PROXY", trap.url());
  IpRoute route = exit_check("直连", std::nullopt);
  EXPECT_EQ(route.ip, "198.51.100.20");
  EXPECT_EQ(route.location, "美国 加利福尼亚");
  EXPECT_EQ(route.asn, "AS13335");
  EXPECT_EQ(route.org, "Cloudflare");
  EXPECT_EQ(route.country, "US");
  EXPECT_EQ(route.level, CheckLevel::ok);
  EXPECT_EQ(route.note, "出口地区可以正常使用");
  EXPECT_TRUE(trap.targets().empty());
  EXPECT_EQ(outside_.geo_hits(), 1);
  EXPECT_EQ(outside_.json_hits(), 1);
}

TEST_F(ExitCheckTest, AProxyRouteIsAnsweredThroughItsProxy) {
  FakeForwardProxy proxy("203.0.113.7", "日本 东京", "JP");
  // Without a scheme the proxy text is taken as http.
  const std::string bare = "127.0.0.1:" + std::to_string(proxy.port());
  IpRoute route = exit_check("Codex 代理 " + bare, bare);
  EXPECT_EQ(route.route, "Codex 代理 " + bare);
  EXPECT_EQ(route.ip, "203.0.113.7");
  EXPECT_EQ(route.location, "日本 东京");
  EXPECT_EQ(route.org, "Fake Proxy Net");
  EXPECT_EQ(route.country, "JP");
  EXPECT_EQ(route.level, CheckLevel::ok);
  EXPECT_EQ(outside_.geo_hits(), 0);
  EXPECT_EQ(outside_.json_hits(), 0);
  // Both requests went to the proxy, each naming the real service's address.
  const auto targets = proxy.targets();
  ASSERT_EQ(targets.size(), 2u);
  EXPECT_EQ(std::count(targets.begin(), targets.end(), outside_.geo_origin() + "/geo"), 1);
  EXPECT_EQ(std::count(targets.begin(), targets.end(), net::endpoints().ip_json + "/json"), 1);
}

TEST_F(ExitCheckTest, AnUnsupportedExitIsFlagged) {
  FakeForwardProxy proxy("203.0.113.8", "中国 上海", "CN");
  IpRoute route = exit_check("系统代理 " + proxy.url(), proxy.url());
  EXPECT_EQ(route.ip, "203.0.113.8");
  EXPECT_EQ(route.level, CheckLevel::err);
  EXPECT_EQ(route.note, kUnsupportedNote);
}

TEST_F(ExitCheckTest, AnInvalidProxyTextSendsNothing) {
  for (std::string proxy :
       {"ftp://127.0.0.1:21", "http://", "http://:8080", "http://a b:1", "http://127.0.0.1:99999",
        "http://127.0.0.1:abc", "http://[::1", "127.0.0.1:0"}) {
    SCOPED_TRACE(proxy);
    IpRoute route = exit_check("Codex 代理 " + proxy, proxy);
    EXPECT_EQ(route.ip, std::nullopt);
    EXPECT_EQ(route.level, CheckLevel::err);
    EXPECT_EQ(route.note, "代理地址 " + proxy + " 无效");
  }
  EXPECT_EQ(outside_.geo_hits(), 0);
  EXPECT_EQ(outside_.json_hits(), 0);
}

TEST_F(ExitCheckTest, NoAnswerNamesWhatFailed) {
  const std::string dead = "http://127.0.0.1:" + std::to_string(testing::closed_loopback_port());
  IpRoute proxied = exit_check("Claude Code 代理 " + dead, dead);
  EXPECT_EQ(proxied.level, CheckLevel::err);
  EXPECT_EQ(proxied.note, "通过这个代理连不上，代理软件没开或节点失效");

  outside_.set_geo({500, "oops"});
  outside_.set_json({200, "not json"});
  IpRoute direct = exit_check("直连", std::nullopt);
  EXPECT_EQ(direct.ip, std::nullopt);
  EXPECT_EQ(direct.note, "连不上外网检测站");
  Json value = ip_route_to_value(direct);
  EXPECT_EQ(json_compact(value),
            R"({"route":"直连","ip":null,"location":null,"asn":null,"org":null,"country":null,)"
            R"("level":"err","note":"连不上外网检测站"})");
}

TEST_F(ExitCheckTest, CheckIpListsEveryRouteInOrderAndTakesTheSystemRoutesLevel) {
  FakeForwardProxy system("203.0.113.8", "中国 上海", "CN");
  FakeForwardProxy claude("203.0.113.9", "新加坡", "SG");
  write_file(home_ / ".platform" / "proxy-settings",
             "ProxyEnable=1\nProxyServer=" + system.url() + "\n");
  write_file(home_ / ".codex" / ".env", "HTTPS_PROXY=" + system.url() + "\n");
  write_file(home_ / ".claude" / "settings.json",
             R"({"env":{"HTTP_PROXY":")" + claude.url() + R"("}})");

  auto answer = check_ip_command(Json::object(), {});
  ASSERT_TRUE(answer);
  const Json& routes = (*answer)["routes"];
  ASSERT_EQ(routes.size(), 3u);
  EXPECT_EQ(routes[0]["route"], "直连");
  EXPECT_EQ(routes[0]["ip"], "198.51.100.20");
  EXPECT_EQ(routes[0]["level"], "ok");
  EXPECT_EQ(routes[1]["route"], "系统代理 " + system.url());
  EXPECT_EQ(routes[1]["ip"], "203.0.113.8");
  EXPECT_EQ(routes[1]["level"], "err");
  EXPECT_EQ(routes[2]["route"], "Claude Code 代理 " + claude.url());
  EXPECT_EQ(routes[2]["ip"], "203.0.113.9");
  EXPECT_EQ(routes[2]["location"], "新加坡");
  EXPECT_EQ((*answer)["level"], "err");
  std::vector<std::string> keys;
  for (const auto& [key, _] : answer->items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"routes", "level"}));
}

}  // namespace
}  // namespace kovra::doctor
