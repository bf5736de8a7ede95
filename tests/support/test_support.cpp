/*
 * Implements the test helpers: self-removing temporary folders, environment changes undone at
 * scope end, a temporary program home, file read and write helpers, tree snapshots, and the lookup
 * of outside suites. TestHome builds on TempDir and ScopedEnv; its members are made in order, so
 * the folder exists before KOVRA_HOME names it, and are undone in reverse, restoring variables and
 * overrides before the folder goes.
 */
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "base/path_text.h"
#include "platform/environment.h"
#include "platform/overrides.h"

namespace kovra::testing {

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::random_device rd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    // Not ASCII, so that a path made from text the wrong way fails the tests that use it.
    auto candidate =
        fs::temp_directory_path() / utf8_path("kovra-test-测试-" + std::to_string(rd()));
    std::error_code ec;
    // create_directory returns false for an existing name, so a clash takes another random number,
    // up to 100 tries before throwing.
    if (fs::create_directory(candidate, ec)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
  std::error_code ec;
  // Folders a test made unreadable must still go.
  for (auto it = fs::recursive_directory_iterator(
           path_, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // Only real directories get the owner bits; a link may lead outside the folder, and its target
    // must not be changed.
    if (it->is_directory(ec) && !it->is_symlink(ec)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
  }
  // All errors are swallowed through `ec`, so a destructor never throws.
  fs::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value)
    : name_(std::move(name)), old_(platform::env_var(name_)) {
  // A nullopt value unsets the variable, and the destructor does the same when it was unset
  // before.
  platform::set_env_var(name_, value);
}

ScopedEnv::~ScopedEnv() { platform::set_env_var(name_, old_); }

TestHome::TestHome()
    : home_("KOVRA_HOME", path_utf8(dir_.path())),
      codex_("CODEX_HOME", std::nullopt),
      claude_("CLAUDE_CONFIG_DIR", std::nullopt),
      local_("LOCALAPPDATA", std::nullopt),
      roaming_("APPDATA", std::nullopt) {
  // Overrides are set only after all five variables are changed, and are cleared in the destructor
  // before the members restore them.
  platform::set_overrides(platform::overrides_under(dir_.path()));
}

TestHome::~TestHome() { platform::set_overrides({}); }

void write_file(const fs::path& path, std::string_view bytes) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // The check comes after the write, so it catches a failed open as well as a failed write.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

void write_script(const fs::path& path, std::string_view body) {
  write_file(path, "#!/bin/sh\n" + std::string(body) + "\n");
  // Replaces the bits outright: owner all, group read and execute, nothing for others.
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

std::vector<std::pair<std::string, std::string>> snapshot_tree(const fs::path& root) {
  std::vector<std::pair<std::string, std::string>> entries;
  if (!fs::exists(root)) return entries;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    auto rel = path_utf8(fs::relative(entry.path(), root).generic_u8string());
    // The link check comes first, so a link to a folder is recorded by its target and not walked
    // into.
    if (entry.is_symlink()) {
      entries.emplace_back(rel + " -> ", path_utf8(fs::read_symlink(entry.path())));
    } else if (entry.is_directory()) {
      entries.emplace_back(rel + "/", "");
    } else {
      entries.emplace_back(rel, read_file(entry.path()));
    }
  }
  // Sorted so the comparison does not depend on the order the system lists entries in.
  std::sort(entries.begin(), entries.end());
  return entries;
}

fs::path testdata_dir() {
  // The environment variable wins over the folder built in at compile time.
  if (auto dir = platform::env_var("KOVRA_TESTDATA")) return utf8_path(*dir);
  return utf8_path(KOVRA_TESTDATA_DIR);
}

std::optional<std::string> missing_suite(const fs::path& folder) {
  std::error_code ec;
  if (fs::is_directory(folder, ec)) return std::nullopt;
  return "the outside conformance suite " + folder.string() +
         " is missing (put the suites beside the checkout, or name their folder in "
         "KOVRA_TESTDATA)";
}

bool suites_required() {
  const char* required = std::getenv("KOVRA_REQUIRE_TESTDATA");
  // A variable set to an empty string counts as not set.
  return required != nullptr && *required != '\0';
}

}  // namespace kovra::testing
