/*
 * Tests the codex_acl_reset fix on POSIX through run_fix, load_fix_records, undo_fix and
 * list_fixes. The fixture builds a .codex tree with locked-down modes and two links leading to a
 * locked outside tree; the reset must open the tree for its owner without following the links and
 * save each old mode to acl.json, and undo must restore them and drop the record. Refusals and
 * damaged backups must change no files, and each case checks whether a record is created or kept.
 */
#include "doctor/permission_reset.h"

#include <gtest/gtest.h>

#include <map>

#include "doctor/fix_records.h"
#include "doctor/fix_registry.h"
#include "support/test_support.h"

namespace kovra::doctor {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::ScopedEnv;
using testing::snapshot_tree;
using testing::TestHome;
using testing::write_file;

// The permission bits of the entry itself (links not followed).
unsigned mode_of(const fs::path& path) {
  // The 07777 mask keeps only the twelve mode bits; symlink_status reads a link's own entry, so
  // link targets are only read through their own paths.
  return static_cast<unsigned>(fs::symlink_status(path).permissions()) & 07777;
}

void set_mode(const fs::path& path, unsigned mode) {
  // replace sets exactly the given bits, so 0000 clears all of them.
  fs::permissions(path, static_cast<fs::perms>(mode), fs::perm_options::replace);
}

class PermissionResetTest : public ::testing::Test {
 protected:
  PermissionResetTest() {
    write_file(codex() / "config.toml", "x");
    write_file(codex() / "sub/.hidden", "h");
    write_file(home_ / "outside/target.txt", "t");
    fs::create_symlink(home_ / "outside/target.txt", codex() / "file-link");
    fs::create_symlink(home_ / "outside", codex() / "sub/folder-link");
    set_mode(codex() / "config.toml", 0444);
    set_mode(codex() / "sub/.hidden", 0000);
    // sub becomes 0500 only after .hidden has been written into it.
    set_mode(codex() / "sub", 0500);
    set_mode(home_ / "outside/target.txt", 0400);
    set_mode(home_ / "outside", 0500);
  }
  ~PermissionResetTest() override {
    // Let the temporary folder go away whatever the test left behind.
    for (const fs::path& path : {codex() / "sub", home_ / "outside"}) {
      std::error_code ignored;
      // Owner bits are added and errors ignored, so cleanup works however a test left these
      // folders.
      fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ignored);
    }
  }

  fs::path codex() const { return home_ / ".codex"; }

  std::map<std::string, unsigned> modes() const {
    std::map<std::string, unsigned> modes;
    for (const char* item : {".codex", ".codex/config.toml", ".codex/sub", ".codex/sub/.hidden",
                             "outside", "outside/target.txt"}) {
      modes[item] = mode_of(home_ / item);
    }
    return modes;
  }

  TestHome home_;
  ScopedEnv user_{"USERNAME", "kim"};
};

TEST_F(PermissionResetTest, ResetGivesAccessAndUndoPutsTheModesBack) {
  set_mode(codex(), 0550);
  const auto before = modes();
  EXPECT_EQ(run_fix("codex_acl_reset", {}).value(),
            "重置 Codex 文件夹权限：已完成。请完全退出 Codex 后重新打开");
  // Owner gets read and write on files and read, write and execute on folders, other bits kept:
  // 0550 becomes 0750, 0444 becomes 0644, 0000 becomes 0600; the outside entries keep their modes,
  // so no link was followed.
  EXPECT_EQ(modes(), (std::map<std::string, unsigned>{{".codex", 0750},
                                                      {".codex/config.toml", 0644},
                                                      {".codex/sub", 0700},
                                                      {".codex/sub/.hidden", 0600},
                                                      {"outside", 0500},
                                                      {"outside/target.txt", 0400}}));

  const FixRecord record = load_fix_records()->front();
  EXPECT_EQ(record.fix, "codex_acl_reset");
  EXPECT_EQ(record.title, "重置 Codex 文件夹权限");
  EXPECT_EQ(record.acl, codex().string());
  EXPECT_TRUE(record.files.empty());
  EXPECT_TRUE(record.changes.empty());
  const Json saved = Json::parse(read_file(*fixes_dir() / record.id / "acl.json"));
  ASSERT_EQ(saved.size(), 4u);  // the links are neither saved nor entered
  // The top folder comes first; the rest are compared as a map, with modes as four-digit octal
  // strings.
  EXPECT_EQ(saved[0], (Json{{"p", codex().string()}, {"s", "0550"}}));
  std::map<std::string, std::string> below;
  for (const Json& item : saved) below[item["p"]] = item["s"];
  EXPECT_EQ(below,
            (std::map<std::string, std::string>{{codex().string(), "0550"},
                                                {(codex() / "config.toml").string(), "0444"},
                                                {(codex() / "sub").string(), "0500"},
                                                {(codex() / "sub/.hidden").string(), "0000"}}));

  EXPECT_EQ(undo_fix(record.id).value(), "已撤回「重置 Codex 文件夹权限」");
  EXPECT_EQ(modes(), before);
  EXPECT_EQ(list_fixes().value(), Json::array());
  EXPECT_FALSE(fs::exists(*fixes_dir() / record.id));
}

TEST_F(PermissionResetTest, UndoingTheNewerOfTwoResetsRestoresWhatTheOlderSet) {
  ASSERT_TRUE(run_fix("codex_acl_reset", {}));
  const auto after_first = modes();
  set_mode(codex() / "config.toml", 0400);
  ASSERT_TRUE(run_fix("codex_acl_reset", {}));
  const auto records = *load_fix_records();
  ASSERT_EQ(records.size(), 2u);
  // records[0] is the newer reset: undoing it brings back the 0400 the second one saved, not the
  // 0444 the older one saved.
  ASSERT_TRUE(undo_fix(records[0].id));
  auto expected = after_first;
  expected[".codex/config.toml"] = 0400;
  EXPECT_EQ(modes(), expected);
}

TEST_F(PermissionResetTest, RefusalsLeaveNoRecord) {
  const std::pair<std::optional<std::string>, const char*> names[] = {
      {"DOMAIN\\kim", "无法确定当前 Windows 用户名"},
      {"", "无法确定当前 Windows 用户名"},
      {"a:b", "无法确定当前 Windows 用户名"},
  };
  const auto before = snapshot_tree(home_.path());
  for (const auto& [name, error] : names) {
    ScopedEnv user("USERNAME", name);
    EXPECT_EQ(run_fix("codex_acl_reset", {}).error(), error);
  }
  {
    ScopedEnv elsewhere("CODEX_HOME", (home_ / "missing").string());
    EXPECT_EQ(run_fix("codex_acl_reset", {}).error(), "没有找到 Codex 配置文件夹 .codex");
  }
  // Nothing under home changes and .kovra never appears, so every refusal comes before any backup.
  EXPECT_EQ(snapshot_tree(home_.path()), before);
  EXPECT_FALSE(fs::exists(home_ / ".kovra"));
  EXPECT_TRUE(usable_user_name("kim"));
  EXPECT_FALSE(usable_user_name("k\xFFm"));
}

TEST_F(PermissionResetTest, SavedEntriesOutsideTheFolderAreRefused) {
  ASSERT_TRUE(run_fix("codex_acl_reset", {}));
  const FixRecord record = load_fix_records()->front();
  const fs::path acl = *fixes_dir() / record.id / "acl.json";
  const auto after = modes();
  for (const std::string& entry : {(home_ / "outside/target.txt").string(),
                                   (codex() / "../outside").string(), std::string("relative")}) {
    SCOPED_TRACE(entry);
    Json saved = Json::parse(read_file(acl));
    saved.push_back(Json{{"p", entry}, {"s", "0777"}});
    write_file(acl, json_pretty(saved));
    // The bad entry follows four valid ones, yet no mode changes, so undo validates every entry
    // before applying any.
    EXPECT_EQ(undo_fix(record.id).error(), kUndoRecordDamaged);
    EXPECT_EQ(modes(), after);
  }
  write_file(acl, R"([{"p": ")" + codex().string() + R"(", "s": "rwx"}])");
  EXPECT_EQ(undo_fix(record.id).error(), kUndoRecordDamaged);
  fs::remove(acl);
  // A missing backup reports the system error text and leaves the record listed.
  EXPECT_EQ(undo_fix(record.id).error(), "读取备份失败：No such file or directory");
  EXPECT_EQ(modes(), after);
  EXPECT_EQ(list_fixes()->size(), 1u);
}

}  // namespace
}  // namespace kovra::doctor
