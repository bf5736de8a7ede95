#include "base/clock.h"

#include <gtest/gtest.h>

#include <chrono>

namespace kovra {
namespace {

TEST(NowMsTest, IsTheWallClockInMilliseconds) {
  const auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  const auto now = static_cast<long long>(now_ms());
  EXPECT_GE(now, before);
  EXPECT_LT(now - before, 1000);
  EXPECT_GT(now, 1700000000000LL);  // a date after 2023
}

}  // namespace
}  // namespace kovra
