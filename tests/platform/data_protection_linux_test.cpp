#include "platform/data_protection.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/file_system.h"
#include "support/test_support.h"

namespace kovra::platform {
namespace {

namespace fs = std::filesystem;

class DataProtectionTest : public ::testing::Test {
 protected:
  void SetUp() override { set_machine_id("3d1219c7c4c5404aaa1f6d2a48adfda4\n"); }
  void set_machine_id(std::string_view id) {
    testing::write_file(home_ / ".platform" / "machine-id", id);
  }
  fs::path folder() const { return home_ / ".kovra"; }

  testing::TestHome home_;
};

TEST_F(DataProtectionTest, ReadsBackOnlyWhatItProtected) {
  const std::string secret = R"({"token":"feedbeef","email":"李雷@example.com"})";
  auto first = protect_data(secret, folder());
  auto second = protect_data(secret, folder());
  ASSERT_TRUE(first && second);
  EXPECT_EQ(unprotect_data(*first, folder()), secret);
  EXPECT_EQ(unprotect_data(*second, folder()), secret);
  // A fresh nonce every time, and nothing of the text in clear.
  EXPECT_NE(*first, *second);
  EXPECT_EQ(first->find("feedbeef"), std::string::npos);
  EXPECT_EQ(first->find("example.com"), std::string::npos);

  // The user's key: 32 bytes, readable by the user only.
  const fs::path key_file = folder() / "data-protection.key";
  EXPECT_EQ(fs::file_size(key_file), 32u);
  EXPECT_EQ(permission_bits(key_file), 0600u);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder()), fs::directory_iterator()), 1);

  // Every single changed byte is refused, and so is a cut-off buffer.
  for (std::size_t i = 0; i < first->size(); ++i) {
    std::string changed = *first;
    changed[i] = static_cast<char>(changed[i] ^ 0x01);
    EXPECT_FALSE(unprotect_data(changed, folder())) << "byte " << i;
  }
  EXPECT_FALSE(unprotect_data(first->substr(0, first->size() - 1), folder()));
  EXPECT_FALSE(unprotect_data("", folder()));
  EXPECT_TRUE(protect_data("", folder()).has_value());
}

TEST_F(DataProtectionTest, IsBoundToTheMachineAndTheUsersKey) {
  auto sealed = protect_data("secret", folder());
  ASSERT_TRUE(sealed);

  set_machine_id("0123456789abcdef0123456789abcdef\n");
  EXPECT_FALSE(unprotect_data(*sealed, folder()));
  set_machine_id("3d1219c7c4c5404aaa1f6d2a48adfda4");  // the same identity without the newline
  EXPECT_EQ(unprotect_data(*sealed, folder()), "secret");

  // Another user's key (here: the key of another data folder) does not open it.
  testing::TempDir other;
  ASSERT_TRUE(protect_data("x", other.path()));
  fs::copy_file(other / "data-protection.key", folder() / "data-protection.key",
                fs::copy_options::overwrite_existing);
  EXPECT_FALSE(unprotect_data(*sealed, folder()));

  // Without its key nothing reads back, and reading does not make a new key.
  fs::remove(folder() / "data-protection.key");
  EXPECT_FALSE(unprotect_data(*sealed, folder()));
  EXPECT_FALSE(fs::exists(folder() / "data-protection.key"));
}

TEST_F(DataProtectionTest, ABrokenKeyFileIsReplacedWhenProtecting) {
  testing::write_file(folder() / "data-protection.key", "short");
  auto sealed = protect_data("secret", folder());
  ASSERT_TRUE(sealed);
  EXPECT_EQ(fs::file_size(folder() / "data-protection.key"), 32u);
  EXPECT_EQ(unprotect_data(*sealed, folder()), "secret");

  // A folder where the key belongs cannot be replaced: protection is unavailable.
  fs::remove(folder() / "data-protection.key");
  fs::create_directories(folder() / "data-protection.key");
  EXPECT_FALSE(protect_data("secret", folder()));
}

TEST_F(DataProtectionTest, CallsThatCreateTheKeyAtOnceAgreeOnOne) {
  std::vector<std::optional<std::string>> sealed(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < sealed.size(); ++i) {
    threads.emplace_back([&, i] { sealed[i] = protect_data("same", folder()); });
  }
  for (auto& t : threads) t.join();
  for (const auto& s : sealed) {
    ASSERT_TRUE(s);
    EXPECT_EQ(unprotect_data(*s, folder()), "same");
  }
  // No temporary key file is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder()), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace kovra::platform
