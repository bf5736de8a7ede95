#include <gtest/gtest.h>

#include "platform/data_protection.h"
#include "support/test_support.h"
#include "support/test_system.h"

namespace kovra::platform {
namespace {

TEST(DataProtectionWindowsTest, ReadsBackWhatItProtectedAndShowsNothingInClear) {
  testing::TempDir folder;
  const std::string secret = R"({"token":"feedbeef","email":"李雷@example.com"})";
  auto first = protect_data(secret, folder.path());
  auto second = protect_data(secret, folder.path());
  ASSERT_TRUE(first && second);
  EXPECT_EQ(unprotect_data(*first, folder.path()), secret);
  EXPECT_EQ(unprotect_data(*second, folder.path()), secret);
  EXPECT_EQ(first->find("feedbeef"), std::string::npos);
  EXPECT_EQ(first->find("example.com"), std::string::npos);
  // The system keeps the keys: nothing is written to the program's folder.
  EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
  EXPECT_EQ(unprotect_data(*protect_data("", folder.path()), folder.path()), "");

  EXPECT_FALSE(unprotect_data("not a protected buffer", folder.path()));
  EXPECT_FALSE(unprotect_data("", folder.path()));
  // Wine's DPAPI does not check the buffer's integrity: a changed byte is refused on Windows
  // only.
  if (!testing::running_under_wine()) {
    std::string changed = *first;
    changed[changed.size() / 2] = static_cast<char>(changed[changed.size() / 2] ^ 0x01);
    EXPECT_FALSE(unprotect_data(changed, folder.path()));
  }
}

}  // namespace
}  // namespace kovra::platform
