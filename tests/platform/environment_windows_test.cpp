/*
 * Checks that env_var returns Windows environment variables as UTF-8 text, matches names
 * regardless of case, tells an empty value from an unset one and reads a 5000-character value
 * whole, and that profile_dir follows the shell's known profile folder and the overrides.
 */
#include <windows.h>

#include <shlobj.h>

#include <gtest/gtest.h>

#include "base/path_text.h"
#include "platform/environment.h"
#include "platform/overrides.h"
#include "support/test_support.h"

namespace kovra::platform {
namespace {

TEST(EnvironmentWindowsTest, VariablesAreUtf8TextAndEmptyIsNotUnset) {
  testing::ScopedEnv value("KOVRA_TEST_VALUE", "用户 目录\\x");
  EXPECT_EQ(env_var("KOVRA_TEST_VALUE"), "用户 目录\\x");
  // Names are compared without regard to case, as Windows does.
  EXPECT_EQ(env_var("kovra_test_value"), "用户 目录\\x");
  testing::ScopedEnv empty("KOVRA_TEST_EMPTY", "");
  EXPECT_EQ(env_var("KOVRA_TEST_EMPTY"), "");
  testing::ScopedEnv unset("KOVRA_TEST_UNSET", std::nullopt);
  EXPECT_EQ(env_var("KOVRA_TEST_UNSET"), std::nullopt);
  // Longer than the first buffer.
  const std::string long_value(5000, 'v');
  testing::ScopedEnv large("KOVRA_TEST_LONG", long_value);
  EXPECT_EQ(env_var("KOVRA_TEST_LONG"), long_value);
}

TEST(EnvironmentWindowsTest, TheProfileIsTheShellsKnownFolderNotAVariable) {
  set_overrides({});
  PWSTR known = nullptr;
  ASSERT_TRUE(SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_Profile, 0, nullptr, &known)));
  const std::filesystem::path expected(known);
  ::CoTaskMemFree(known);
  // USERPROFILE is pointed elsewhere, so a result equal to the known folder shows that the
  // variable is not consulted.
  testing::ScopedEnv profile("USERPROFILE", "C:\\elsewhere");
  EXPECT_EQ(profile_dir(), expected);
  EXPECT_EQ(default_local_appdata(expected), expected / "AppData" / "Local");
  EXPECT_FALSE(account_name().empty());

  // An empty profile override makes profile_dir report no folder at all; the overrides are reset
  // afterwards so that later tests see the defaults.
  set_overrides({.profile_dir = std::filesystem::path()});
  EXPECT_EQ(profile_dir(), std::nullopt);
  set_overrides({});
}

}  // namespace
}  // namespace kovra::platform
