/*
 * Tests the per-tool import history: add_history records an import, history_entries reads one
 * tool's list from the parsed file, list_history gives the masked view, and apply_history imports
 * an entry again. Each test first makes a TestHome, and history_path and home then lead to the
 * files under it. The history is parsed afresh from disk after each step, so every check sees what
 * was actually written. The tests fix the order (newest first, ten per tool, tools in first-write
 * order), time uniqueness, how old or damaged files are read, and that a failed apply leaves every
 * file as it was.
 */
#include "config/history.h"

#include <gtest/gtest.h>

#include "base/clock.h"
#include "config/import_request.h"
#include "config/text_helpers.h"
#include "support/test_support.h"

namespace kovra::config {
namespace {

using testing::read_file;
using testing::snapshot_tree;
using testing::TestHome;
using testing::write_file;
namespace fs = std::filesystem;

// A provider whose name and URLs differ from default_provider(), so an entry with it is a
// different import from one with the same key and models under the default provider.
const Provider kRelay{"Relay", "https://r.example.com", "https://r.example.com/v1"};

// Parses the file as it is on disk, so each check sees the result of the last write and not some
// in-memory state.
Json history_file() { return Json::parse(read_file(history_path().value())); }

TEST(HistoryTest, SameImportMovesToTheFrontAndEachToolKeepsTen) {
  TestHome home;
  ASSERT_TRUE(add_history(Target::codex, "sk-a", "m", {"x"}, kRelay));
  ASSERT_TRUE(add_history(Target::claude, "sk-c", "m", {}, kRelay));
  ASSERT_TRUE(add_history(Target::codex, "sk-b", "m", {"x"}, kRelay));
  // Same key, model, models and provider as the first call: the earlier entry is replaced instead
  // of duplicated, which leaves exactly sk-a then sk-b.
  ASSERT_TRUE(add_history(Target::codex, "sk-a", "m", {"x"}, kRelay));
  auto codex = history_entries(history_file(), Target::codex);
  ASSERT_EQ(codex.size(), 2u);
  EXPECT_EQ(codex[0].key, "sk-a");
  EXPECT_EQ(codex[1].key, "sk-b");
  // The re-added entry gets a new time instead of keeping its old one, and its id is the decimal
  // text of that time.
  EXPECT_NE(codex[0].time, codex[1].time);
  EXPECT_EQ(codex[0].id, std::to_string(codex[0].time));

  // Another provider, models in another order: other imports.
  ASSERT_TRUE(add_history(Target::codex, "sk-a", "m", {"x"}, default_provider()));
  ASSERT_TRUE(add_history(Target::codex, "sk-a", "m", {"x", "y"}, kRelay));
  // 2 + 2 = 4: a different provider, or a models list of {"x","y"} instead of {"x"}, each counts
  // as a separate entry.
  EXPECT_EQ(history_entries(history_file(), Target::codex).size(), 4u);

  // Ten new distinct keys push all four earlier entries out: the cap is ten, newest first, so sk-9
  // leads and sk-0 is last.
  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(add_history(Target::codex, "sk-" + std::to_string(i), "m", {}, kRelay));
  }
  codex = history_entries(history_file(), Target::codex);
  ASSERT_EQ(codex.size(), 10u);
  EXPECT_EQ(codex.front().key, "sk-9");
  EXPECT_EQ(codex.back().key, "sk-0");
  // Trimming the codex list leaves the one claude entry alone.
  EXPECT_EQ(history_entries(history_file(), Target::claude).size(), 1u);
  const Json file = history_file();
  std::vector<std::string> keys;
  for (auto it = file.begin(); it != file.end(); ++it) keys.push_back(it.key());
  // Top-level members keep the order they were first written in: codex at the first add, claude at
  // the second.
  EXPECT_EQ(keys, (std::vector<std::string>{"codex", "claude"}));
}

TEST(HistoryTest, TimesAreUniqueWithinATool) {
  TestHome home;
  // Entries at every millisecond around now: the new entry must find a time of its own.
  const std::uint64_t now = now_ms();
  // Nine entries, times now+8 down to now, newest first; whichever millisecond the add lands on
  // near now is taken, so it must pick a free one, and 9 + 1 gives ten entries.
  Json list = Json::array();
  for (std::uint64_t t = now + 8; t >= now; --t) {
    list.push_back(
        {{"id", std::to_string(t)}, {"time", t}, {"key", "k" + std::to_string(t)}, {"model", "m"}});
  }
  // The unrelated "other" member checks that a rewrite keeps members it does not understand.
  write_file(history_path().value(), json_pretty(Json{{"codex", list}, {"other", 1}}));
  ASSERT_TRUE(add_history(Target::codex, "sk-new", "m", {}, kRelay));
  const Json file = history_file();
  auto entries = history_entries(file, Target::codex);
  ASSERT_EQ(entries.size(), 10u);
  for (std::size_t i = 1; i < entries.size(); ++i) EXPECT_NE(entries[0].time, entries[i].time);
  EXPECT_EQ(entries[0].id, std::to_string(entries[0].time));
  EXPECT_EQ(file["other"], 1);
}

TEST(HistoryTest, ListShowsMaskedKeysAndDefaultsForOldEntries) {
  TestHome home;
  write_file(history_path().value(), R"({"claude":[
    {"id":"5","time":5,"key":"sk-secret-1234","model":"m","models":["a","b"],
     "provider":{"name":"Relay","claude_base":"https://r.example.com:8443","codex_base":"x"}},
    {"id":"3","time":3,"key":"sk-old-9876","model":"n","extra":true}]})");
  // key_hint keeps only the last four characters; model_count counts "models" and is 0 without
  // them; an entry without a provider shows the default provider's name and the host of
  // service_base_url(); an unknown "extra" field is ignored.
  const Json items = list_history(Target::claude).value();
  EXPECT_EQ(items, Json::parse(R"([
    {"id":"5","time":5,"model":"m","model_count":2,"key_hint":"••••1234","provider":"Relay",
     "host":"r.example.com:8443"},
    {"id":"3","time":3,"model":"n","model_count":0,"key_hint":"••••9876","provider":"Kovra 中转站",
     "host":")" + url_host(service_base_url()) +
                               R"("}])"));
  // The full key text must never appear anywhere in the listing.
  EXPECT_EQ(json_compact(items).find("secret"), std::string::npos);
  EXPECT_EQ(list_history(Target::codex).value(), Json::array());
}

TEST(HistoryTest, DamageIsReportedByTheCommandsAndReplacedByTheNextRecord) {
  TestHome home;
  const fs::path path = history_path().value();
  const std::string not_valid =
      path.string() + " 不是有效的 JSON，为避免覆盖你的配置已停止。请修复或删除后重试。";
  // A top-level array is refused by both listing and applying with the same message read_json_file
  // gives for invalid JSON.
  write_file(path, "[1]");
  EXPECT_EQ(list_history(Target::claude).error(), not_valid);
  EXPECT_EQ(apply_history(Target::claude, "1").error(), not_valid);
  // A list with one bad entry reads as empty.
  write_file(path, R"({"codex":[{"id":"1","time":-1,"key":"k","model":"m"}]})");
  EXPECT_EQ(list_history(Target::codex).value(), Json::array());
  EXPECT_EQ(apply_history(Target::codex, "1").error(), "这条导入记录已不存在，请重新打开窗口。");
  // A file that does not parse does not block recording: add_history writes a fresh history
  // holding just the new entry.
  write_file(path, "{");
  ASSERT_TRUE(add_history(Target::claude, "sk-1", "m", {}, kRelay));
  EXPECT_EQ(list_history(Target::claude).value().size(), 1u);
}

TEST(HistoryTest, ApplyImportsAgainAndMovesTheEntryToTheTop) {
  TestHome home;
  // Fields in order: key, Claude model (none: Claude is skipped), Codex model, models, provider
  // (none: the default provider).
  ImportRequest request{"sk-first-1111", std::nullopt, "gpt-5", {}, std::nullopt};
  ASSERT_TRUE(import_config(request));
  request.key = "sk-second-2222";
  request.codex_model = "gpt-5.1";
  request.provider = kRelay;
  ASSERT_TRUE(import_config(request));
  auto entries = history_entries(history_file(), Target::codex);
  ASSERT_EQ(entries.size(), 2u);
  const std::string old_id = entries[1].id;

  EXPECT_EQ(apply_history(Target::codex, old_id).value(), "Codex 已切换回 gpt-5（密钥 ••••1111）");
  const Json auth = Json::parse(read_file(home / ".codex/auth.json"));
  EXPECT_EQ(auth["OPENAI_API_KEY"], "sk-first-1111");
  entries = history_entries(history_file(), Target::codex);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].key, "sk-first-1111");
  // Applying records the import anew, so the entry moves to the top under a new id and the old id
  // stops working.
  EXPECT_NE(entries[0].id, old_id);
  EXPECT_EQ(apply_history(Target::codex, old_id).error(), "这条导入记录已不存在，请重新打开窗口。");

  request = {"sk-c-3333", "claude-x", std::nullopt, {}, std::nullopt};
  ASSERT_TRUE(import_config(request));
  const std::string claude_id = history_entries(history_file(), Target::claude)[0].id;
  // The Claude message carries no key hint, unlike the Codex one above.
  EXPECT_EQ(apply_history(Target::claude, claude_id).value(), "Claude Code 已切换回 claude-x");
}

TEST(HistoryTest, FailedApplyLeavesTheHistoryAlone) {
  TestHome home;
  ASSERT_TRUE(add_history(Target::codex, "sk-1", "m", {}, kRelay));
  const std::string id = history_entries(history_file(), Target::codex)[0].id;
  const fs::path config = home / ".codex" / "config.toml";
  // Broken TOML makes the Codex import fail; comparing the whole home tree shows that the history
  // was not reordered either.
  write_file(config, "[[broken");
  const auto before = snapshot_tree(home.path());
  auto result = apply_history(Target::codex, id);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), path_utf8(config) + " 格式有误，为避免覆盖你的配置已停止。");
  EXPECT_EQ(snapshot_tree(home.path()), before);
}

}  // namespace
}  // namespace kovra::config
