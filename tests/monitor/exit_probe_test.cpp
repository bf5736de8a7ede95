#include "monitor/exit_probe.h"

#include <gtest/gtest.h>

#include "net/http_client.h"
#include "support/monitor_fakes.h"
#include "support/test_support.h"

namespace kovra::monitor {
namespace {

using Format = ExitReplyFormat;

TEST(ExitProbeTest, ReadsTheAddressOutOfEitherReplyFormat) {
  struct Case {
    const char* body;
    Format format;
    std::optional<std::string> ip;
  };
  const std::vector<Case> cases = {
      {"fl=1\r\nh=claude.ai\r\nip=203.0.113.5\r\nts=1\r\n", Format::trace, "203.0.113.5"},
      {"  ip=2001:db8::1  \nip=203.0.113.5\n", Format::trace, "2001:db8::1"},
      {"fl=1\nip=\nts=1\n", Format::trace, std::nullopt},
      {"fl=1\nvisit_scheme=https\n", Format::trace, std::nullopt},
      {"myip=203.0.113.5\n", Format::trace, std::nullopt},
      {"\n   \n203.0.113.5\n", Format::plain, "203.0.113.5"},
      {"2001:DB8:0:0:8:800:200C:417A", Format::plain, "2001:DB8:0:0:8:800:200C:417A"},
      {"203.0.113.5 is your address\n", Format::plain, std::nullopt},
      {"<html>blocked</html>\n203.0.113.5\n", Format::plain, std::nullopt},
      {"deadbeef\n", Format::plain, std::nullopt},
      {"", Format::plain, std::nullopt},
      {"\xff\xfe"
       "203.0.113.5\n",
       Format::plain, std::nullopt},
      // 45 bytes pass, 46 do not.
      {"0000:0000:0000:0000:0000:ffff:192.168.100.228", Format::plain,
       "0000:0000:0000:0000:0000:ffff:192.168.100.228"},
      {"0000:0000:0000:0000:0000:ffff:192.168.100.2280", Format::plain, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(parse_exit_ip(c.body, c.format), c.ip);
  }
}

TEST(ExitProbeTest, AsksTheServiceOfTheIndexAndRefusesFailures) {
  testing::FakeExitIpServices services;
  services.install();
  services.answer(0, "198.51.100.1");
  services.answer(1, "198.51.100.2");
  services.answer(2, "198.51.100.3", 500);
  services.answer_raw(3, "198.51.100.4\n");
  services.answer_raw(4, "ip=198.51.100.5\n");  // a plain service does not speak trace
  auto client = monitor_client(std::nullopt, std::chrono::seconds(5));
  ASSERT_TRUE(client);
  EXPECT_EQ(probe_exit_ip(0, *client), "198.51.100.1");
  EXPECT_EQ(probe_exit_ip(6, *client), "198.51.100.2");
  EXPECT_EQ(probe_exit_ip(2, *client), std::nullopt);
  EXPECT_EQ(probe_exit_ip(3, *client), "198.51.100.4");
  EXPECT_EQ(probe_exit_ip(4, *client), std::nullopt);
  EXPECT_EQ(services.asked(), (std::vector<std::size_t>{0, 1, 2, 3, 4}));
  // The stand-in client of an unusable route sends nothing at all.
  EXPECT_EQ(probe_exit_ip(0, fallback_client()), std::nullopt);
  EXPECT_EQ(services.asked().size(), 5u);

  // An answer is a few lines: one past the small limit for answers is refused unread.
  struct Padded {
    std::size_t padding;
    std::optional<std::string> ip;
  };
  for (const Padded& c : {Padded{1024, "198.51.100.6"}, Padded{net::kSmallReplyMaxBody, {}}}) {
    services.answer_raw(0, "fl=1\nh=" + std::string(c.padding, 'x') + "\nip=198.51.100.6\n");
    EXPECT_EQ(probe_exit_ip(0, *client), c.ip) << c.padding;
  }
}

TEST(MonitorClientTest, UsesOnlyTheProxyItIsGiven) {
  testing::FakeExitIpServices services;
  services.install();
  // A proxy in the environment must not divert the monitor.
  testing::ScopedEnv http("http_proxy", "http://127.0.0.1:9");
  testing::ScopedEnv all("ALL_PROXY", "http://127.0.0.1:9");
  auto direct = monitor_client(std::nullopt, std::chrono::seconds(5));
  ASSERT_TRUE(direct);
  EXPECT_EQ(probe_exit_ip(1, *direct), "203.0.113.5");
  // A given proxy carries every request; one that cannot be reached fails the probe.
  auto dead_proxy = monitor_client("http://127.0.0.1:9", std::chrono::seconds(5));
  ASSERT_TRUE(dead_proxy);
  EXPECT_EQ(probe_exit_ip(1, *dead_proxy), std::nullopt);
  EXPECT_EQ(services.asked().size(), 1u);
  for (const char* bad : {"ftp://127.0.0.1:1", "127.0.0.1:7890", "http://"}) {
    EXPECT_FALSE(monitor_client(std::string(bad), std::chrono::seconds(5))) << bad;
  }
}

}  // namespace
}  // namespace kovra::monitor
