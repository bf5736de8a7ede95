// Finding the command-line tools the way a fresh console finds them, Git Bash, the Codex
// executables of the desktop installer's version folders, and a tool's version.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/executables.h"

namespace kovra::doctor {

// A search-path list split by the rules: empty entries are kept (as empty paths); with quoting,
// a '"' opens or closes a stretch in which the separator does not split, and is dropped.
std::vector<std::string> split_path_list(std::string_view text,
                                         const platform::ExecutableRules& rules);

// A stored search-path value: split at every separator (no quoting), each part trimmed, empty
// parts dropped.
std::vector<std::string> split_stored_path(std::string_view text, char separator);

// Replaces each %NAME% by the variable's value, left to right; a reference to an unset variable
// stays as written (its '%' too) and scanning goes on after it; a lone '%' and what follows it
// stay as they are.
std::string expand_percent_references(
    std::string_view text,
    const std::function<std::optional<std::string>(const std::string&)>& lookup);

// The process's search path, then the user's and the machine's stored search paths expanded.
std::vector<std::filesystem::path> registry_path_dirs();

// The folders `find_tool` searches: `registry_path_dirs` and the installers' usual folders.
std::vector<std::filesystem::path> tool_search_dirs();

// The first folder holding the name as an executable by the rules (extensions in their order
// within a folder); the name is used as given. Folders that are not absolute are skipped.
std::optional<std::filesystem::path> find_in_dirs(std::string_view name,
                                                  const std::vector<std::filesystem::path>& dirs,
                                                  const platform::ExecutableRules& rules);
std::optional<std::filesystem::path> find_in_dirs(std::string_view name,
                                                  const std::vector<std::filesystem::path>& dirs);

// A command found the way a fresh console finds it.
std::optional<std::filesystem::path> find_tool(std::string_view name);

// The file name of an executable: "codex.exe" on Windows, "codex" here.
std::string executable_file_name(std::string_view base, const platform::ExecutableRules& rules);

// The Git Bash executable, or none.
std::optional<std::filesystem::path> find_git_bash();

struct CodexBinCandidate {
  std::chrono::system_clock::time_point modified;  // the epoch when it cannot be read
  std::filesystem::path path;
};

// For each entry of `folder` in listing order, its Codex executable when that exists as a file.
std::vector<CodexBinCandidate> codex_bin_candidates(const std::filesystem::path& folder);

// The Codex executable the desktop installer left in its version folders: the one modified
// last, on a tie the greater path.
std::optional<std::filesystem::path> latest_codex_bin();

// The version a tool's "--version" answer names, or none for an empty answer.
std::optional<std::string> version_from_output(std::string_view output);

// Runs the tool with "--version" (ended after the probe limit) and reads its version.
std::optional<std::string> cli_version(const std::optional<std::filesystem::path>& path);

}  // namespace kovra::doctor
