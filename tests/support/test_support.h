// Helpers for tests: temporary folders, environment changes that undo themselves, file
// fixtures, and a fake HTTP service on 127.0.0.1.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/path_text.h"

namespace kovra::testing {

// A fresh folder under the system's temporary folder, removed with its contents at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view part) const { return path_ / utf8_path(part); }

 private:
  std::filesystem::path path_;
};

// Sets (or with none, unsets) an environment variable; the old value comes back at the end.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// A temporary home for the program: KOVRA_HOME set to it, CODEX_HOME and CLAUDE_CONFIG_DIR
// unset, the platform's machine state (profile, stored environment, proxy settings) taken
// from inside it. Restores everything at the end.
class TestHome {
 public:
  TestHome();
  ~TestHome();
  const std::filesystem::path& path() const { return dir_.path(); }
  std::filesystem::path operator/(std::string_view part) const {
    return dir_.path() / utf8_path(part);
  }

 private:
  TempDir dir_;
  ScopedEnv home_, codex_, claude_, local_, roaming_;
};

void write_file(const std::filesystem::path& path, std::string_view bytes);
std::string read_file(const std::filesystem::path& path);
// Writes an executable shell script.
void write_script(const std::filesystem::path& path, std::string_view body);

// Every file below `root` with its bytes, by relative path (folders end with '/').
std::vector<std::pair<std::string, std::string>> snapshot_tree(const std::filesystem::path& root);

// The folder of the outside conformance suites.
std::filesystem::path testdata_dir();

// Why a suite folder below testdata_dir() cannot be used (it is missing), or none.
std::optional<std::string> missing_suite(const std::filesystem::path& folder);
// Whether a missing suite fails the test rather than skipping it: KOVRA_REQUIRE_TESTDATA set
// and not empty (CI sets it, so that CI can never skip these tests).
bool suites_required();

}  // namespace kovra::testing

// In a test body: skips the test, saying why, when the suite folder is missing (a clone of the
// project without the suites beside it); fails it instead when suites_required().
#define KOVRA_NEED_SUITE(folder)                                         \
  do {                                                                   \
    if (auto kovra_missing = ::kovra::testing::missing_suite(folder)) {  \
      if (::kovra::testing::suites_required()) FAIL() << *kovra_missing; \
      GTEST_SKIP() << *kovra_missing;                                    \
    }                                                                    \
  } while (false)
