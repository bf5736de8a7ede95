#include "base/result.h"

#include <gtest/gtest.h>

namespace kovra {
namespace {

Result<int> parse_digit(char c) {
  if (c < '0' || c > '9') return fail("不是数字");
  return c - '0';
}

Result<void> check_digit(char c) {
  TRY(parse_digit(c));
  return {};
}

Result<int> twice(char c) {
  TRY(check_digit(c));  // a Result<void> passes its error on and yields nothing
  const int value = TRY(parse_digit(c));
  return value * 2;
}

TEST(ResultTest, TryPassesErrorsOnAndYieldsValues) {
  EXPECT_EQ(twice('4').value(), 8);
  EXPECT_EQ(twice('x').error(), "不是数字");
  EXPECT_TRUE(check_digit('1'));
  EXPECT_EQ(check_digit('y').error(), "不是数字");
}

}  // namespace
}  // namespace kovra
