#include "config/backup.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "base/json.h"
#include "config/files.h"
#include "platform/file_system.h"
#include "support/test_support.h"
#include "support/test_system.h"

namespace kovra::config {
namespace {

using testing::read_file;
using testing::snapshot_tree;
using testing::TestHome;
using testing::write_file;
namespace fs = std::filesystem;

class BackupTest : public ::testing::Test {
 protected:
  fs::path dir() const { return backup_dir(Target::codex).value(); }
  fs::path manifest() const { return dir() / "manifest.json"; }

  TestHome home_;
  fs::path a_ = home_ / "tool" / "a.json";
  fs::path b_ = home_ / "tool" / "b.json";
};

TEST_F(BackupTest, FirstBackupIsKeptAndLaterImportsOnlyAddNewFiles) {
  EXPECT_FALSE(backup_exists(Target::codex));
  write_file(a_, "A1");
  ASSERT_TRUE(backup_originals(Target::codex, {a_, b_}));
  EXPECT_TRUE(backup_exists(Target::codex));
  EXPECT_FALSE(backup_exists(Target::claude));
  EXPECT_EQ(Json::parse(read_file(manifest())),
            Json::array({Json{{"path", path_utf8(a_)}, {"saved_as", "0-a.json"}},
                         Json{{"path", path_utf8(b_)}, {"saved_as", nullptr}}}));
  EXPECT_EQ(read_file(dir() / "0-a.json"), "A1");

  // A file written for the first time by a later import is added as it is then; the files
  // backed up before keep their first copies.
  write_file(a_, "A2");
  write_file(b_, "B2");
  const fs::path c = home_ / "tool" / "c.json";
  write_file(c, "C");
  ASSERT_TRUE(backup_originals(Target::codex, {b_, a_, c}));
  const Json entries = Json::parse(read_file(manifest()));
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[1]["saved_as"], nullptr);
  EXPECT_EQ(entries[2]["saved_as"], "2-c.json");
  EXPECT_EQ(read_file(dir() / "0-a.json"), "A1");
  EXPECT_EQ(read_file(dir() / "2-c.json"), "C");
}

TEST_F(BackupTest, SecondBackupOfTheSameFilesLeavesTheManifestUntouched) {
  write_file(a_, "A1");
  ASSERT_TRUE(backup_originals(Target::codex, {a_, b_}));
  write_file(a_, "A2");
  const auto before = snapshot_tree(home_.path());
  ASSERT_TRUE(backup_originals(Target::codex, {a_, b_}));
  EXPECT_EQ(snapshot_tree(home_.path()), before);
}

TEST_F(BackupTest, DamagedManifestStopsTheBackupAndTheRestore) {
  for (const char* damaged :
       {"{}", R"([{"saved_as":"x"}])", R"([{"path":1}])", R"([{"path":"/x","saved_as":3}])",
        R"([{"path":"/x","saved_as":"../x"}])", R"([{"path":"/x","saved_as":"/etc/x"}])", "[",
        ""}) {
    SCOPED_TRACE(damaged);
    write_file(manifest(), damaged);
    write_file(a_, "A");
    const auto before = snapshot_tree(home_.path());
    EXPECT_EQ(backup_originals(Target::codex, {a_}).error(),
              "备份记录已损坏，为避免丢失原配置已停止导入。");
    EXPECT_EQ(restore_config(Target::codex).error(), "备份记录已损坏，未做任何修改。");
    EXPECT_EQ(snapshot_tree(home_.path()), before);
  }
}

TEST_F(BackupTest, RestorePutsFilesBackDeletesNewOnesAndForgetsTheBackup) {
  write_file(a_, "A1");
  ASSERT_TRUE(backup_originals(Target::codex, {a_, b_}));
  write_file(a_, "A2");
  write_file(b_, "B2");
  EXPECT_EQ(restore_config(Target::codex).value(), "已恢复到导入前的配置");
  EXPECT_EQ(read_file(a_), "A1");
  EXPECT_FALSE(fs::exists(b_));
  EXPECT_FALSE(fs::exists(dir()));
  EXPECT_FALSE(backup_exists(Target::codex));
  EXPECT_EQ(restore_config(Target::codex).error(), "没有找到导入前的备份，无需恢复。");

  // A file whose folder is gone is written back with the folder.
  write_file(a_, "A1");
  ASSERT_TRUE(backup_originals(Target::codex, {a_}));
  fs::remove_all(home_ / "tool");
  ASSERT_TRUE(restore_config(Target::codex));
  EXPECT_EQ(read_file(a_), "A1");
}

// A tool's file kept as a link into a dotfiles folder, to a file that did not exist yet: the
// import wrote the key through the link, so the restore removes that file and keeps the link.
TEST_F(BackupTest, RestoreRemovesTheFileBehindALinkAndKeepsTheLink) {
  const fs::path target = home_ / "dotfiles" / "auth.json";
  const fs::path link = home_ / ".codex" / "auth.json";
  fs::create_directories(target.parent_path());
  fs::create_directories(link.parent_path());
  std::error_code ec;
  fs::create_symlink(target, link, ec);
  if (ec) GTEST_SKIP() << "no symbolic links here: " << ec.message();
  ASSERT_TRUE(backup_originals(Target::codex, {link}));
  ASSERT_TRUE(write_file_atomic(link, "{\"OPENAI_API_KEY\": \"sk-1\"}"));
  ASSERT_TRUE(fs::exists(target));
  EXPECT_EQ(restore_config(Target::codex).value(), "已恢复到导入前的配置");
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::read_symlink(link), target);
  EXPECT_FALSE(fs::exists(target));
}

TEST_F(BackupTest, EmptyManifestRestoresToNothing) {
  write_file(manifest(), "[]");
  EXPECT_EQ(restore_config(Target::codex).value(), "已恢复到导入前的配置");
  EXPECT_FALSE(fs::exists(dir()));
}

TEST_F(BackupTest, FailedRestoreStopsAtTheEntryAndKeepsTheBackup) {
  write_file(a_, "A1");
  write_file(b_, "B1");
  ASSERT_TRUE(backup_originals(Target::codex, {a_, b_}));
  write_file(a_, "A2");
  write_file(b_, "B2");
  fs::remove(dir() / "0-a.json");
  auto missing = restore_config(Target::codex);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "读取备份失败：" + testing::file_not_found_text());
  EXPECT_EQ(read_file(b_), "B2");
  EXPECT_TRUE(backup_exists(Target::codex));

  // A target that cannot be written (a folder stands in the way of its parent): named, the
  // earlier entries restored, nothing half-written left behind.
  write_file(dir() / "0-a.json", "A1");
  fs::remove(b_);
  fs::remove_all(home_ / "tool");
  write_file(home_ / "tool", "a plain file where the folder was");
  auto blocked = restore_config(Target::codex);
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(blocked.error().starts_with("恢复 " + path_utf8(a_) + " 失败：")) << blocked.error();
  EXPECT_TRUE(backup_exists(Target::codex));
  EXPECT_EQ(read_file(home_ / "tool"), "a plain file where the folder was");
}

#ifndef _WIN32
TEST_F(BackupTest, ACopyOntoAFullDiskSaysSo) {
  // The backup folder on a file system too small for the copy: the system's own word for a
  // full disk, not a general input/output error.
  fs::create_directories(dir());
  if (!testing::mount_small_private_folder(dir(), 64 * 1024)) {
    GTEST_SKIP() << "a small file system of the test's own cannot be mounted here";
  }
  write_file(a_, std::string(256 * 1024, 'x'));
  EXPECT_EQ(backup_originals(Target::codex, {a_}).error(),
            "备份 " + path_utf8(a_) + " 失败：" + platform::system_error_text(ENOSPC));
  EXPECT_EQ(platform::system_error_text(ENOSPC), "No space left on device");
}
#endif

TEST_F(BackupTest, RestoreReplacesTheFileRatherThanRewritingItInPlace) {
  write_file(a_, "A1");
  ASSERT_TRUE(backup_originals(Target::codex, {a_}));
  write_file(a_, "A2 imported");
  // A second name of the imported file keeps its content: the restored file is a new one put
  // in place by a rename, so a reader never sees a half-written configuration.
  const fs::path other_name = home_ / "tool" / "hard-link";
  fs::create_hard_link(a_, other_name);
  ASSERT_TRUE(restore_config(Target::codex));
  EXPECT_EQ(read_file(a_), "A1");
  EXPECT_EQ(read_file(other_name), "A2 imported");
}

TEST_F(BackupTest, KeysStayTheOwnersInTheBackupAndWhenRestored) {
  const fs::path auth = home_ / ".codex" / "auth.json";
  const fs::path config = home_ / ".codex" / "config.toml";
  write_file(auth, R"({"OPENAI_API_KEY":"sk-old"})");
  write_file(config, "model = 'o3'\n");
  ASSERT_TRUE(platform::set_permission_bits(auth, 0600u));
  ASSERT_TRUE(platform::set_permission_bits(config, 0640u));
  ASSERT_TRUE(backup_originals(Target::codex, {config, auth}));
  EXPECT_EQ(platform::permission_bits(dir()), testing::shown_folder_bits(0700u));

  // The user deletes auth.json; config.toml is still there with its own bits. (On Windows
  // both come back writable: the key file is the user's through the inherited access list.)
  fs::remove(auth);
  ASSERT_TRUE(restore_config(Target::codex));
  EXPECT_EQ(read_file(auth), R"({"OPENAI_API_KEY":"sk-old"})");
  EXPECT_EQ(platform::permission_bits(auth), testing::shown_file_bits(0600u));
  EXPECT_EQ(platform::permission_bits(config), testing::shown_file_bits(0640u));
}

TEST(ConfigFilesTest, ListsEachToolsFiles) {
  TestHome home;
  EXPECT_EQ(config_files(Target::codex).value(),
            (std::vector<fs::path>{home / ".codex/config.toml", home / ".codex/auth.json",
                                   home / ".codex/kovra-models.json"}));
  testing::ScopedEnv claude("CLAUDE_CONFIG_DIR", (home / "cc").string());
  EXPECT_EQ(config_files(Target::claude).value(),
            (std::vector<fs::path>{home / "cc/settings.json", home / ".claude.json"}));
}

}  // namespace
}  // namespace kovra::config
