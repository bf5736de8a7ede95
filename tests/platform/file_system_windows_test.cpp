#include <gtest/gtest.h>
#include <windows.h>

#include <thread>

#include "base/path_text.h"
#include "config/files.h"
#include "platform/file_system.h"
#include "platform/wide_text.h"
#include "support/test_support.h"

namespace kovra::platform {
namespace {

namespace fs = std::filesystem;

TEST(FileSystemWindowsTest, NamesThatAreNotAsciiReachTheSystemAsWritten) {
  testing::TempDir dir;
  const fs::path file = dir.path() / utf8_path("配置 文件.json");
  ASSERT_TRUE(write_file_synced(file, "{}", std::nullopt));
  // The same name as the system lists it, and as text.
  EXPECT_EQ(fs::directory_iterator(dir.path())->path().filename(), utf8_path("配置 文件.json"));
  EXPECT_EQ(path_utf8(file.filename()), "配置 文件.json");
  EXPECT_EQ(read_whole_file(file).value(), "{}");
  auto missing = read_whole_file(dir.path() / utf8_path("没有.json"));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().missing);
  EXPECT_FALSE(missing.error().reason.empty());
  // A folder is no file, and not a missing one.
  auto folder = read_whole_file(dir.path());
  ASSERT_FALSE(folder);
  EXPECT_FALSE(folder.error().missing);
}

// A device reached through a name is no file: neither read nor written, and nothing waits.
TEST(FileSystemWindowsTest, DevicesAreNeitherReadNorWritten) {
  const fs::path device = L"\\\\.\\NUL";
  auto read = read_whole_file(device);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().reason, kNotRegularFileText);
  EXPECT_TRUE(is_special_file(device));
  EXPECT_EQ(write_file_synced(device, "x", std::nullopt).error(), kNotRegularFileText);
  testing::TempDir dir;
  EXPECT_FALSE(is_special_file(dir.path()));
  testing::write_file(dir / "a.txt", "a");
  EXPECT_FALSE(is_special_file(dir / "a.txt"));
}

TEST(FileSystemWindowsTest, ReplacesExistingFiles) {
  testing::TempDir dir;
  const fs::path target = dir / "target.txt";
  testing::write_file(target, "old");
  testing::write_file(dir / "new.txt", "new");
  ASSERT_TRUE(rename_replace(dir / "new.txt", target));
  EXPECT_EQ(testing::read_file(target), "new");
  EXPECT_FALSE(fs::exists(dir / "new.txt"));

  // Failures carry the system's text.
  auto gone = rename_replace(dir / "absent.txt", target);
  ASSERT_FALSE(gone);
  EXPECT_FALSE(gone.error().empty());
  EXPECT_EQ(testing::read_file(target), "new");
}

TEST(FileSystemWindowsTest, ReadOnlyIsTheOnlyPermissionBit) {
  testing::TempDir dir;
  const fs::path file = dir / "secret.dat";
  ASSERT_TRUE(write_file_synced(file, "x", 0600u));
  EXPECT_EQ(permission_bits(file), 0666u);
  ASSERT_TRUE(set_permission_bits(file, 0444u));
  EXPECT_EQ(permission_bits(file), 0444u);
  EXPECT_EQ(own_permission_bits(file), 0444u);
  ASSERT_TRUE(set_permission_bits(file, 0644u));
  EXPECT_EQ(permission_bits(file), 0666u);
  EXPECT_EQ(permission_bits(dir.path()), 0777u);
  EXPECT_EQ(permission_bits(dir / "absent"), std::nullopt);
}

// A write in place empties the file it writes over; a new file is made only where nothing is,
// read-only from the start when asked, and a read-only file is removed all the same.
TEST(FileSystemWindowsTest, NewFilesAreMadeOnlyWhereNothingIs) {
  testing::TempDir dir;
  const fs::path probe = dir / "probe";
  testing::write_file(probe, "a much longer old content");
  ASSERT_TRUE(write_file_synced(probe, "x", std::nullopt));
  EXPECT_EQ(testing::read_file(probe), "x");

  EXPECT_EQ(create_file_synced(probe, "y", std::nullopt).error(),
            windows_error_text(ERROR_FILE_EXISTS));
  EXPECT_EQ(testing::read_file(probe), "x");
  fs::create_directories(dir / "folder");
  EXPECT_FALSE(create_file_synced(dir / "folder", "y", std::nullopt));
  EXPECT_EQ(own_entry_kind(dir / "folder"), OwnKind::folder);

  const fs::path secret = dir / "secret.dat";
  ASSERT_TRUE(create_file_synced(secret, "s", 0444u));
  EXPECT_EQ(testing::read_file(secret), "s");
  EXPECT_EQ(permission_bits(secret), 0444u);
  EXPECT_EQ(own_entry_kind(secret), OwnKind::file);
  ASSERT_TRUE(remove_entry(secret));
  EXPECT_EQ(own_entry_kind(secret), OwnKind::missing);
}

TEST(FileSystemWindowsTest, ConcurrentReplacesOfOneFileAllLand) {
  // Windows refuses a replace while another one of the same file is under way; the writer
  // tries again, so that every save succeeds and the file is always one whole version.
  testing::TempDir dir;
  const fs::path target = dir / "account.dat";
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round) {
        const std::string text(1000 + t, static_cast<char>('a' + t));
        if (!config::write_file_atomic(dir / ("file" + std::to_string(t) + ".json"), text)) {
          ++failures;
        }
        const fs::path temporary = dir / ("t" + std::to_string(t) + ".tmp");
        if (!write_file_synced(temporary, text, std::nullopt) ||
            !rename_replace(temporary, target)) {
          ++failures;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  const std::string last = testing::read_file(target);
  ASSERT_GE(last.size(), 1000u);
  EXPECT_EQ(last, std::string(last.size(), last.front()));
}

}  // namespace
}  // namespace kovra::platform
