// Nothing lost: a home holding realistic configuration files of Codex, Claude Code, VS Code and
// the Claude desktop app (tests/config/fixtures/nothing_lost) goes through random sequences of
// the program's real commands (imports, history re-applies, fixes, undos, restores), called through
// the command table as the page calls them. After every step each value the program does not own is
// still in its file with the same value (and the comments the editors keep are still there);
// every undo that may put a file back whole does so byte for byte; every file an import changes
// is in that tool's backup. At the end every fix is undone, newest first, and every imported tool
// restored: the backed-up files are back as they were before the first import, and every file is
// back byte for byte as the fixture had it, unless a fix was still in place when the backup was
// taken or an undo had to revert key by key (a file changed after its fix), where byte equality
// is not what undo and restore promise.
//
// Each seed replays exactly: its number is in every failure message.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/path_text.h"
#include "config/files.h"
#include "doctor/fix_ids.h"
#include "net/endpoints.h"
#include "support/command_call.h"
#include "support/config_values.h"
#include "support/fake_outside.h"
#include "support/scoped_endpoints.h"
#include "support/test_support.h"

namespace kovra::config {
namespace {

namespace fs = std::filesystem;
using testing::call_command;
using testing::ConfigKind;
using testing::ConfigValues;
using testing::KeyPath;

using Files = std::map<std::string, std::string>;  // relative path → bytes
using MaybeBytes = std::optional<std::string>;

fs::path fixture_home() {
  return fs::path(KOVRA_SOURCE_DIR) / "tests" / "config" / "fixtures" / "nothing_lost" / "home";
}

// ---- What the program owns in each file ----------------------------------------------------

bool in(std::string_view key, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), key) != names.end();
}

// Claude Code's env keys that the import clears or sets and that the fixes set or clear.
bool claude_env_owned(std::string_view key) {
  for (std::string_view prefix :
       {"ANTHROPIC_", "AWS_", "VERTEX_REGION_", "CLAUDE_CODE_USE_", "CLAUDE_CODE_OAUTH_"}) {
    if (key.starts_with(prefix)) return true;
  }
  if (key.starts_with("CLAUDE_CODE_SKIP_") && key.ends_with("_AUTH")) return true;
  return in(
      key,
      {"CLAUDE_CODE_SUBAGENT_MODEL", "CLAUDE_CODE_SUBAGENT_MODEL_FORCE", "CLOUD_ML_REGION",
       "GOOGLE_APPLICATION_CREDENTIALS", "CLAUDE_CODE_API_KEY_HELPER_TTL_MS", "ENABLE_TOOL_SEARCH",
       "CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "CLAUDE_CODE_AUTO_MODE_SERVER",
       "NODE_EXTRA_CA_CERTS", "CLAUDE_CODE_GIT_BASH_PATH", "CLAUDE_CODE_MAX_OUTPUT_TOKENS",
       "MCP_TIMEOUT", "DISABLE_AUTOUPDATER", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"});
}

bool claude_settings_owned(const KeyPath& path) {
  if (path[0] == "env") return path.size() == 1 || claude_env_owned(path[1]);
  return in(path[0], {"apiKeyHelper", "apiBaseUrl", "primaryModel", "smallFastModel", "apiKey",
                      "model", "fallbackModel", "modelOverrides", "modelPicker", "advisorModel",
                      "awsAuthRefresh", "awsCredentialExport", "gcpAuthRefresh", "availableModels",
                      "language", "autoUpdatesChannel"});
}

bool codex_config_owned(const KeyPath& path) {
  if (in(path[0], {"model_provider", "model", "model_catalog_json"})) return true;
  if (path[0] == "model_providers" && path.size() >= 2) {
    if (in(path[1], {"kovra", "kovra-custom"})) return true;
    // The retry fix raises the counts of whichever custom provider is current.
    return path.size() == 3 && in(path[2], {"stream_max_retries", "request_max_retries"});
  }
  if (path == KeyPath{"desktop", "localeOverride"} || path == KeyPath{"windows", "sandbox"}) {
    return true;
  }
  return path[0] == "mcp_servers" && path.size() == 3 && path[2] == "startup_timeout_sec";
}

// The desktop app's gateway keys that the import sets or clears, and its interface language.
bool desktop_config_owned(const KeyPath& p) {
  return p[0] == "deploymentMode" ||
         (p[0] == "enterpriseConfig" && p.size() == 2 &&
          in(p[1], {"inferenceProvider", "inferenceGatewayBaseUrl", "inferenceGatewayApiKey",
                    "inferenceGatewayAuthScheme"}));
}
bool desktop_locale_owned(const KeyPath& p) { return p[0] == "locale"; }

// The desktop app's Store edition keeps its folders here.
constexpr std::string_view kStorePackage =
    "AppData/Local/Packages/Claude_pzs8sxrjxfjjc/LocalCache/Roaming/Claude/";

struct UserFile {
  std::string rel;
  std::optional<ConfigKind> kind;                // none: only its lines are checked
  std::function<bool(const KeyPath&)> owned;     // keys the program may change
  std::function<bool(const std::string&)> kept;  // lines that must stay as written
};

bool any_line(const std::string&) { return true; }
bool no_line(const std::string&) { return false; }

const std::vector<UserFile>& user_files() {
  static const std::vector<UserFile> files = {
      {".codex/config.toml", ConfigKind::toml, codex_config_owned,
       [](const std::string& line) {
         // Comments, odd spacing and trailing comments of keys the program leaves alone.
         const auto first = line.find_first_not_of(' ');
         return (first != std::string::npos && line[first] == '#') ||
                line.starts_with("approval_policy") || line.starts_with("sandbox_mode") ||
                line.starts_with("  \"run\"") || line.starts_with("tools =");
       }},
      {".codex/.env", ConfigKind::env,
       [](const KeyPath& p) {
         return in(p[0], {"HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"});
       },
       [](const std::string& line) {
         return !line.starts_with("HTTP_PROXY=") && !line.starts_with("HTTPS_PROXY=") &&
                !line.starts_with("ALL_PROXY=");
       }},
      {".codex/AGENTS.md", std::nullopt, nullptr, any_line},
      {".claude/settings.json", ConfigKind::json, claude_settings_owned, no_line},
      {".claude.json", ConfigKind::json,
       [](const KeyPath& p) { return p[0] == "hasCompletedOnboarding"; }, no_line},
      {"AppData/Roaming/Code/User/settings.json", ConfigKind::jsonc,
       [](const KeyPath& p) { return p[0] == "claudeCode.disableLoginPrompt"; }, any_line},
      {"AppData/Roaming/Claude/claude_desktop_config.json", ConfigKind::json, desktop_config_owned,
       no_line},
      {"AppData/Roaming/Claude/config.json", ConfigKind::json, desktop_locale_owned, no_line},
      {std::string(kStorePackage) + "claude_desktop_config.json", ConfigKind::json,
       desktop_config_owned, no_line},
      {std::string(kStorePackage) + "config.json", ConfigKind::json, desktop_locale_owned, no_line},
      // The entries are checked one by one below: the import adds its own.
      {"AppData/Local/Claude-3p/configLibrary/_meta.json", ConfigKind::json,
       [](const KeyPath& p) {
         return in(p[0], {"appliedId", "entries"});
       },
       no_line},
  };
  return files;
}

// Files the program must never write at all.
const std::vector<std::string> kUntouched = {
    "AppData/Local/Claude-3p/configLibrary/0f6c2a7e-1d3b-4e5f-8a9b-7c6d5e4f3a2b.json",
    "certs/corp.pem",
    "Git/bin/bash.exe",
};

// ---- The home ---------------------------------------------------------------------------------

// Every file of the home but the program's own data, by relative path.
Files home_files(const fs::path& home) {
  Files out;
  for (auto& [rel, bytes] : testing::snapshot_tree(home)) {
    if (rel.ends_with("/") || rel.starts_with(".kovra/")) continue;
    out.emplace(rel, std::move(bytes));
  }
  return out;
}

MaybeBytes lookup(const Files& files, const std::string& rel) {
  auto it = files.find(rel);
  return it == files.end() ? MaybeBytes() : MaybeBytes(it->second);
}

std::string shown(const MaybeBytes& bytes) { return bytes ? *bytes : "(no file)"; }

std::string relative(const fs::path& home, const std::string& path) {
  return utf8_path(path).lexically_relative(home).generic_string();
}

// Small and deterministic on every platform (no std distributions).
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : engine_(seed) {}
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(engine_() % n); }
  bool chance(int percent) { return below(100) < static_cast<std::size_t>(percent); }
  template <typename T>
  const T& pick(const std::vector<T>& items) {
    return items[below(items.size())];
  }

 private:
  std::mt19937_64 engine_;
};

Json ok_json(const shell::Reply& reply, const std::string& what) {
  EXPECT_TRUE(reply) << what << " failed: " << reply.error();
  if (!reply) return Json();
  auto parsed = parse_json(*reply);
  EXPECT_TRUE(parsed) << what << " answered " << *reply;
  return parsed.value_or(Json());
}

// What the test remembers of one applied fix.
struct FixTrace {
  std::string title;
  std::map<std::string, MaybeBytes> before;  // each recorded file as the fix found it
  std::map<std::string, MaybeBytes> after;   // and as the fix left it
};

class NothingLostRun {
 public:
  NothingLostRun(std::uint64_t seed, const fs::path& home) : seed_(seed), rng_(seed), home_(home) {}

  void run(int steps) {
    fs::copy(fixture_home(), home_, fs::copy_options::recursive);
    testing::write_file(home_ / "certs" / "corp.pem",
                        "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n");
    testing::write_file(home_ / "Git" / "bin" / "bash.exe", "");
    if (seed_ % 2 == 1) windows_flavour();
    original_ = home_files(home_);
    for (const UserFile& file : user_files()) {
      if (!file.kind) continue;
      auto read = testing::read_config_values(home_ / utf8_path(file.rel), *file.kind);
      ASSERT_TRUE(read.values) << file.rel << ": " << read.failure;
      original_values_[file.rel] = *read.values;
    }
    for (int step = 0; step < steps && !::testing::Test::HasFatalFailure(); ++step) {
      const std::size_t roll = rng_.below(100);
      if (roll < 22) {
        import_step();
      } else if (roll < 35) {
        history_step();
      } else if (roll < 73) {
        fix_step();
      } else if (roll < 78 && !imported_.empty()) {
        restore_step(rng_.chance(50) ? *imported_.begin() : *imported_.rbegin());
      } else {
        undo_step(false);
      }
      check_kept("after " + log_.back());
    }
    finish();
  }

 private:
  std::string where() const {
    std::string text = "seed " + std::to_string(seed_) + ", steps:";
    for (const std::string& step : log_) text += "\n  " + step;
    return text;
  }

  // Half the seeds see the files as Windows editors often leave them: CRLF line ends, a
  // byte-order mark, no final line break.
  void windows_flavour() {
    for (const std::string rel :
         {".codex/config.toml", ".claude/settings.json", "AppData/Roaming/Code/User/settings.json",
          ".codex/.env", ".codex/AGENTS.md"}) {
      std::string text;
      for (char c : testing::read_file(home_ / utf8_path(rel)))
        text += c == '\n' ? "\r\n" : std::string(1, c);
      if (rel == ".codex/.env") text.erase(text.size() - 2);
      if (rel.ends_with(".json") || rel.ends_with(".toml")) text = "\xEF\xBB\xBF" + text;
      testing::write_file(home_ / utf8_path(rel), text);
    }
  }

  // ---- Steps ----------------------------------------------------------------------------------

  Json random_request() {
    static const std::vector<std::string> claude_models = {
        "claude-sonnet-4-5", "claude-opus-4-1-20250805", " claude-haiku-4-5 ", "gpt-5",
        "kimi-k2-0905"};
    static const std::vector<std::string> codex_models = {"gpt-5-codex", "gpt-5", "o3",
                                                          "deepseek-chat", "qwen3-coder-plus"};
    static const std::vector<Json> providers = {
        Json(),
        Json{{"name", "Acme 中转"},
             {"claude_base", "https://relay.acme.example/"},
             {"codex_base", "https://relay.acme.example/v1"}},
        Json{{"name", "本机网关"}, {"claude_base", "http://127.0.0.1:3000"}, {"codex_base", ""}},
    };
    Json req = Json::object();
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string key = "sk-";
    for (int i = 0; i < 24; ++i) key += alphabet[rng_.below(sizeof alphabet - 1)];
    req["key"] = rng_.chance(20) ? " " + key + "\n" : key;
    const int which = static_cast<int>(rng_.below(3));  // 0 both, 1 Claude Code, 2 Codex
    req["claude_model"] = which == 2 ? Json() : Json(rng_.pick(claude_models));
    if (which != 1) req["codex_model"] = rng_.pick(codex_models);
    Json models = Json::array();
    const std::size_t count = rng_.below(4);
    for (std::size_t i = 0; i < count; ++i) {
      models.push_back(rng_.chance(50) ? rng_.pick(claude_models) : rng_.pick(codex_models));
    }
    if (!models.empty() || rng_.chance(50)) req["models"] = models;
    const Json& provider = rng_.pick(providers);
    if (!provider.is_null() || rng_.chance(50)) req["provider"] = provider;
    return req;
  }

  void import_step() {
    const Json req = random_request();
    log_.push_back("import_config " + json_compact(req));
    SCOPED_TRACE(where());
    const Files before = home_files(home_);
    const Json results =
        ok_json(call_command("import_config", json_compact(Json{{"req", req}})), "import_config");
    ASSERT_TRUE(results.is_array());
    for (const Json& result : results) {
      EXPECT_EQ(result.value("ok", false), true) << result.dump();
      imported_.insert(result.value("target", ""));
    }
    check_import_backups(before);
  }

  void history_step() {
    const std::string target = rng_.chance(50) ? "claude" : "codex";
    const Json list = ok_json(call_command("list_history", json_compact(Json{{"target", target}})),
                              "list_history");
    if (!list.is_array() || list.empty()) {
      log_.push_back("list_history " + target + " (empty)");
      return;
    }
    const std::string id = list[rng_.below(list.size())].value("id", "");
    log_.push_back("apply_history " + target + " " + id);
    SCOPED_TRACE(where());
    const Files before = home_files(home_);
    const auto reply =
        call_command("apply_history", json_compact(Json{{"target", target}, {"id", id}}));
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_NE(reply->find("已切换回"), std::string::npos) << *reply;
    imported_.insert(target);
    check_import_backups(before);
  }

  Json random_fix() {
    const std::string ca = (home_ / "certs" / "corp.pem").string();
    const std::string bash = (home_ / "Git" / "bin" / "bash.exe").string();
    // Every fix but the permission reset, which changes modes rather than contents.
    static const std::vector<std::string> plain = [] {
      std::vector<std::string> ids;
      for (std::string_view id : doctor::kFixIds) {
        if (id != "codex_acl_reset") ids.emplace_back(id);
      }
      return ids;
    }();
    static const std::vector<std::string> urls = {
        "http://127.0.0.1:7897", " socks5h://[::1]:1080/ ", "http://127.0.0.1:7890"};
    const std::string& id = rng_.pick(plain);
    Json params;
    if (id == "claude_ca") params = Json{{"path", " " + ca + " "}, {"url", nullptr}};
    if (id == "claude_git_bash") params = Json{{"path", bash}};
    if (id == "codex_proxy" || id == "claude_proxy") params = Json{{"url", rng_.pick(urls)}};
    return Json{{"id", id}, {"params", params}};
  }

  Json fix_list() { return ok_json(call_command("list_fixes", std::nullopt), "list_fixes"); }

  void fix_step() {
    const Json args = random_fix();
    log_.push_back("apply_fix " + json_compact(args));
    SCOPED_TRACE(where());
    const Files before = home_files(home_);
    const Json records_before = fix_list();
    const auto reply = call_command("apply_fix", json_compact(args));
    const Files after = home_files(home_);
    const Json records_after = fix_list();
    const std::string text = reply ? Json::parse(*reply).get<std::string>() : reply.error();
    if (!reply || text.find("无需修改") != std::string::npos) {
      // Only clearing proxies that are not there is refused on this machine.
      if (!reply) {
        EXPECT_EQ(text, "Codex 和 Claude Code 里都没有代理设置，无需清除");
      }
      EXPECT_EQ(before, after) << text;
      EXPECT_EQ(records_before, records_after) << text;
      return;
    }
    EXPECT_NE(text.find("：已完成"), std::string::npos) << text;
    ASSERT_EQ(records_after.size(), records_before.size() + 1) << text;
    const Json& record = records_after[0];
    FixTrace trace;
    trace.title = record.value("title", "");
    std::set<std::string> recorded;
    for (const Json& path : record["files"]) {
      const std::string rel = relative(home_, path.get<std::string>());
      recorded.insert(rel);
      trace.before[rel] = lookup(before, rel);
      trace.after[rel] = lookup(after, rel);
      EXPECT_NE(shown(trace.before[rel]), shown(trace.after[rel]))
          << rel << " recorded but not changed";
    }
    for (const std::string& rel : changed(before, after)) {
      EXPECT_TRUE(recorded.count(rel)) << text << " changed " << rel << " without recording it";
    }
    live_[record.value("id", "")] = std::move(trace);
  }

  // Undoes a random live fix, or with `newest` the newest one.
  void undo_step(bool newest) {
    const Json records = fix_list();
    ASSERT_EQ(records.size(), live_.size());
    if (records.empty()) {
      log_.push_back("undo_fix (nothing to undo)");
      return;
    }
    const std::string id = records[newest ? 0 : rng_.below(records.size())].value("id", "");
    log_.push_back("undo_fix " + id);
    SCOPED_TRACE(where());
    ASSERT_TRUE(live_.count(id)) << "a record the test did not make";
    const FixTrace trace = live_[id];
    const Files before = home_files(home_);
    // A file still as the fix left it goes back whole; any other is reverted key by key.
    bool partial = false;
    std::set<std::string> whole;
    for (const auto& [rel, after] : trace.after) {
      if (lookup(before, rel) == after) {
        whole.insert(rel);
      } else {
        partial = true;
        keyed_.insert(rel);
      }
    }
    const auto reply = call_command("undo_fix", json_compact(Json{{"id", id}}));
    ASSERT_TRUE(reply) << reply.error();
    const std::string expected =
        "已撤回「" + trace.title +
        (partial ? "」。文件之后又被改过，所以只还原了这次修改的设置项" : "」");
    EXPECT_EQ(Json::parse(*reply).get<std::string>(), expected);
    const Files after = home_files(home_);
    for (const std::string& rel : whole) {
      EXPECT_EQ(shown(lookup(after, rel)), shown(trace.before.at(rel)))
          << rel << " was not put back whole";
    }
    for (const std::string& rel : changed(before, after)) {
      EXPECT_TRUE(trace.after.count(rel)) << "undo changed " << rel << ", not in its record";
    }
    live_.erase(id);
  }

  // Every file an import changed is in its tool's backup, and each backed-up file's copy is the
  // file as it was before the import that first backed it up.
  void check_import_backups(const Files& before) {
    const Files after = home_files(home_);
    std::set<std::string> backed_up;
    for (const std::string target : {"claude", "codex"}) {
      const fs::path dir = home_ / ".kovra" / "backup" / utf8_path(target);
      if (!fs::exists(dir / "manifest.json")) continue;
      auto manifest = parse_json(testing::read_file(dir / "manifest.json"));
      ASSERT_TRUE(manifest && manifest->is_array());
      for (const Json& entry : *manifest) {
        const std::string rel = relative(home_, entry.value("path", ""));
        backed_up.insert(rel);
        if (!first_backup_.count(rel)) first_backup_[rel] = lookup(before, rel);
        const MaybeBytes copy = entry["saved_as"].is_string()
                                    ? MaybeBytes(testing::read_file(
                                          dir / utf8_path(entry["saved_as"].get<std::string>())))
                                    : MaybeBytes();
        EXPECT_EQ(shown(copy), shown(first_backup_[rel])) << "backup of " << rel;
      }
    }
    for (const std::string& rel : changed(before, after)) {
      EXPECT_TRUE(backed_up.count(rel)) << "the import changed " << rel << " without a backup";
    }
  }

  // Puts a tool back as it was before its first import; its next import takes a new backup.
  void restore_step(const std::string& target) {
    log_.push_back("restore_config " + target);
    SCOPED_TRACE(where());
    const fs::path dir = home_ / ".kovra" / "backup" / utf8_path(target);
    auto manifest = parse_json(testing::read_file(dir / "manifest.json"));
    ASSERT_TRUE(manifest && manifest->is_array());
    const auto reply = call_command("restore_config", json_compact(Json{{"target", target}}));
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(Json::parse(*reply), "已恢复到导入前的配置");
    EXPECT_FALSE(fs::exists(dir));
    const Files now = home_files(home_);
    for (const Json& entry : *manifest) {
      const std::string rel = relative(home_, entry.value("path", ""));
      EXPECT_EQ(shown(lookup(now, rel)), shown(first_backup_.at(rel)))
          << rel << " is not as it was before the first import";
      if (first_backup_.at(rel) != lookup(original_, rel)) tainted_.insert(rel);
      first_backup_.erase(rel);
    }
    imported_.erase(target);
  }

  // ---- Checks ---------------------------------------------------------------------------------

  static std::set<std::string> changed(const Files& a, const Files& b) {
    std::set<std::string> out;
    for (const auto& [rel, bytes] : a) {
      if (lookup(b, rel) != bytes) out.insert(rel);
    }
    for (const auto& [rel, bytes] : b) {
      if (!a.count(rel)) out.insert(rel);
    }
    return out;
  }

  // Every value and line the program does not own is still there, nothing else was written.
  void check_kept(const std::string& when) {
    SCOPED_TRACE(where());
    const Files now = home_files(home_);
    for (const auto& [rel, bytes] : now) {
      EXPECT_FALSE(rel.find(".kovra-tmp") != std::string::npos) << when << ": left " << rel;
    }
    for (const std::string& rel : kUntouched) {
      EXPECT_EQ(shown(lookup(now, rel)), shown(lookup(original_, rel))) << when << ": " << rel;
    }
    for (const UserFile& file : user_files()) {
      const MaybeBytes text = lookup(now, file.rel);
      if (!text) {
        ADD_FAILURE() << when << ": " << file.rel << " is gone";
        continue;
      }
      for (const std::string& line : testing::text_lines(*lookup(original_, file.rel))) {
        if (line.empty() || !file.kept(line)) continue;
        const auto lines = testing::text_lines(*text);
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end())
            << when << ": " << file.rel << " lost the line\n"
            << line << "\nit now reads\n"
            << *text;
      }
      if (!file.kind) continue;
      auto read = testing::read_config_values(home_ / utf8_path(file.rel), *file.kind);
      if (!read.values) {
        ADD_FAILURE() << when << ": " << file.rel << " no longer reads: " << read.failure;
        continue;
      }
      for (const auto& [path, value] : original_values_.at(file.rel)) {
        if (file.owned(path)) continue;
        auto found = read.values->find(path);
        EXPECT_TRUE(found != read.values->end() && found->second == value)
            << when << ": " << file.rel << " › " << testing::key_path_text(path) << " was " << value
            << ", now " << (found == read.values->end() ? std::string("missing") : found->second);
      }
    }
    // The desktop app's library keeps the entries of other applications.
    auto meta = read_json_file(home_ / "AppData/Local/Claude-3p/configLibrary/_meta.json");
    ASSERT_TRUE(meta) << meta.error();
    const Json original_meta =
        Json::parse(*lookup(original_, "AppData/Local/Claude-3p/configLibrary/_meta.json"));
    for (const Json& entry : original_meta.at("entries")) {
      const Json& entries = (*meta)["entries"];
      EXPECT_NE(std::find(entries.begin(), entries.end(), entry), entries.end())
          << when << ": the library lost " << entry.dump();
    }
  }

  // Undo everything, restore every imported tool, and compare with the fixture.
  void finish() {
    if (::testing::Test::HasFatalFailure()) return;
    while (!live_.empty() && !::testing::Test::HasFatalFailure()) {
      undo_step(true);
      check_kept("after " + log_.back());
    }
    // Every undone record took its folder of saved copies with it.
    for (const auto& [rel, bytes] : testing::snapshot_tree(home_ / ".kovra" / "backup" / "fixes")) {
      EXPECT_EQ(rel, "manifest.json") << where();
    }
    for (const std::string target : {"claude", "codex"}) {
      if (imported_.count(target)) {
        restore_step(target);
        check_kept("after " + log_.back());
      }
      EXPECT_FALSE(fs::exists(home_ / ".kovra" / "backup" / utf8_path(target))) << where();
    }
    SCOPED_TRACE(where());
    // Byte for byte as the fixture had it, where undo and restore promise it.
    const Files now = home_files(home_);
    std::set<std::string> all;
    for (const auto& [rel, bytes] : original_) all.insert(rel);
    for (const auto& [rel, bytes] : now) all.insert(rel);
    for (const std::string& rel : all) {
      const auto backup = first_backup_.find(rel);
      const bool excused = tainted_.count(rel) > 0 ||
                           (backup != first_backup_.end() ? backup->second != lookup(original_, rel)
                                                          : keyed_.count(rel) > 0);
      if (excused) continue;
      EXPECT_EQ(shown(lookup(now, rel)), shown(lookup(original_, rel))) << rel;
    }
  }

 private:
  std::uint64_t seed_;
  Rng rng_;
  fs::path home_;
  Files original_;
  std::map<std::string, ConfigValues> original_values_;
  std::vector<std::string> log_;
  std::map<std::string, FixTrace> live_;            // record id → what the fix did
  std::map<std::string, MaybeBytes> first_backup_;  // file → as its first backup saw it
  std::set<std::string> keyed_;
  std::set<std::string> tainted_;   // files a restore put back to a state the fixture did not have
                                    // // files an undo reverted key by key
  std::set<std::string> imported_;  // tools with a backup
};

class NothingLostTest : public ::testing::TestWithParam<std::uint64_t> {
 protected:
  testing::TestHome home_;
  testing::ScopedEnv profile_{"HOME", home_.path().string()};
  // Nothing here should go out; if something tries, it meets a closed port.
  testing::ScopedEndpoints nowhere_{[](net::Endpoints& e) {
    testing::point_everything_at(
        e, "http://127.0.0.1:" + std::to_string(testing::closed_loopback_port()));
  }};
};

TEST_P(NothingLostTest, RandomImportsFixesAndUndosKeepEveryUserValue) {
  NothingLostRun run(GetParam(), home_.path());
  run.run(10);
}

INSTANTIATE_TEST_SUITE_P(Seeds, NothingLostTest, ::testing::Range<std::uint64_t>(1, 21));

}  // namespace
}  // namespace kovra::config
