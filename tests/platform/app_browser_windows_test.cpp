// The window's browser on Windows: the browser an installer registered under App Paths, a
// browser process started and waited for, and the single-instance claim with its hand-over.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <sddl.h>

#include <filesystem>
#include <future>
#include <random>

#include "base/path_text.h"
#include "platform/app_browser.h"
#include "platform/environment.h"
#include "platform/single_instance.h"
#include "platform/wide_text.h"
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

// This process's user as the system names it, to hold the claim's names and access against.
std::string this_users_sid() {
  HANDLE token = nullptr;
  EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  unsigned char buffer[256];
  DWORD size = 0;
  EXPECT_TRUE(GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size));
  CloseHandle(token);
  char* text = nullptr;
  EXPECT_TRUE(ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text));
  std::string sid = text ? text : "";
  LocalFree(text);
  return sid;
}

HANDLE connect_to(const std::string& pipe, DWORD access) {
  return CreateFileW(to_wide(pipe).c_str(), access, 0, nullptr, OPEN_EXISTING, 0, nullptr);
}

TEST(SingleInstanceWindowsTest, TheClaimIsThisUsersAlone) {
  const std::string identifier = unique("com.kovra.test-");
  const auto names = single_instance_names(identifier);
  ASSERT_TRUE(names) << names.error();
  const std::string sid = this_users_sid();
  ASSERT_EQ(sid.rfind("S-1-", 0), 0u) << sid;
  // The installer looks for the mutex under this name.
  EXPECT_EQ(names->mutex, "Local\\" + identifier + "-" + sid);
  EXPECT_EQ(names->pipe.rfind("\\\\.\\pipe\\" + identifier + "-" + sid + "-", 0), 0u)
      << names->pipe;

  auto first = claim_single_instance(identifier, [](SecondStart) {});
  ASSERT_TRUE(first) << first.error();
  HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, to_wide(names->mutex).c_str());
  EXPECT_NE(mutex, nullptr);
  CloseHandle(mutex);

  // Nobody can add an instance of the pipe beside the claim's own.
  HANDLE beside =
      CreateNamedPipeW(to_wide(names->pipe).c_str(), PIPE_ACCESS_INBOUND,
                       PIPE_TYPE_BYTE | PIPE_WAIT, PIPE_UNLIMITED_INSTANCES, 0, 0, 0, nullptr);
  EXPECT_EQ(beside, INVALID_HANDLE_VALUE);
  if (beside != INVALID_HANDLE_VALUE) CloseHandle(beside);

  // Its access list lets this user in and no one else.
  HANDLE client = connect_to(names->pipe, GENERIC_WRITE | READ_CONTROL);
  ASSERT_NE(client, INVALID_HANDLE_VALUE) << windows_error_text(GetLastError());
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(GetSecurityInfo(client, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                            &dacl, nullptr, &descriptor),
            static_cast<DWORD>(ERROR_SUCCESS));
  CloseHandle(client);
  ASSERT_NE(dacl, nullptr);
  ACL_SIZE_INFORMATION sizes{};
  ASSERT_TRUE(GetAclInformation(dacl, &sizes, sizeof sizes, AclSizeInformation));
  ASSERT_EQ(sizes.AceCount, 1u);
  void* ace = nullptr;
  ASSERT_TRUE(GetAce(dacl, 0, &ace));
  auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
  EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
  char* ace_sid = nullptr;
  ASSERT_TRUE(ConvertSidToStringSidA(&allowed->SidStart, &ace_sid));
  EXPECT_EQ(std::string(ace_sid), sid);
  LocalFree(ace_sid);
  LocalFree(descriptor);
}

TEST(SingleInstanceWindowsTest, AClientThatSendsNothingDoesNotKeepLaterStartsOut) {
  const std::string identifier = unique("com.kovra.test-");
  std::promise<SecondStart> handed;
  auto first = claim_single_instance(
      identifier, [&handed](SecondStart start) { handed.set_value(std::move(start)); });
  ASSERT_TRUE(first) << first.error();
  const auto names = single_instance_names(identifier);
  ASSERT_TRUE(names) << names.error();
  // Connects, sends nothing and never closes (until the end of the test).
  HANDLE silent = connect_to(names->pipe, GENERIC_WRITE);
  ASSERT_NE(silent, INVALID_HANDLE_VALUE) << windows_error_text(GetLastError());

  auto second = claim_single_instance(identifier, [](SecondStart) { ADD_FAILURE(); });
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(*second, InstanceRole::handed_over);
  auto future = handed.get_future();
  ASSERT_EQ(future.wait_for(20s), std::future_status::ready);
  EXPECT_FALSE(future.get().working_dir.empty());
  CloseHandle(silent);
}

}  // namespace
}  // namespace kovra::platform
