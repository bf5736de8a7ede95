#include "net/system_proxy.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace kovra::net {
namespace {

TEST(SystemProxyTest, InterpretsTheRecordedValues) {
  struct Case {
    std::optional<std::uint32_t> enable;
    std::optional<std::string> server;
    std::optional<std::string> address;
    bool on;
  };
  const std::vector<Case> cases = {
      {1, "127.0.0.1:7890", "http://127.0.0.1:7890", true},
      {0, " 127.0.0.1:7890 ", "http://127.0.0.1:7890", false},
      {2, "127.0.0.1:7890", "http://127.0.0.1:7890", false},
      {1, "http=127.0.0.1:1;https=127.0.0.1:2", "http://127.0.0.1:1", true},
      {1, "ftp=x:1; https=127.0.0.1:2 ;http=127.0.0.1:1", "http://127.0.0.1:2", true},
      {1, "socks=127.0.0.1:1080", std::nullopt, true},
      {1, "socks5://127.0.0.1:1080", "socks5://127.0.0.1:1080", true},
      {1, "", std::nullopt, true},
      {std::nullopt, std::nullopt, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.server.value_or("<none>"));
    SystemProxy p = interpret_system_proxy(c.enable, c.server);
    EXPECT_EQ(p.address, c.address);
    EXPECT_EQ(p.on, c.on);
  }
}

TEST(SystemProxyTest, ReadsTheInjectedSettingsAndRoutesRequests) {
  testing::TestHome home;
  // No settings at all: off, direct.
  EXPECT_FALSE(system_proxy().on);
  testing::write_file(home / ".platform" / "proxy-settings",
                      "ProxyEnable=1\nProxyServer=127.0.0.1:7897\n");
  SystemProxy p = system_proxy();
  EXPECT_TRUE(p.on);
  EXPECT_EQ(p.address, "http://127.0.0.1:7897");
  net::HttpRequest request;
  use_system_proxy(request);
  EXPECT_EQ(request.proxy_mode, net::ProxyMode::explicit_);
  EXPECT_EQ(request.proxy, "http://127.0.0.1:7897");

  testing::write_file(home / ".platform" / "proxy-settings", "ProxyEnable=0\nProxyServer=x:1\n");
  use_system_proxy(request);
  EXPECT_EQ(request.proxy_mode, net::ProxyMode::none);
}

}  // namespace
}  // namespace kovra::net
