#include "doctor/fix_records.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/clock.h"
#include "base/path_text.h"
#include "doctor/fix_registry.h"
#include "platform/file_system.h"
#include "support/test_support.h"
#include "support/test_system.h"

namespace kovra::doctor {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::snapshot_tree;
using testing::TestHome;
using testing::write_file;

class FixRecordsTest : public ::testing::Test {
 protected:
  fs::path manifest() const { return home_ / ".kovra/backup/fixes/manifest.json"; }
  // As the program joins them, so that they compare as texts too.
  fs::path env() const { return home_ / ".codex" / ".env"; }
  fs::path settings() const { return home_ / ".claude" / "settings.json"; }
  fs::path toml() const { return home_ / ".codex" / "config.toml"; }

  FixRecord only_record() {
    auto records = load_fix_records();
    EXPECT_TRUE(records);
    EXPECT_EQ(records->size(), 1u);
    return records->front();
  }

  TestHome home_;
};

TEST(ContentFingerprintTest, HashesTheBytesAndCountsThem) {
  EXPECT_EQ(content_fingerprint("abc"), "ef09e0f4895a251d-3");
  EXPECT_EQ(content_fingerprint("中"), content_fingerprint("中"));
  EXPECT_NE(content_fingerprint("abc\n"), content_fingerprint("abc\r\n"));
  EXPECT_TRUE(content_fingerprint("").ends_with("-0"));
}

TEST_F(FixRecordsTest, RecordsNameTheirCopiesAndFingerprints) {
  write_file(env(), "ALL_PROXY=a\n");
  write_file(settings(), "{\"env\": {\"HTTPS_PROXY\": \"b\"}}");
  ASSERT_TRUE(run_fix("proxy_clear", {}));
  const FixRecord record = only_record();
  ASSERT_EQ(record.files.size(), 2u);
  EXPECT_EQ(record.files[0].path, path_utf8(settings()));
  EXPECT_EQ(record.files[0].before, "0-settings.json");
  EXPECT_EQ(record.files[0].after, content_fingerprint("{}\n"));
  EXPECT_EQ(record.files[1].path, path_utf8(env()));
  EXPECT_EQ(record.files[1].before, "1-.env");
  EXPECT_EQ(record.files[1].after, content_fingerprint(""));
  const fs::path folder = *fixes_dir() / utf8_path(record.id);
  EXPECT_EQ(read_file(folder / "0-settings.json"), "{\"env\": {\"HTTPS_PROXY\": \"b\"}}");
  EXPECT_EQ(read_file(folder / "1-.env"), "ALL_PROXY=a\n");

  const Json stored = Json::parse(read_file(manifest()));
  EXPECT_EQ(stored[0]["changes"], Json::array({Json{{"file", path_utf8(settings())},
                                                    {"kind", "json"},
                                                    {"keys", Json::array({"env", "HTTPS_PROXY"})},
                                                    {"old", "b"}},
                                               Json{{"file", path_utf8(env())},
                                                    {"kind", "env"},
                                                    {"keys", Json::array({"ALL_PROXY"})},
                                                    {"old", "a"}}}));
  EXPECT_EQ(stored[0]["acl"], nullptr);

  // A fix whose only file did not exist keeps no copy; the newest is listed first.
  ASSERT_TRUE(run_fix("claude_stable", {}));
  ASSERT_TRUE(run_fix("codex_sandbox", {}));
  auto listed = list_fixes();
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 3u);
  const Json newest = (*listed)[0];
  EXPECT_EQ(newest["title"], "Codex 沙盒改为 unelevated");
  EXPECT_EQ(newest["files"], Json::array({path_utf8(toml())}));
  EXPECT_EQ(std::vector<std::string>({"id", "title", "time", "files"}), [&] {
    std::vector<std::string> keys;
    for (const auto& item : newest.items()) keys.push_back(item.key());
    return keys;
  }());
  const FixRecord sandbox = load_fix_records()->front();
  EXPECT_EQ(sandbox.files[0].before, std::nullopt);
  EXPECT_TRUE(fs::is_empty(*fixes_dir() / utf8_path(sandbox.id)));
  // Distinct times even when applied within one millisecond.
  const auto all = *load_fix_records();
  EXPECT_NE(all[0].time, all[1].time);
  EXPECT_NE(all[1].time, all[2].time);
}

TEST_F(FixRecordsTest, RecordsAreTheOwnersAlone) {
  write_file(env(), "HTTP_PROXY=http://user:secret@127.0.0.1:8080\n");
  ASSERT_TRUE(run_fix("proxy_clear", {}));
  const FixRecord record = only_record();
  ASSERT_NE(read_file(manifest()).find("secret"), std::string::npos);
  // (On Windows the records are the user's through the access list they inherit from the
  // profile folder; the program keeps them writable.)
  const unsigned file_bits = testing::shown_file_bits(0600u);
  const unsigned folder_bits = testing::shown_folder_bits(0700u);
  EXPECT_EQ(platform::permission_bits(manifest()), file_bits);
  EXPECT_EQ(platform::permission_bits(*fixes_dir()), folder_bits);
  EXPECT_EQ(platform::permission_bits(*fixes_dir() / utf8_path(record.id)), folder_bits);
  EXPECT_EQ(platform::permission_bits(*fixes_dir() / utf8_path(record.id) /
                                      utf8_path(record.files[0].before.value())),
            file_bits);

  // A manifest and folder left open by an older version are closed at the next save.
  ASSERT_TRUE(platform::set_permission_bits(manifest(), 0644u));
  ASSERT_TRUE(platform::set_permission_bits(*fixes_dir(), 0755u));
  ASSERT_TRUE(undo_fix(record.id));
  EXPECT_EQ(platform::permission_bits(manifest()), file_bits);
  EXPECT_EQ(platform::permission_bits(*fixes_dir()), folder_bits);
}

TEST_F(FixRecordsTest, ARecordFolderThatCannotBeMadeSaysWhatTheSystemSays) {
  const FixRecord record = new_fix_record({}, "codex_proxy", "t");
  const fs::path folder = *fixes_dir() / utf8_path(record.id);
  write_file(folder, "a plain file in the record folder's place");
  EXPECT_EQ(create_record_folder(record).error(),
            "创建备份目录失败：" + testing::make_folder_error_text(folder));
}

TEST_F(FixRecordsTest, TimesAreRaisedPastTakenOnes) {
  std::vector<FixRecord> records;
  const std::uint64_t now = now_ms();
  for (std::uint64_t t = now; t < now + 2000; ++t) {
    FixRecord taken;
    taken.time = t;
    records.push_back(taken);
  }
  const FixRecord record = new_fix_record(records, "codex_sandbox", "t");
  EXPECT_EQ(record.time, now + 2000);
  EXPECT_EQ(record.id, std::to_string(now + 2000) + "-codex_sandbox");
}

TEST_F(FixRecordsTest, UndoAfterAHandEditRevertsOnlyTheFixKeys) {
  write_file(env(), "HTTP_PROXY=http://old:1\nOTHER=1\n");
  write_file(toml(), "[desktop]\nlocaleOverride = 'en-US' # mine\n");
  ASSERT_TRUE(run_fix("codex_proxy", {"http://127.0.0.1:7890", {}}));
  const std::string proxy_id = load_fix_records()->front().id;
  ASSERT_TRUE(run_fix("codex_ui_zh", {}));
  const std::string ui_id = load_fix_records()->front().id;

  write_file(env(), read_file(env()) + "NEW=1\n");
  write_file(toml(), "model = 'o3'\n" + read_file(toml()));
  EXPECT_EQ(
      undo_fix(proxy_id).value(),
      "已撤回「Codex 代理设为 http://127.0.0.1:7890」。文件之后又被改过，所以只还原了这次修改的"
      "设置项");
  EXPECT_EQ(read_file(env()), "HTTP_PROXY=http://old:1\nOTHER=1\nNEW=1\n");
  EXPECT_EQ(undo_fix(ui_id).value(),
            "已撤回「Codex 桌面版界面改为中文」。文件之后又被改过，所以只还原了这次修改的设置项");
  EXPECT_EQ(read_file(toml()), "model = 'o3'\n[desktop]\nlocaleOverride = 'en-US' # mine\n");
  EXPECT_EQ(list_fixes().value(), Json::array());
  EXPECT_EQ(undo_fix(ui_id).error(), "找不到这条修复记录，可能已经撤回过了");
}

TEST_F(FixRecordsTest, AnInlineTableValueComesBackAsWrittenAfterAHandEdit) {
  struct Case {
    const char* fix;
    std::string text;
    std::string old;
  };
  const Case cases[] = {
      {"codex_ui_zh", "[desktop]\nlocaleOverride = { a = 1 }  # mine\nx = 2\n", "{ a = 1 }"},
      {"codex_sandbox", "[windows]\nsandbox = { a = 1, b = [1, 2] }\n[other]\ny = 3\n",
       "{ a = 1, b = [1, 2] }"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fix);
    write_file(toml(), c.text);
    ASSERT_TRUE(run_fix(c.fix, {}));
    const FixRecord record = only_record();
    ASSERT_EQ(record.changes.size(), 1u);
    EXPECT_EQ(record.changes[0].old, c.old);
    write_file(toml(), "model = 'o3'\n" + read_file(toml()));
    EXPECT_TRUE(undo_fix(record.id).value().ends_with("所以只还原了这次修改的设置项"));
    EXPECT_EQ(read_file(toml()), "model = 'o3'\n" + c.text);
  }
}

TEST_F(FixRecordsTest, UndoOfADeletedFileWritesNothing) {
  write_file(settings(), "{}");
  ASSERT_TRUE(run_fix("claude_chinese", {}));
  fs::remove(settings());
  EXPECT_EQ(undo_fix(only_record().id).value(),
            "已撤回「Claude Code 改为中文回复」。文件之后又被改过，所以只还原了这次修改的设置项");
  EXPECT_FALSE(fs::exists(settings()));
}

// -0 replaced by a fix stands as written in the record, and comes back so by undo; the file's
// other numbers keep their text through the fix.
TEST_F(FixRecordsTest, MinusZeroIsRecordedAndPutBackAsWritten) {
  write_file(settings(), R"({"language": -0, "zoom": [-0, 0]})");
  ASSERT_TRUE(run_fix("claude_chinese", {}));
  EXPECT_EQ(read_file(settings()),
            "{\n  \"language\": \"Simplified Chinese\",\n  \"zoom\": [\n    -0,\n    0\n  ]\n}\n");
  EXPECT_NE(read_file(manifest()).find("\"old\": -0\n"), std::string::npos);
  const FixRecord record = only_record();
  EXPECT_EQ(json_compact(record.changes.at(0).old), "-0");

  // Edited since: only the key goes back, from the record.
  write_file(settings(), R"({"language": "Simplified Chinese", "theme": "dark"})");
  ASSERT_TRUE(undo_fix(record.id));
  EXPECT_EQ(read_file(settings()), "{\n  \"language\": -0,\n  \"theme\": \"dark\"\n}\n");
}

// `.env` a link into a dotfiles folder, to a file that did not exist yet: the fix wrote through
// the link, so undo removes that file and keeps the user's link.
TEST_F(FixRecordsTest, UndoRemovesTheFileBehindALinkAndKeepsTheLink) {
  const fs::path target = home_ / "dotfiles" / "codex.env";
  fs::create_directories(target.parent_path());
  fs::create_directories(env().parent_path());
  std::error_code ec;
  fs::create_symlink(target, env(), ec);
  if (ec) GTEST_SKIP() << "no symbolic links here: " << ec.message();
  ASSERT_TRUE(run_fix("codex_proxy", {"http://127.0.0.1:7890", {}}));
  EXPECT_EQ(read_file(target),
            "HTTP_PROXY=http://127.0.0.1:7890\nHTTPS_PROXY=http://127.0.0.1:7890\n");
  EXPECT_EQ(undo_fix(only_record().id).value(), "已撤回「Codex 代理设为 http://127.0.0.1:7890」");
  EXPECT_TRUE(fs::is_symlink(env()));
  EXPECT_EQ(fs::read_symlink(env()), target);
  EXPECT_FALSE(fs::exists(target));
}

// A setting nested as deep as the reader allows, replaced by a fix: the record keeps the old
// value in a form it can read back, and every record stays usable.
TEST_F(FixRecordsTest, AnOldValueAsDeepAsTheReaderAllowsKeepsTheRecordsReadable) {
  ASSERT_TRUE(run_fix("codex_proxy", {"http://127.0.0.1:7890", {}}));
  const std::string earlier = only_record().id;
  const std::size_t inner = kJsonMaxDepth - 1;
  const std::string deep = std::string(inner, '[') + std::string(inner, ']');
  write_file(settings(), "{\"language\": " + deep + "}");
  ASSERT_TRUE(run_fix("claude_chinese", {}));
  auto records = load_fix_records();
  ASSERT_TRUE(records) << records.error();
  ASSERT_EQ(records->size(), 2u);
  EXPECT_EQ(json_compact(records->front().changes.at(0).old), deep);

  // Edited since: only the key goes back, from the stored text.
  write_file(settings(), "{\"language\": \"Simplified Chinese\", \"theme\": \"dark\"}");
  EXPECT_TRUE(undo_fix(records->front().id));
  auto restored = parse_json(read_file(settings()));
  ASSERT_TRUE(restored);
  EXPECT_EQ(json_compact((*restored)["language"]), deep);
  EXPECT_EQ((*restored)["theme"], "dark");
  EXPECT_EQ(undo_fix(earlier).value(), "已撤回「Codex 代理设为 http://127.0.0.1:7890」");
  EXPECT_EQ(load_fix_records().value().size(), 0u);
}

TEST_F(FixRecordsTest, AnUninstalledStorePackageDoesNotBlockTheUndo) {
  const fs::path package = home_ / "AppData/Local/Packages/Claude_pzs8sxrjxfjjc";
  const fs::path desktop = package / "LocalCache/Roaming/Claude/config.json";
  write_file(desktop, "{\"locale\": \"en-US\"}");
  write_file(toml(), "[desktop]\nlocaleOverride = 'en-US'\n");
  write_file(settings(), "{}");
  ASSERT_TRUE(run_fix("zh_all", {}));
  const FixRecord record = only_record();
  ASSERT_TRUE(std::any_of(record.files.begin(), record.files.end(),
                          [&](const SavedFile& f) { return utf8_path(f.path) == desktop; }));

  fs::remove_all(package);
  EXPECT_TRUE(undo_fix(record.id).value().ends_with("所以只还原了这次修改的设置项"));
  EXPECT_EQ(read_file(toml()), "[desktop]\nlocaleOverride = 'en-US'\n");
  EXPECT_EQ(read_file(settings()), "{}");
  EXPECT_FALSE(fs::exists(home_ / ".codex/AGENTS.md"));
  EXPECT_FALSE(fs::exists(package));
  EXPECT_EQ(list_fixes().value(), Json::array());
}

TEST_F(FixRecordsTest, OnlyThePackageFoldersOfTheAppCountAsItsFiles) {
  const fs::path local = home_ / "AppData/Local";
  for (const fs::path& path :
       {local / "Packages/Other_1/LocalCache/Roaming/Claude/config.json",
        local / "Packages/Claude_1/LocalCache/Roaming/Other/config.json",
        local / "Packages/Claude_1/LocalCache/Roaming/Claude/settings.json",
        local / "Packages/Claude_1/x/LocalCache/Roaming/Claude/config.json",
        local / "Elsewhere/Claude_1/LocalCache/Local/Claude-3p/config.json"}) {
    EXPECT_FALSE(fix_may_edit(path).value()) << path;
  }
  for (const fs::path& path :
       {local / "Packages/Claude_1/LocalCache/Roaming/Claude/config.json",
        local / "Packages/AnthropicPBC.Claude_2/LocalCache/Local/Claude-3p/config.json",
        home_ / "AppData/Roaming/Claude/config.json"}) {
    EXPECT_TRUE(fix_may_edit(path).value()) << path;
  }
}

TEST_F(FixRecordsTest, AFailedSecondWriteLeavesNothingBehind) {
  write_file(env(), "ALL_PROXY=a\n");
  write_file(settings(), "{\"env\": {\"HTTP_PROXY\": \"c\"}, \"z\": 0}");
  // The .env's temporary sibling cannot be written: a folder with something in it.
  const fs::path blocked = home_ / ".codex" / ".env.kovra-tmp";
  write_file(blocked / "keep", "");
  const auto before = snapshot_tree(home_.path());
  auto result = run_fix("proxy_clear", {});
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("写入 " + path_utf8(blocked) + " 失败："))
      << result.error();
  auto after = snapshot_tree(home_.path());
  std::erase_if(after, [](const auto& entry) { return entry.first.starts_with(".kovra"); });
  EXPECT_EQ(after, before);
  // The record came and went again; its folder is gone.
  EXPECT_EQ(snapshot_tree(*fixes_dir()),
            (std::vector<std::pair<std::string, std::string>>{{"manifest.json", "[]\n"}}));
}

TEST_F(FixRecordsTest, AManifestThatCannotBeSavedStopsBeforeAnyWrite) {
  write_file(home_ / ".kovra/backup/fixes/manifest.kovra-tmp/keep", "");
  const auto before = snapshot_tree(home_.path());
  auto result = run_fix("codex_ui_zh", {});
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("写入 ")) << result.error();
  EXPECT_EQ(snapshot_tree(home_.path()), before);
}

TEST_F(FixRecordsTest, ADamagedManifestStopsEverything) {
  auto record = [&](const std::string& fields) {
    return R"([{"id": "5-codex_sandbox", "fix": "codex_sandbox", "title": "t", "time": 5,)" +
           fields + "}]";
  };
  const std::string damaged[] = {
      "",
      "  \n",
      "\xEF\xBB\xBF[]",
      "{}",
      "[1]",
      "[{}]",
      record(R"("files": [], "changes": [{"file": "f", "kind": "yaml", "keys": []}])"),
      record(R"("files": [], "changes": [{"file": "f", "kind": "env", "keys": [1]}])"),
      record(R"("files": [{"path": "p", "before": "../../x", "after": "a"}], "changes": [])"),
      record(R"("files": [{"path": "p", "after": 1}], "changes": [])"),
      record(R"("files": [], "changes": [], "acl": 3)"),
      record(R"("changes": [])"),
      R"([{"id": "../5-codex_sandbox", "fix": "codex_sandbox", "title": "t", "time": 5, "files": [], "changes": []}])",
      R"([{"id": "5-rm", "fix": "rm", "title": "t", "time": 5, "files": [], "changes": []}])",
      R"([{"id": "-5-codex_sandbox", "fix": "codex_sandbox", "title": "t", "time": -5, "files": [], "changes": []}])",
      record(R"("files": [], "changes": [], "x": )" + std::string(100000, '[') +
             std::string(100000, ']')),
  };
  for (const std::string& text : damaged) {
    SCOPED_TRACE(text);
    write_file(manifest(), text);
    const auto before = snapshot_tree(home_.path());
    EXPECT_EQ(run_fix("codex_ui_zh", {}).error(), kRecordsDamaged);
    EXPECT_EQ(run_fix("codex_acl_reset", {}).error(),
              fs::exists(home_ / ".codex") ? kRecordsDamaged : "没有找到 Codex 配置文件夹 .codex");
    EXPECT_EQ(undo_fix("5-codex_sandbox").error(), kRecordsDamaged);
    EXPECT_EQ(list_fixes().error(), kRecordsDamaged);
    EXPECT_EQ(snapshot_tree(home_.path()), before);
  }

  // The older form of a kind and missing optional members still read.
  write_file(manifest(),
             record(R"("files": [{"path": "p", "after": "a"}], "changes": [)" +
                    std::string(R"({"file": "f", "kind": {"toml": null}, "keys": ["a"]})") + "]"));
  auto records = load_fix_records();
  ASSERT_TRUE(records) << records.error();
  EXPECT_EQ(records->front().changes.front().kind, ChangeKind::toml);
  EXPECT_EQ(records->front().changes.front().old, nullptr);
  EXPECT_EQ(records->front().files.front().before, std::nullopt);
  EXPECT_EQ(records->front().acl, std::nullopt);
}

TEST_F(FixRecordsTest, UndoWritesOnlyFilesTheFixesKnow) {
  const fs::path other = home_ / "notes.txt";
  write_file(other, "mine\n");
  write_file(home_ / ".kovra/backup/fixes/5-codex_sandbox/0-notes.txt", "replaced\n");
  write_file(manifest(), R"([{"id": "5-codex_sandbox", "fix": "codex_sandbox", "title": "t",
      "time": 5, "files": [{"path": ")" +
                             other.string() + R"(", "before": "0-notes.txt",
      "after": ")" + content_fingerprint("mine\n") +
                             R"("}], "changes": []}])");
  const auto before = snapshot_tree(home_.path());
  EXPECT_EQ(undo_fix("5-codex_sandbox").error(), kRecordsDamaged);
  EXPECT_EQ(snapshot_tree(home_.path()), before);
}

TEST_F(FixRecordsTest, AMissingCopyOrBadOldValueStopsTheUndo) {
  write_file(toml(), "[windows]\nsandbox = 'elevated'\n");
  ASSERT_TRUE(run_fix("codex_sandbox", {}));
  FixRecord record = only_record();
  fs::remove(*fixes_dir() / utf8_path(record.id) / "0-config.toml");
  const std::string fixed = read_file(toml());
  EXPECT_EQ(undo_fix(record.id).error(), "读取备份失败：" + testing::file_not_found_text());
  EXPECT_EQ(read_file(toml()), fixed);

  // Changed by hand since, and the recorded old text is no TOML value.
  write_file(toml(), "# hand\n" + fixed);
  std::vector<FixRecord> records{record};
  records[0].changes[0].old = "'unclosed";
  ASSERT_TRUE(save_fix_records(records));
  EXPECT_EQ(undo_fix(record.id).error(), kUndoRecordDamaged);
  EXPECT_EQ(read_file(toml()), "# hand\n" + fixed);
  EXPECT_EQ(list_fixes()->size(), 1u);
}

TEST_F(FixRecordsTest, NoManifestListsNothing) {
  EXPECT_EQ(list_fixes().value(), Json::array());
  EXPECT_FALSE(fs::exists(manifest()));
}

}  // namespace
}  // namespace kovra::doctor
