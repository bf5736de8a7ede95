/*
 * Checks that loopback_port_accepts, given 300 ms each, answers true for the port a started fake
 * HTTP server listens on and false for a closed loopback port and for port zero.
 */
#include "platform/tcp_probe.h"

#include <gtest/gtest.h>

#include "support/fake_http.h"
#include "support/fake_outside.h"

namespace kovra::platform {
namespace {

using namespace std::chrono_literals;

TEST(TcpProbeTest, TellsAListeningPortFromAClosedOne) {
  testing::FakeHttpServer server;
  server.start();
  EXPECT_TRUE(loopback_port_accepts(static_cast<std::uint16_t>(server.port()), 300ms));
  EXPECT_FALSE(
      loopback_port_accepts(static_cast<std::uint16_t>(testing::closed_loopback_port()), 300ms));
  EXPECT_FALSE(loopback_port_accepts(0, 300ms));
}

}  // namespace
}  // namespace kovra::platform
