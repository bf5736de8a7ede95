// The window's browser on Windows: the browser an installer registered under App Paths, a
// browser process started and waited for, and the single-instance claim with its hand-over.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <random>

#include "base/path_text.h"
#include "platform/app_browser.h"
#include "platform/environment.h"
#include "platform/single_instance.h"
#include "support/test_support.h"
#include "support/test_system.h"
#include "support/windows_helpers.h"

namespace kovra::platform {
namespace {

using namespace std::chrono_literals;
using testing::run_system_program;

std::string unique(std::string_view stem) {
  return std::string(stem) + std::to_string(std::random_device{}());
}

TEST(AppBrowserWindowsTest, FindsTheBrowserAnInstallerRegistered) {
  if (!testing::running_under_wine()) GTEST_SKIP() << "changes the registry: only under Wine";
  testing::TempDir dir;
  const auto browser = dir / "浏览器.exe";
  testing::write_file(browser, "MZ");
  const std::string exe_name = unique("kovra-test-browser-") + ".exe";
  const std::string key = R"(HKCU\Software\Microsoft\Windows\CurrentVersion\App Paths\)" + exe_name;
  const std::string variable = unique("KOVRA_TEST_BROWSER_DIR_");
  set_env_var(variable, path_utf8(dir.path()));
  struct Case {
    const char* what;
    const char* type;
    std::string data;
    bool found;
  };
  const std::vector<Case> cases = {
      {"as it stands", "REG_SZ", path_utf8(browser), true},
      {"in quotes", "REG_SZ", "\"" + path_utf8(browser) + "\"", true},
      {"with a variable", "REG_EXPAND_SZ", "%" + variable + R"(%\浏览器.exe)", true},
      {"a file that is gone", "REG_SZ", path_utf8(browser) + ".gone", false},
      {"empty", "REG_SZ", "", false},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(run_system_program("reg.exe", {"add", key, "/ve", "/t", c.type, "/d", c.data, "/f"}),
              0)
        << c.what;
    const auto found = registered_app_path(exe_name);
    if (c.found) {
      ASSERT_TRUE(found) << c.what;
      EXPECT_TRUE(std::filesystem::equivalent(*found, browser)) << c.what;
    } else {
      EXPECT_FALSE(found) << c.what;
    }
  }
  run_system_program("reg.exe", {"delete", key, "/f"});
  EXPECT_FALSE(registered_app_path(exe_name));
  set_env_var(variable, std::nullopt);
}

TEST(AppBrowserWindowsTest, WaitsForTheBrowserProcessToEnd) {
  auto started = start_browser(testing::test_child_program(), {"print", "0", "0"});
  ASSERT_TRUE(started) << started.error();
  EXPECT_TRUE((*started)->wait_for(20s));
  // A process without a window has nothing to bring forward.
  EXPECT_FALSE((*started)->bring_to_front());

  testing::TempDir dir;
  EXPECT_FALSE(start_browser(dir / "missing.exe", {}));
}

TEST(SingleInstanceWindowsTest, ALaterStartHandsItsArgumentsToTheFirst) {
  const std::string identifier = unique("com.kovra.test-");
  std::promise<SecondStart> handed;
  auto first = claim_single_instance(
      identifier, [&handed](SecondStart start) { handed.set_value(std::move(start)); });
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(*first, InstanceRole::first);

  // The second start comes from this same process: it sends this process's arguments.
  auto second = claim_single_instance(identifier, [](SecondStart) { ADD_FAILURE(); });
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(*second, InstanceRole::handed_over);
  auto future = handed.get_future();
  ASSERT_EQ(future.wait_for(20s), std::future_status::ready);
  const SecondStart start = future.get();
  ASSERT_FALSE(start.args.empty());
  EXPECT_EQ(path_utf8(utf8_path(start.args.front()).stem()), "kovra_windows_tests");
  EXPECT_TRUE(
      std::filesystem::equivalent(utf8_path(start.working_dir), std::filesystem::current_path()));
}

}  // namespace
}  // namespace kovra::platform
