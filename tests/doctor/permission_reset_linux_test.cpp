#include "doctor/permission_reset.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>

#include "doctor/fix_records.h"
#include "doctor/fix_registry.h"
#include "support/test_support.h"
#include "support/windows_programs.h"

namespace kovra::doctor {
namespace {

namespace fs = std::filesystem;
using Argv = std::vector<std::string>;
using testing::read_file;
using testing::ScopedEnv;
using testing::snapshot_tree;
using testing::TestHome;
using testing::write_file;

// The permission bits of the entry itself (links not followed).
unsigned mode_of(const fs::path& path) {
  // The 07777 mask drops anything above the twelve mode bits, such as perms::unknown for a missing
  // entry; symlink_status reads a link's own entry, so link targets are only ever read through
  // their own paths.
  return static_cast<unsigned>(fs::symlink_status(path).permissions()) & 07777;
}

void set_mode(const fs::path& path, unsigned mode) {
  // replace sets exactly the given bits, so 0000 really clears every bit instead of adding none.
  fs::permissions(path, static_cast<fs::perms>(mode), fs::perm_options::replace);
}

class PermissionResetTest : public ::testing::Test {
 protected:
  // Modes are set last because nothing could be written into sub once it is 0500; the outside tree
  // is locked too, so a reset that followed either link would show up as a changed mode there.
  PermissionResetTest() {
    write_file(codex() / "config.toml", "x");
    write_file(codex() / "sub/.hidden", "h");
    write_file(home_ / "outside/target.txt", "t");
    fs::create_symlink(home_ / "outside/target.txt", codex() / "file-link");
    fs::create_symlink(home_ / "outside", codex() / "sub/folder-link");
    set_mode(codex() / "config.toml", 0444);
    set_mode(codex() / "sub/.hidden", 0000);
    set_mode(codex() / "sub", 0500);
    set_mode(home_ / "outside/target.txt", 0400);
    set_mode(home_ / "outside", 0500);
  }
  ~PermissionResetTest() override {
    // Let the temporary folder go away whatever the test left behind.
    for (const fs::path& path : {codex() / "sub", home_ / "outside"}) {
      std::error_code ignored;
      // Owner bits are added rather than replaced, and errors are swallowed, so cleanup works even
      // when an entry is already open or missing.
      fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ignored);
    }
  }

  fs::path codex() const { return home_ / ".codex"; }

  // The links themselves are not listed; the two outside entries reveal whether a reset or an undo
  // followed a link.
  std::map<std::string, unsigned> modes() const {
    std::map<std::string, unsigned> modes;
    for (const char* item : {".codex", ".codex/config.toml", ".codex/sub", ".codex/sub/.hidden",
                             "outside", "outside/target.txt"}) {
      modes[item] = mode_of(home_ / item);
    }
    return modes;
  }

  TestHome home_;
  // USERNAME kim gives the reset a usable user name; the refusal test overrides it with names that
  // are refused.
  ScopedEnv user_{"USERNAME", "kim"};
};

TEST_F(PermissionResetTest, ResetGivesAccessAndUndoPutsTheModesBack) {
  // 0550 gives the top folder a mode the reset must change, so the first saved entry can be
  // checked against a known value.
  set_mode(codex(), 0550);
  const auto before = modes();
  EXPECT_EQ(run_fix("codex_acl_reset", {}).value(),
            "重置 Codex 文件夹权限：已完成。请完全退出 Codex 后重新打开");
  // Owner gains read and write on files and read, write and execute on folders, with group and
  // other bits kept: 0550 becomes 0750, 0444 becomes 0644, 0000 becomes 0600; the outside entries
  // keep 0500 and 0400, so neither link was followed.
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
  // The reset keeps no file copies or value changes; what undo needs lives in acl.json, with acl
  // naming the folder the backup belongs to.
  EXPECT_TRUE(record.files.empty());
  EXPECT_TRUE(record.changes.empty());
  const Json saved = Json::parse(read_file(*fixes_dir() / record.id / "acl.json"));
  ASSERT_EQ(saved.size(), 4u);  // the links are neither saved nor entered
  // The top folder is saved first and modes are kept as four-digit octal strings; the rest are
  // compared as a map because the test does not fix their order.
  EXPECT_EQ(saved[0], (Json{{"p", codex().string()}, {"s", "0550"}}));
  std::map<std::string, std::string> below;
  for (const Json& item : saved) below[item["p"]] = item["s"];
  EXPECT_EQ(below,
            (std::map<std::string, std::string>{{codex().string(), "0550"},
                                                {(codex() / "config.toml").string(), "0444"},
                                                {(codex() / "sub").string(), "0500"},
                                                {(codex() / "sub/.hidden").string(), "0000"}}));

  EXPECT_EQ(undo_fix(record.id).value(), "已撤回「重置 Codex 文件夹权限」");
  // Undo restores every saved mode exactly, including 0000 on the hidden file inside the once
  // read-only sub, then drops the record and its folder.
  EXPECT_EQ(modes(), before);
  EXPECT_EQ(list_fixes().value(), Json::array());
  EXPECT_FALSE(fs::exists(*fixes_dir() / record.id));
}

TEST_F(PermissionResetTest, UndoingTheNewerOfTwoResetsRestoresWhatTheOlderSet) {
  ASSERT_TRUE(run_fix("codex_acl_reset", {}));
  const auto after_first = modes();
  // A change between the two resets, so the second backup holds 0400 where the first holds 0444.
  set_mode(codex() / "config.toml", 0400);
  ASSERT_TRUE(run_fix("codex_acl_reset", {}));
  const auto records = *load_fix_records();
  ASSERT_EQ(records.size(), 2u);
  // records[0] must be the newer reset: undoing it restores the 0400 the second one saved, whereas
  // the older record would bring back 0444.
  ASSERT_TRUE(undo_fix(records[0].id));
  auto expected = after_first;
  expected[".codex/config.toml"] = 0400;
  EXPECT_EQ(modes(), expected);
}

TEST_F(PermissionResetTest, RefusalsLeaveNoRecord) {
  // Each of these user names is refused before anything is written: one with a domain part, an
  // empty one and one with a colon.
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
  // The home tree snapshot is unchanged and the .kovra folder never appears, so every refusal
  // comes before any backup or record is made.
  EXPECT_EQ(snapshot_tree(home_.path()), before);
  EXPECT_FALSE(fs::exists(home_ / ".kovra"));
  EXPECT_TRUE(usable_user_name("kim"));
  // usable_user_name also rejects a name holding a byte that is not valid UTF-8.
  EXPECT_FALSE(usable_user_name("k\xFFm"));
}

TEST_F(PermissionResetTest, AnUndoAfterTheCodexHomeMovedSaysSoAndChangesNothing) {
  ASSERT_TRUE(run_fix("codex_acl_reset", {}));
  const FixRecord record = load_fix_records()->front();
  const auto after = modes();
  const fs::path moved = home_ / "codex-elsewhere";
  write_file(moved / "config.toml", "x");
  {
    // With CODEX_HOME moved, record.acl no longer names the current folder, so undo refuses and
    // reports both paths instead of writing old modes onto another tree.
    ScopedEnv elsewhere("CODEX_HOME", moved.string());
    EXPECT_EQ(undo_fix(record.id).error(), "Codex 配置文件夹已不是 " + codex().string() +
                                               "（现在是 " + moved.string() +
                                               "），保存的权限属于原来的文件夹，未做任何修改。");
    EXPECT_EQ(modes(), after);
    EXPECT_EQ(list_fixes()->size(), 1u);
  }
  // Back in its place, the record is undone as usual.
  ASSERT_TRUE(undo_fix(record.id));
  EXPECT_TRUE(list_fixes()->empty());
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
    // The bad entry is appended after the four valid ones, yet no mode changes, so undo checks
    // every entry before applying any; an absolute path outside, a path leaving through .. and a
    // relative path are all refused.
    EXPECT_EQ(undo_fix(record.id).error(), kUndoRecordDamaged);
    EXPECT_EQ(modes(), after);
  }
  // A mode that is not an octal string also marks the record as damaged.
  write_file(acl, R"([{"p": ")" + codex().string() + R"(", "s": "rwx"}])");
  EXPECT_EQ(undo_fix(record.id).error(), kUndoRecordDamaged);
  fs::remove(acl);
  // A missing backup is reported with the system's error text, and the record is still listed
  // afterwards.
  EXPECT_EQ(undo_fix(record.id).error(), "读取备份失败：No such file or directory");
  EXPECT_EQ(modes(), after);
  EXPECT_EQ(list_fixes()->size(), 1u);
}

// Where the system has PowerShell and icacls (Windows), the fix runs them; here stand-ins take
// their place and record every call.
class AclResetTest : public ::testing::Test {
 protected:
  AclResetTest() {
    write_file(codex() / "config.toml", "x");
    // icacls.exe is added without a body; tests that need it to fail add it again with a script.
    programs_.add("icacls.exe");
  }

  fs::path codex() const { return home_ / ".codex"; }

  // PowerShell that writes `saved` where the save command says, as Windows PowerShell's
  // Set-Content does (UTF-8 with a byte-order mark), and does nothing for other commands.
  void powershell_saving(const std::string& saved) {
    write_file(home_ / "saved.json", "\xEF\xBB\xBF" + saved);
    // The script takes the command text, which is the fourth argument after -NoProfile,
    // -NonInteractive and -Command, pulls out the Set-Content target, turns doubled single quotes
    // back into one and copies saved.json there; without a target it writes nothing.
    programs_.add("powershell.exe",
                  "target=$(printf '%s' \"$4\" | sed -n \"s/.*Set-Content -LiteralPath "
                  "'\\(.*\\)' -Encoding UTF8\\$/\\1/p\" | sed \"s/''/'/g\")\n"
                  "[ -n \"$target\" ] && cp '" +
                      (home_ / "saved.json").string() + "' \"$target\"\nexit 0");
  }

  std::string one_item(const fs::path& path) const {
    // A one-entry backup naming path with a fixed descriptor string, in the form undo accepts.
    return Json::array({Json{{"p", path.string()}, {"s", "D:AI(A;OICI;FA;;;SY)"}}}).dump();
  }

  // folder and saved come in already quoted, so comparing against this also pins the quoting; the
  // command lists the folder itself and everything below it, hidden items included, and writes
  // each full name with its access descriptor as JSON.
  static std::string save_command(const std::string& folder, const std::string& saved) {
    return "$t=" + folder +
           "; @(Get-Item -LiteralPath $t -Force)+@(Get-ChildItem -LiteralPath $t -Recurse -Force) "
           "| ForEach-Object { [pscustomobject]@{p=$_.FullName; s=(Get-Acl -LiteralPath "
           "$_.FullName).GetSecurityDescriptorSddlForm('Access')} } | ConvertTo-Json -Depth 3 | "
           "Set-Content -LiteralPath " +
           saved + " -Encoding UTF8";
  }

  TestHome home_;
  ScopedEnv user_{"USERNAME", "kim"};
  testing::WindowsPrograms programs_;
};

TEST_F(AclResetTest, SavesWithPowerShellThenResetsAndGrantsWithIcacls) {
  powershell_saving(one_item(codex()));
  EXPECT_EQ(run_fix("codex_acl_reset", {}).value(),
            "重置 Codex 文件夹权限：已完成。请完全退出 Codex 后重新打开");
  const FixRecord record = load_fix_records()->front();
  EXPECT_EQ(record.acl, codex().string());
  const fs::path acl = *fixes_dir() / record.id / "acl.json";
  const std::string home = codex().string();
  // The backup runs first, then icacls resets permissions recursively and continues past errors,
  // and only then grants USERNAME full control inherited by files and folders.
  EXPECT_EQ(programs_.calls(), (std::vector<Argv>{
                                   {"powershell.exe", "-NoProfile", "-NonInteractive", "-Command",
                                    save_command("'" + home + "'", "'" + acl.string() + "'")},
                                   {"icacls.exe", home, "/reset", "/T", "/C"},
                                   {"icacls.exe", home, "/grant", "kim:(OI)(CI)F", "/C"},
                               }));

  EXPECT_EQ(undo_fix(record.id).value(), "已撤回「重置 Codex 文件夹权限」");
  // Undo reads acl.json back and reapplies each saved descriptor with Set-Acl, skipping entries
  // whose path no longer exists.
  EXPECT_EQ(programs_.calls().back(),
            (Argv{"powershell.exe", "-NoProfile", "-NonInteractive", "-Command",
                  "$list = Get-Content -LiteralPath '" + acl.string() +
                      "' -Raw | ConvertFrom-Json; foreach($e in $list){ if(Test-Path "
                      "-LiteralPath $e.p){ $a=Get-Acl -LiteralPath $e.p; "
                      "$a.SetSecurityDescriptorSddlForm($e.s,'Access'); Set-Acl -LiteralPath "
                      "$e.p -AclObject $a } }"}));
  EXPECT_EQ(list_fixes().value(), Json::array());
  EXPECT_FALSE(fs::exists(*fixes_dir() / record.id));
}

TEST_F(AclResetTest, EveryKindOfSingleQuoteInTheFolderIsDoubled) {
  // ' and the four quotation marks PowerShell also takes for a single quote: ‘ ’ ‚ ‛
  const fs::path folder = home_ / "it's \xE2\x80\x98q\xE2\x80\x99 \xE2\x80\x9A\xE2\x80\x9B $x";
  write_file(folder / "config.toml", "x");
  ScopedEnv elsewhere("CODEX_HOME", folder.string());
  powershell_saving(one_item(folder));
  ASSERT_TRUE(run_fix("codex_acl_reset", {}));
  // Each of the five quote characters is doubled inside the single-quoted literal, while $x stays
  // as it is because single quotes stop PowerShell from expanding it.
  const std::string quoted = "'" +
                             (home_ /
                              "it''s \xE2\x80\x98\xE2\x80\x98q\xE2\x80\x99\xE2\x80\x99 "
                              "\xE2\x80\x9A\xE2\x80\x9A\xE2\x80\x9B\xE2\x80\x9B $x")
                                 .string() +
                             "'";
  const FixRecord record = load_fix_records()->front();
  EXPECT_EQ(programs_.calls().front().back(),
            save_command(quoted, "'" + (*fixes_dir() / record.id / "acl.json").string() + "'"));
  // icacls gets the folder as one argument of its own, unquoted.
  EXPECT_EQ(programs_.calls()[1], (Argv{"icacls.exe", folder.string(), "/reset", "/T", "/C"}));
}

TEST_F(AclResetTest, AFailedBackupChangesNothingAndLeavesNoRecord) {
  struct Case {
    const char* body;  // none: PowerShell is not there
    std::string error;
  };
  const std::string prefix = "备份原权限失败，没有做任何修改。";
  // Four ways to fail the backup: no program, a run that writes no file, a failing run whose
  // stderr becomes the detail while its stdout is ignored, and a failing run with no stderr, which
  // gives the bare message.
  const std::vector<Case> cases = {
      {nullptr, prefix + "无法运行 powershell.exe：No such file or directory"},
      {"exit 0", prefix + "没有生成备份文件"},
      {"echo 'Get-Acl: denied' >&2; echo ignored; exit 1",
       prefix + "powershell.exe 执行失败：Get-Acl: denied"},
      {"exit 3", prefix + "powershell.exe 执行失败"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    // Removing first means the nullptr case really has no program and every other case gets a
    // fresh body.
    fs::remove(programs_.path("powershell.exe"));
    if (c.body) programs_.add("powershell.exe", c.body);
    EXPECT_EQ(run_fix("codex_acl_reset", {}).error(), c.error);
    EXPECT_EQ(list_fixes().value(), Json::array());
    // No fix folder is left behind, whether or not fixes_dir was ever created.
    EXPECT_TRUE(!fs::exists(*fixes_dir()) || fs::is_empty(*fixes_dir()));
  }
  // icacls is never run once the backup has failed.
  for (const Argv& call : programs_.calls()) EXPECT_EQ(call.front(), "powershell.exe");
}

TEST_F(AclResetTest, AFailedIcaclsRunKeepsTheRecordSoItCanBeUndone) {
  powershell_saving(one_item(codex()));
  // Fails only when the second argument, the one after the folder, is /reset; the grant would
  // succeed.
  programs_.add("icacls.exe", "[ \"$2\" = /reset ] && { echo 'Access is denied.' >&2; exit 5; }");
  EXPECT_EQ(run_fix("codex_acl_reset", {}).error(),
            "icacls.exe 执行失败：Access is denied.。原权限已备份，可在修复记录里撤回");
  EXPECT_EQ(programs_.calls().size(), 2u);  // the grant is not run
  EXPECT_EQ(list_fixes()->size(), 1u);

  // Now the reset passes and the grant fails without stderr, so the message has no detail; a
  // second record is kept because its backup exists.
  programs_.add("icacls.exe", "[ \"$2\" = /grant ] && exit 1; exit 0");
  EXPECT_EQ(run_fix("codex_acl_reset", {}).error(),
            "icacls.exe 执行失败。原权限已备份，可在修复记录里撤回");
  EXPECT_EQ(list_fixes()->size(), 2u);
}

TEST_F(AclResetTest, UndoHandsPowerShellOnlyEntriesOfTheFolder) {
  powershell_saving(one_item(codex()));
  ASSERT_TRUE(run_fix("codex_acl_reset", {}));
  const FixRecord record = load_fix_records()->front();
  const fs::path acl = *fixes_dir() / record.id / "acl.json";
  const std::size_t calls = programs_.calls().size();
  const std::string outside = (home_ / "outside").string();
  auto item = [](const std::string& path, const Json& descriptor) {
    return Json::array({Json{{"p", path}, {"s", descriptor}}}).dump();
  };
  // Each saved list is refused before PowerShell is called: a path outside, a path leaving through
  // .., a descriptor string undo rejects, a descriptor that is not a string, an item that is not
  // an object, and text that is not JSON.
  for (const std::string& saved :
       {item(outside, "D:(A;;FA;;;WD)"), item((codex() / "..").string(), "D:(A;;FA;;;WD)"),
        item(codex().string(), "O:BAG:BA"), item(codex().string(), 7), std::string("[1]"),
        std::string("not json")}) {
    SCOPED_TRACE(saved);
    write_file(acl, saved);
    EXPECT_EQ(undo_fix(record.id).error(), kUndoRecordDamaged);
  }
  // None of the refused lists added a call.
  EXPECT_EQ(programs_.calls().size(), calls);

  // One object for a folder with nothing in it; names compared without case, as Windows does.
  std::string upper = codex().string();
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  programs_.add("powershell.exe", "echo 'Set-Acl: denied' >&2; exit 1");
  // A single object instead of an array, a leading byte-order mark and an upper-cased path under
  // .codex are all accepted, so this time the failure comes from PowerShell itself.
  write_file(acl, "\xEF\xBB\xBF" + Json{{"p", upper + "/config.toml"}, {"s", "D:P"}}.dump());
  // The failed Set-Acl run is reported with its stderr, and the record is kept so undo can be
  // tried again.
  EXPECT_EQ(undo_fix(record.id).error(), "powershell.exe 执行失败：Set-Acl: denied");
  EXPECT_EQ(programs_.calls().size(), calls + 1);
  EXPECT_EQ(list_fixes()->size(), 1u);  // the record stays
}

}  // namespace
}  // namespace kovra::doctor
