#include "support/test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "platform/overrides.h"

namespace kovra::testing {

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::random_device rd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate = fs::temp_directory_path() / ("kovra-test-" + std::to_string(rd()));
    std::error_code ec;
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
    if (it->is_directory(ec) && !it->is_symlink(ec)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
  }
  fs::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  if (const char* old = std::getenv(name_.c_str())) old_ = old;
  if (value) {
    ::setenv(name_.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

ScopedEnv::~ScopedEnv() {
  if (old_) {
    ::setenv(name_.c_str(), old_->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

TestHome::TestHome()
    : home_("KOVRA_HOME", dir_.path().string()),
      codex_("CODEX_HOME", std::nullopt),
      claude_("CLAUDE_CONFIG_DIR", std::nullopt),
      local_("LOCALAPPDATA", std::nullopt),
      roaming_("APPDATA", std::nullopt) {
  platform::set_overrides(platform::overrides_under(dir_.path()));
}

TestHome::~TestHome() { platform::set_overrides({}); }

void write_file(const fs::path& path, std::string_view bytes) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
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
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

std::vector<std::pair<std::string, std::string>> snapshot_tree(const fs::path& root) {
  std::vector<std::pair<std::string, std::string>> entries;
  if (!fs::exists(root)) return entries;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    auto rel = fs::relative(entry.path(), root).generic_string();
    if (entry.is_symlink()) {
      entries.emplace_back(rel + " -> ", fs::read_symlink(entry.path()).string());
    } else if (entry.is_directory()) {
      entries.emplace_back(rel + "/", "");
    } else {
      entries.emplace_back(rel, read_file(entry.path()));
    }
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

fs::path testdata_dir() {
  if (const char* dir = std::getenv("KOVRA_TESTDATA")) return dir;
  return KOVRA_TESTDATA_DIR;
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
  return required != nullptr && *required != '\0';
}

}  // namespace kovra::testing
