#include "account/saved_account.h"

#include <gtest/gtest.h>

#include <thread>

#include "account/account_fixture.h"
#include "platform/data_protection.h"
#include "platform/file_system.h"
#include "platform/overrides.h"
#include "support/test_system.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/wide_text.h"
#include "support/windows_helpers.h"
#endif

namespace kovra::account {
namespace {

namespace fs = std::filesystem;

const Saved kFull{std::string(64, 'e'), "李雷@example.com", "sk-gpt-0123456789", "sk-claude-9876"};

class SavedAccountTest : public testing::AccountTest {
 protected:
  // Stores arbitrary text the way the program protects its record.
  void store_protected(std::string_view text) {
    auto blob = platform::protect_data(text, home_ / ".kovra");
    ASSERT_TRUE(blob);
    testing::write_file(account_file(), *blob);
  }

  // How the file keeps the record from everyone else. Linux: the file is its owner's alone.
  // Windows: the file is exactly the blob of the system's data protection for this user, with
  // nothing of our own around it, and the system itself reads it back.
  void expect_kept_from_others(const std::string& record) {
#ifdef _WIN32
    EXPECT_EQ(testing::dpapi_unprotect(testing::read_file(account_file())), record);
#else
    (void)record;
    EXPECT_EQ(platform::permission_bits(account_file()), 0600u);
#endif
  }
};

TEST_F(SavedAccountTest, KeepsTheRecordProtectedAcrossRestarts) {
  ASSERT_TRUE(save_account(kFull));
  const std::string bytes = testing::read_file(account_file());
  EXPECT_EQ(bytes.find(kFull.token), std::string::npos);
  EXPECT_EQ(bytes.find("example.com"), std::string::npos);
  EXPECT_EQ(bytes.find("sk-"), std::string::npos);
  EXPECT_EQ(load_saved_account(), kFull);  // nothing is kept in memory: this reads the file
  EXPECT_EQ(saved_gpt_key(), "sk-gpt-0123456789");

  // The record inside: compact, keys in order, absent keys null.
  const std::string full_record =
      R"({"token":")" + kFull.token +
      R"(","email":"李雷@example.com","gpt_key":"sk-gpt-0123456789","claude_key":"sk-claude-9876"})";
  auto plain = platform::unprotect_data(bytes, home_ / ".kovra");
  ASSERT_TRUE(plain);
  EXPECT_EQ(*plain, full_record);
  expect_kept_from_others(full_record);
  ASSERT_TRUE(save_account({"t", "a@b.co", std::nullopt, std::nullopt}));
  const std::string short_record =
      R"({"token":"t","email":"a@b.co","gpt_key":null,"claude_key":null})";
  EXPECT_EQ(platform::unprotect_data(testing::read_file(account_file()), home_ / ".kovra"),
            short_record);
  expect_kept_from_others(short_record);
}

TEST_F(SavedAccountTest, ReadsOnlyWellFormedRecords) {
  struct Case {
    const char* text;
    std::optional<Saved> expected;
  };
  const Case cases[] = {
      {R"({"token":"t","email":"e"})", Saved{"t", "e", std::nullopt, std::nullopt}},
      {R"({"token":"t","email":"e","gpt_key":null,"claude_key":"c","other":1}  )",
       Saved{"t", "e", std::nullopt, "c"}},
      {R"({"token":"t","email":"e","gpt_key":""})", Saved{"t", "e", "", std::nullopt}},
      {R"({"email":"e"})", std::nullopt},
      {R"({"token":1,"email":"e"})", std::nullopt},
      {R"({"token":"t","email":"e","gpt_key":5})", std::nullopt},
      {R"(["t","e"])", std::nullopt},
      {R"({"token":"t","email":"e"} x)", std::nullopt},
  };
  for (const Case& c : cases) {
    store_protected(c.text);
    EXPECT_EQ(load_saved_account(), c.expected) << c.text;
  }
  // An empty key is kept as it is, but it is no key to use.
  store_protected(R"({"token":"t","email":"e","gpt_key":""})");
  EXPECT_EQ(saved_gpt_key(), std::nullopt);
}

TEST_F(SavedAccountTest, AFileFromElsewhereOrChangedReadsAsSignedOut) {
  ASSERT_TRUE(save_account(kFull));
  const std::string bytes = testing::read_file(account_file());

  take_sign_in_elsewhere("ffffffffffffffffffffffffffffffff");
  EXPECT_EQ(load_saved_account(), std::nullopt);
  bring_sign_in_home(bytes);
  ASSERT_EQ(load_saved_account(), kFull);

  std::string flipped = bytes;
  flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x80);
  testing::write_file(account_file(), flipped);
  EXPECT_EQ(load_saved_account(), std::nullopt);

  // Cut short, or cut down to nothing: no sign-in either.
  for (std::size_t keep : {bytes.size() - 1, bytes.size() / 2, std::size_t{0}}) {
    testing::write_file(account_file(), bytes.substr(0, keep));
    EXPECT_EQ(load_saved_account(), std::nullopt) << keep;
  }

  // The plain record, as someone might write it by hand, is not a sign-in either.
  testing::write_file(account_file(), R"({"token":"t","email":"e"})");
  EXPECT_EQ(load_saved_account(), std::nullopt);
}

TEST_F(SavedAccountTest, AFolderThatCannotBeMadeIsRefusedInTheSystemsWords) {
  // A plain file where the program's data folder goes.
  const fs::path folder = account_file().parent_path();
  fs::remove_all(folder);
  testing::write_file(folder, "x");
  EXPECT_EQ(save_account(kFull).error(), testing::make_folder_error_text(folder));
  EXPECT_EQ(testing::read_file(folder), "x");
}

TEST_F(SavedAccountTest, FailedSavesKeepTheEarlierSignIn) {
  ASSERT_TRUE(save_account(kFull));
  const std::string before = testing::read_file(account_file());

  // A folder in place of the file: the write fails with the system's reason.
  fs::remove(account_file());
  fs::create_directories(account_file() / "inside");
  auto failed = save_account(kFull);
  ASSERT_FALSE(failed);
#ifdef _WIN32
  EXPECT_EQ(failed.error(),
            "保存登录信息失败：" + platform::windows_error_text(ERROR_ACCESS_DENIED));
#else
  EXPECT_EQ(failed.error(), "保存登录信息失败：Is a directory");
#endif
  EXPECT_TRUE(fs::exists(account_file() / "inside"));
  fs::remove_all(account_file());
  testing::write_file(account_file(), before);

#ifdef _WIN32
  {
    // Another program holds the file open without sharing it: the replace is refused, also
    // after the program's retries, and the earlier record stays whole.
    testing::HeldFile held(account_file());
    auto refused = save_account({"t", "a@b.co", std::nullopt, std::nullopt});
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error() ==
                    "保存登录信息失败：" + platform::windows_error_text(ERROR_SHARING_VIOLATION) ||
                refused.error() ==
                    "保存登录信息失败：" + platform::windows_error_text(ERROR_ACCESS_DENIED))
        << refused.error();
  }
  EXPECT_EQ(testing::read_file(account_file()), before);
#endif

  {
    // No data folder can be made: the system's text alone.
    testing::TempDir other;
    testing::write_file(other / ".kovra", "a plain file");
    testing::ScopedEnv moved("KOVRA_HOME", other.path().string());
    auto no_folder = save_account(kFull);
    ASSERT_FALSE(no_folder);
    EXPECT_EQ(no_folder.error().find("保存"), std::string::npos);
    EXPECT_FALSE(no_folder.error().empty());
  }

  // No temporary file is left where the real record lives, and it is unchanged and still the
  // sign-in.
  EXPECT_EQ(testing::read_file(account_file()), before);
  EXPECT_EQ(load_saved_account(), kFull);
  for (const auto& entry : fs::directory_iterator(home_ / ".kovra")) {
    EXPECT_EQ(entry.path().extension(), entry.path().filename() == "account.dat" ? ".dat" : ".key");
  }
}

TEST_F(SavedAccountTest, ClearingForgetsAndComplainsOnlyOfWhatStays) {
  EXPECT_TRUE(clear_saved_account());  // nothing there yet
  ASSERT_TRUE(save_account(kFull));
  EXPECT_TRUE(clear_saved_account());
  EXPECT_FALSE(fs::exists(account_file()));
  EXPECT_EQ(load_saved_account(), std::nullopt);

  testing::ScopedEnv no_home("KOVRA_HOME", std::nullopt);
  platform::Overrides none = platform::overrides();
  none.profile_dir = std::filesystem::path();
  platform::set_overrides(none);
  EXPECT_TRUE(clear_saved_account());
  EXPECT_EQ(load_saved_account(), std::nullopt);
  EXPECT_EQ(save_account(kFull).error(), "找不到当前用户目录");
}

TEST_F(SavedAccountTest, SavesAtTheSameTimeLeaveOneWholeRecord) {
  std::vector<Saved> records;
  for (int i = 0; i < 8; ++i) {
    records.push_back(
        {std::string(64, static_cast<char>('a' + i)), "u@b.co", std::nullopt, std::nullopt});
  }
  std::vector<std::thread> threads;
  for (const Saved& r : records) {
    threads.emplace_back([&r] { EXPECT_TRUE(save_account(r)); });
  }
  for (auto& t : threads) t.join();
  auto loaded = load_saved_account();
  ASSERT_TRUE(loaded);
  EXPECT_NE(std::find(records.begin(), records.end(), *loaded), records.end());
}

}  // namespace
}  // namespace kovra::account
