// The half of the one-click check that needs no network: the tools and their versions, the
// configuration of Codex and Claude Code, Git Bash, the language rows, the stored environment
// and the local proxies.
#pragma once

#include <filesystem>
#include <functional>
#include <vector>

#include "doctor/check_item.h"
#include "doctor/proxy_detection.h"

namespace kovra::doctor {

// The pieces other parts of the doctor contribute to the local checks.
struct LocalCheckParts {
  // The language rows, placed after the Claude Code rows and before the environment row.
  std::function<std::vector<CheckItem>()> language_rows;
  // Whether the current user can write into the Codex home folder.
  std::function<bool(const std::filesystem::path& codex_home)> codex_home_writable;
};

// The parts the program uses.
LocalCheckParts default_local_check_parts();

// Writes ".kovra-write-test" (content "x", created or emptied) in the folder and deletes it
// again; false when the write fails. A link at that name is removed first, never followed. A
// failure to delete is ignored.
bool write_test_passes(const std::filesystem::path& folder);

// The rows in their fixed order. Blocking; never fails.
std::vector<CheckItem> collect_checks();
std::vector<CheckItem> collect_checks(const LocalCheckParts& parts);

// The three local proxy rows for a proxy report.
std::vector<CheckItem> proxy_rows(const ProxyReport& report);

}  // namespace kovra::doctor
