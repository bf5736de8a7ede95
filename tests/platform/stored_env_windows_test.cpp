// The registry as the program reads it, written the way a user or an installer writes it: with
// Windows' own reg.exe. Only under Wine, whose registry belongs to the test prefix.
#include <gtest/gtest.h>

#include <windows.h>

#include <optional>
#include <random>

#include "platform/internet_settings.h"
#include "platform/overrides.h"
#include "platform/stored_env.h"
#include "support/test_system.h"
#include "support/windows_helpers.h"

namespace kovra::platform {
namespace {

using testing::run_system_program;

// Registry keys in reg.exe's notation: the user's environment, the machine-wide environment and
// the user's internet settings.
constexpr const char* kUserKey = R"(HKCU\Environment)";
constexpr const char* kMachineKey =
    R"(HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment)";
constexpr const char* kInternetKey =
    R"(HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings)";

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skips unless running under Wine, because reg_add writes to the registry of whatever system
    // runs the test; the overrides are cleared and a random suffix keeps each run's value names
    // apart.
    if (!testing::running_under_wine()) GTEST_SKIP() << "changes the registry: only under Wine";
    set_overrides({});
    name_ = "KOVRA_TEST_" + std::to_string(std::random_device{}());
  }
  // Deletes every value recorded by reg_add or by the API writer, so that no value written by a
  // test outlives it; a failed deletion goes unchecked.
  void TearDown() override {
    for (const auto& [key, value] : written_)
      run_system_program("reg.exe", {"delete", key, "/v", value, "/f"});
  }
  // Adds or overwrites one value with reg.exe, fails the test on a nonzero exit, and records the
  // key and value for TearDown.
  void reg_add(const std::string& key, const std::string& value, const std::string& type,
               const std::string& data) {
    ASSERT_EQ(
        run_system_program("reg.exe", {"add", key, "/v", value, "/t", type, "/d", data, "/f"}), 0);
    written_.emplace_back(key, value);
  }
  std::string name_;
  std::vector<std::pair<std::string, std::string>> written_;
};

// Searches by exact name and returns nullptr when the name is absent; the pointer stays valid only
// as long as variables does.
const StoredVariable* find(const std::vector<StoredVariable>& variables, const std::string& name) {
  for (const StoredVariable& v : variables) {
    if (v.name == name) return &v;
  }
  return nullptr;
}

TEST_F(RegistryTest, ReadsTheUsersAndTheMachinesEnvironmentAsStored) {
  reg_add(kUserKey, name_, "REG_EXPAND_SZ", R"(%LOCALAPPDATA%\工具;C:\bin)");
  reg_add(kUserKey, name_ + "_count", "REG_DWORD", "7");
  reg_add(kMachineKey, name_ + "_machine", "REG_SZ", "机器");

  auto user = read_stored_environment(EnvScope::user);
  ASSERT_TRUE(user);
  const StoredVariable* path = find(*user, name_);
  ASSERT_NE(path, nullptr);
  // Not expanded: the reference stays as the registry holds it.
  EXPECT_EQ(path->value, R"(%LOCALAPPDATA%\工具;C:\bin)");
  // A value that is no text is listed by name, without text.
  const StoredVariable* count = find(*user, name_ + "_count");
  ASSERT_NE(count, nullptr);
  EXPECT_EQ(count->value, "");
  // The value written to the machine key must not appear in the user scope.
  EXPECT_EQ(find(*user, name_ + "_machine"), nullptr);

  // Looked up in a different case from the one it was written in, so stored_env_value matches
  // names regardless of case.
  EXPECT_EQ(stored_env_value(EnvScope::machine, name_ + "_MACHINE"), "机器");
  EXPECT_EQ(stored_env_value(EnvScope::user, name_ + "_missing"), std::nullopt);
}

TEST_F(RegistryTest, ReadsTheInternetSettings) {
  // Only the test prefix's settings: the values are removed again afterwards.
  reg_add(kInternetKey, "ProxyEnable", "REG_DWORD", "1");
  reg_add(kInternetKey, "ProxyServer", "REG_SZ", "127.0.0.1:7890");
  auto settings = read_internet_settings();
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->proxy_enable, 1u);
  EXPECT_EQ(settings->proxy_server, "127.0.0.1:7890");

  // Overwriting ProxyEnable as text and deleting ProxyServer must make both read back as nullopt,
  // not make the whole read fail.
  reg_add(kInternetKey, "ProxyEnable", "REG_SZ", "yes");  // not a number
  run_system_program("reg.exe", {"delete", kInternetKey, "/v", "ProxyServer", "/f"});
  settings = read_internet_settings();
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->proxy_enable, std::nullopt);
  EXPECT_EQ(settings->proxy_server, std::nullopt);
}

TEST_F(RegistryTest, ReadsProxyEnableInEitherByteOrder) {
  // Written with the API: reg.exe would write the big-endian type's number in its own order.
  auto write_enable = [&](DWORD type, std::vector<BYTE> data) {
    HKEY key = nullptr;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER,
                                L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings",
                                0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(::RegSetValueExW(key, L"ProxyEnable", 0, type, data.data(),
                               static_cast<DWORD>(data.size())),
              ERROR_SUCCESS);
    ::RegCloseKey(key);
    written_.emplace_back(kInternetKey, "ProxyEnable");
  };
  const struct {
    DWORD type;
    std::vector<BYTE> data;
    std::optional<std::uint32_t> read;
  } cases[] = {
      {REG_DWORD_BIG_ENDIAN, {0, 0, 0, 1}, 1u},
      {REG_DWORD_BIG_ENDIAN, {1, 0, 0, 0}, 0x01000000u},
      {REG_DWORD, {1, 0, 0, 0}, 1u},
      {REG_BINARY, {1, 0, 0, 0}, std::nullopt},
      {REG_DWORD_BIG_ENDIAN, {0, 0, 1}, std::nullopt},
  };
  // Big-endian 00 00 00 01 reads as 1 and big-endian 01 00 00 00 as 0x01000000, little-endian 01
  // 00 00 00 reads as 1, while the binary type and a three-byte value read as nullopt.
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.type << " " << c.data.size());
    write_enable(c.type, c.data);
    auto settings = read_internet_settings();
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->proxy_enable, c.read);
  }
}

}  // namespace
}  // namespace kovra::platform
