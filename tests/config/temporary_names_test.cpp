// The temporary names beside every file the program writes, taken before it writes: a link left
// there (pointing at a file of the user's, at nothing, at a folder), a stale file or an empty
// folder. Real commands run through the command table on a home with the tools' real files; each
// write must land as a plain file of its own in the tool's place and leave everything the link
// leads to as it was.
#include <gtest/gtest.h>

#include <map>

#include "base/path_text.h"
#include "base/text.h"
#include "config/files.h"
#include "platform/file_system.h"
#include "support/command_call.h"
#include "support/fake_outside.h"
#include "support/planted_entries.h"
#include "support/scoped_endpoints.h"
#include "support/test_support.h"

namespace kovra::config {
namespace {

namespace fs = std::filesystem;
using testing::call_command;
using testing::read_file;
using testing::write_file;

using Files = std::map<std::string, std::string>;  // path below the home → bytes

fs::path fixture_home() {
  return fs::path(KOVRA_SOURCE_DIR) / "tests" / "config" / "fixtures" / "nothing_lost" / "home";
}

// The commands of one session: both tools imported, a provider saved, a fix applied to a file
// the import leaves alone (so that the fix's own writes meet a name of their own).
const std::vector<std::pair<std::string, std::string>> kCommands = {
    {"import_config", R"({"req":{"key":"sk-kovra-0123456789","claude_model":"claude-sonnet-4-5",)"
                      R"("codex_model":"gpt-5","models":["gpt-5","o3"]}})"},
    {"save_provider", R"({"provider":["Relay","https://r.example.com/v1",""]})"},
    {"apply_fix", R"({"id":"codex_proxy","params":{"url":"http://127.0.0.1:7897"}})"},
};

Files files_below(const fs::path& root) {
  Files files;
  for (const auto& [rel, bytes] : testing::snapshot_tree(root)) {
    if (!ends_with(rel, "/")) files[rel] = bytes;
  }
  return files;
}

// The home's path as written, and as a JSON or TOML string holds it (backslashes doubled, as in
// a Windows path).
std::string with_home_named(std::string text, const std::string& home) {
  std::string quoted;
  for (char c : home) quoted += c == '\\' ? std::string("\\\\") : std::string(1, c);
  for (const std::string& form : {quoted, home}) {
    for (std::size_t at = text.find(form); at != std::string::npos; at = text.find(form, at)) {
      text.replace(at, form.size(), "HOME");
    }
  }
  return text;
}

// A fix record's saved copies lie in a folder named by the time of the fix, and are made new
// there, with no temporary name: not compared between runs.
bool record_copy(const std::string& rel) {
  return starts_with(rel, ".kovra/backup/fixes/") && rel != ".kovra/backup/fixes/manifest.json";
}

class TemporaryNamesTest : public ::testing::Test {
 protected:
  // The fixture copied into a fresh home.
  void set_up_home() {
    fs::copy(fixture_home(), home_->path(), fs::copy_options::recursive);
    // The tools' files only, as they were: what the program writes is compared against them.
    before_ = files_below(home_->path());
  }
  // Runs the session; the replies, and the files it wrote (new or changed) with their bytes,
  // the home's own path in them replaced so that two homes compare.
  std::vector<std::string> run_session() {
    std::vector<std::string> replies;
    for (const auto& [name, args] : kCommands) {
      auto reply = call_command(name, args);
      EXPECT_TRUE(reply) << name << ": " << reply.error();
      replies.push_back(reply ? *reply : "failed: " + reply.error());
    }
    return replies;
  }
  Files written() const {
    Files changed;
    for (auto& [rel, bytes] : files_below(home_->path())) {
      auto old = before_.find(rel);
      if ((old != before_.end() && old->second == bytes) || record_copy(rel)) continue;
      changed[rel] = with_home_named(bytes, path_utf8(home_->path()));
    }
    return changed;
  }
  void new_home() {
    home_.reset();
    home_.emplace();
  }

  std::optional<testing::TestHome> home_{std::in_place};
  testing::ScopedEndpoints nowhere_{[](net::Endpoints& e) {
    testing::point_everything_at(
        e, "http://127.0.0.1:" + std::to_string(testing::closed_loopback_port()));
  }};
  Files before_;
};

TEST_F(TemporaryNamesTest, EveryWriteMakesANewPlainFileWhateverIsAtItsTemporaryName) {
  // A first session learns which files the program writes, and how.
  set_up_home();
  const std::vector<std::string> expected_replies = run_session();
  const Files expected = written();
  // The tools' files (Codex, Claude Code, VS Code, the desktop app), the first import's backups,
  // history, providers and the fix record.
  ASSERT_GT(expected.size(), 20u);
  for (const char* rel :
       {".codex/auth.json", ".codex/config.toml", ".codex/kovra-models.json",
        ".claude/settings.json", ".claude.json", "AppData/Roaming/Code/User/settings.json",
        "AppData/Roaming/Claude/claude_desktop_config.json",
        "AppData/Local/Claude-3p/configLibrary/_meta.json", ".kovra/backup/codex/manifest.json",
        ".kovra/backup/codex/1-auth.json", ".kovra/backup/claude/manifest.json",
        ".kovra/history.json", ".kovra/providers.json", ".kovra/backup/fixes/manifest.json",
        ".codex/.env"}) {
    EXPECT_TRUE(expected.count(rel)) << rel;
  }

  for (const testing::Planted& kind : testing::planted_kinds()) {
    SCOPED_TRACE(kind.name);
    new_home();
    set_up_home();
    const testing::OutsideFiles outside;
    std::vector<fs::path> temporaries;
    for (const auto& [rel, bytes] : expected) {
      const fs::path temporary = temporary_sibling(home_->path() / utf8_path(rel));
      if (platform::own_entry_kind(temporary) != platform::OwnKind::missing) continue;
      fs::create_directories(temporary.parent_path());
      kind.plant(temporary, outside);
      temporaries.push_back(temporary);
    }

    EXPECT_EQ(run_session(), expected_replies);
    // Outside the home nothing was written, made or had its bits changed.
    EXPECT_TRUE(outside.unchanged());
    // In the home: each file written is a plain file with the same content as the first time,
    // and nothing is left at the temporary names.
    const Files now = written();
    for (const auto& [rel, bytes] : expected) {
      const fs::path target = home_->path() / utf8_path(rel);
      EXPECT_EQ(platform::own_entry_kind(target), platform::OwnKind::file) << rel;
      // History and fix records carry the time of the run.
      if (rel == ".kovra/history.json" || rel == ".kovra/backup/fixes/manifest.json") continue;
      EXPECT_EQ(now.count(rel) ? now.at(rel) : "<unchanged>", bytes) << rel;
    }
    for (const fs::path& temporary : temporaries) {
      EXPECT_EQ(platform::own_entry_kind(temporary), platform::OwnKind::missing)
          << path_utf8(temporary);
    }
  }
}

}  // namespace
}  // namespace kovra::config
