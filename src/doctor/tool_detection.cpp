/*
 * Finds command-line tools the way a newly opened console would. registry_path_dirs combines the
 * process PATH with the user's and the machine's stored Path values, expanding their %NAME%
 * references. tool_search_dirs then adds the usual install folders under the profile, APPDATA, the
 * program-files folders and LOCALAPPDATA. find_in_dirs walks folders in order under the platform's
 * ExecutableRules, and find_tool and find_git_bash build on it. latest_codex_bin picks among
 * version folders by modification time. cli_version runs a tool with --version under the probe
 * limit, and version_from_output picks the version out of its first line.
 */
#include "doctor/tool_detection.h"

#include <algorithm>

#include "base/path_text.h"
#include "base/text.h"
#include "config/files.h"
#include "config/paths.h"
#include "doctor/process_probe.h"
#include "platform/environment.h"
#include "platform/file_system.h"
#include "platform/stored_env.h"

namespace kovra::doctor {

namespace fs = std::filesystem;

// Example with separator ';' and quoting on: a;"b;c";;d yields "a", "b;c", "" and "d". Quote marks
// are dropped, and an unclosed quote keeps every later separator from splitting.
std::vector<std::string> split_path_list(std::string_view text,
                                         const platform::ExecutableRules& rules) {
  std::vector<std::string> entries;
  std::string current;
  bool quoted = false;
  for (char c : text) {
    if (rules.list_quoting && c == '"') {
      quoted = !quoted;
    } else if (c == rules.list_separator && !quoted) {
      entries.push_back(std::move(current));
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  // The last entry is always pushed, so empty text gives one empty entry and a trailing separator
  // gives a trailing empty one.
  entries.push_back(std::move(current));
  return entries;
}

// Unlike split_path_list, blank parts are dropped, e.g. " A ;; B; " gives just "A" and "B".
std::vector<std::string> split_stored_path(std::string_view text, char separator) {
  std::vector<std::string> parts;
  for (;;) {
    const auto end = text.find(separator);
    std::string part = trim_unicode(text.substr(0, end));
    if (!part.empty()) parts.push_back(std::move(part));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return parts;
}

std::string expand_percent_references(
    std::string_view text,
    const std::function<std::optional<std::string>(const std::string&)>& lookup) {
  std::string out;
  for (;;) {
    const auto open = text.find('%');
    if (open == std::string_view::npos) break;
    // Example: in "%X%Y%" with X unset, "%X%" is kept and scanning resumes at "Y%", so the closing
    // percent is never reused as an opener and the text comes back unchanged; "50%" keeps its lone
    // percent.
    const auto close = text.find('%', open + 1);
    if (close == std::string_view::npos) break;
    out.append(text.substr(0, open));
    const std::string name(text.substr(open + 1, close - open - 1));
    auto value = lookup(name);
    // A value that is not valid UTF-8 is treated like an unset variable, so the reference stays as
    // written.
    if (value && is_valid_utf8(*value)) {
      out.append(*value);
    } else {
      out.append(text.substr(open, close - open + 1));
    }
    text.remove_prefix(close + 1);
  }
  out.append(text);
  return out;
}

std::vector<fs::path> registry_path_dirs() {
  const platform::ExecutableRules& rules = platform::executable_rules();
  std::vector<fs::path> dirs;
  // Process PATH entries keep their empty and relative members; find_in_dirs skips any that are
  // not absolute.
  if (auto path = platform::env_var("PATH")) {
    for (const std::string& entry : split_path_list(*path, rules)) dirs.push_back(utf8_path(entry));
  }
  const auto lookup = [](const std::string& name) { return platform::env_var(name); };
  for (auto scope : {platform::EnvScope::user, platform::EnvScope::machine}) {
    // The user's stored path is appended before the machine's, so on a name found in both, the
    // user's folder wins.
    auto stored = platform::stored_env_value(scope, "Path");
    if (!stored) continue;
    for (const std::string& part : split_stored_path(*stored, rules.list_separator)) {
      dirs.push_back(utf8_path(expand_percent_references(part, lookup)));
    }
  }
  return dirs;
}

std::vector<fs::path> tool_search_dirs() {
  std::vector<fs::path> dirs = registry_path_dirs();
  // The profile folder itself, not the program's home override.
  if (auto profile = platform::profile_dir()) {
    dirs.push_back(*profile / ".local" / "bin");
    dirs.push_back(*profile / ".npm-global" / "bin");
    dirs.push_back(*profile / ".claude" / "local");
  }
  if (auto appdata = config::env_nonempty("APPDATA")) dirs.push_back(utf8_path(*appdata) / "npm");
  for (const char* variable : {"ProgramFiles", "ProgramFiles(x86)"}) {
    if (auto folder = config::env_nonempty(variable)) {
      dirs.push_back(utf8_path(*folder) / "Git" / "cmd");
      dirs.push_back(utf8_path(*folder) / "nodejs");
    }
  }
  if (auto local = config::env_nonempty("LOCALAPPDATA")) {
    dirs.push_back(utf8_path(*local) / "Programs" / "Git" / "cmd");
  }
  return dirs;
}

namespace {

bool is_executable(const fs::path& path, const platform::ExecutableRules& rules) {
  // When the rules need no execute bit, any plain file counts; otherwise any one of the owner,
  // group or other execute bits (0111) is enough.
  if (!config::is_plain_file(path)) return false;
  if (!rules.needs_execute_bit) return true;
  auto bits = platform::permission_bits(path);
  return bits && (*bits & 0111u) != 0;
}

}  // namespace

std::optional<fs::path> find_in_dirs(std::string_view name, const std::vector<fs::path>& dirs,
                                     const platform::ExecutableRules& rules) {
  for (const fs::path& dir : dirs) {
    // A relative entry (an empty one, ".", an unexpanded %NAME%) would name a folder below
    // whatever the working directory happens to be; a program found there is not run.
    if (!dir.is_absolute()) continue;
    // With no extensions the bare name is tried; with extensions the bare name is never tried,
    // only name.ext for each extension in order.
    if (rules.extensions.empty()) {
      fs::path candidate = dir / utf8_path(name);
      if (is_executable(candidate, rules)) return candidate;
      continue;
    }
    for (const std::string& extension : rules.extensions) {
      fs::path candidate = dir / utf8_path(std::string(name) + "." + extension);
      if (is_executable(candidate, rules)) return candidate;
    }
  }
  return std::nullopt;
}

std::optional<fs::path> find_in_dirs(std::string_view name, const std::vector<fs::path>& dirs) {
  return find_in_dirs(name, dirs, platform::executable_rules());
}

std::optional<fs::path> find_tool(std::string_view name) {
  return find_in_dirs(name, tool_search_dirs());
}

std::string executable_file_name(std::string_view base, const platform::ExecutableRules& rules) {
  // Only the first extension of the rules is used.
  if (rules.extensions.empty()) return std::string(base);
  return std::string(base) + "." + rules.extensions.front();
}

std::optional<fs::path> find_git_bash() {
  const std::string bash = executable_file_name("bash", platform::executable_rules());
  std::vector<fs::path> candidates;
  if (auto git = find_tool("git")) {
    const fs::path folder = git->parent_path();
    // bash is looked for in the bin folder beside the one holding git, one level up; the check
    // skips a git whose folder has no distinct parent to step up to.
    if (folder.has_parent_path() && folder.parent_path() != folder) {
      candidates.push_back(folder.parent_path() / "bin" / utf8_path(bash));
    }
  }
  for (const char* variable : {"ProgramFiles", "ProgramFiles(x86)"}) {
    if (auto root = config::env_nonempty(variable)) {
      candidates.push_back(utf8_path(*root) / "Git" / "bin" / utf8_path(bash));
    }
  }
  if (auto local = config::env_nonempty("LOCALAPPDATA")) {
    candidates.push_back(utf8_path(*local) / "Programs" / "Git" / "bin" / utf8_path(bash));
  }
  // The first existing file wins, in this order: beside the git that was found, then the
  // program-files folders, then the per-user install.
  for (const fs::path& candidate : candidates) {
    if (config::is_plain_file(candidate)) return candidate;
  }
  return std::nullopt;
}

std::vector<CodexBinCandidate> codex_bin_candidates(const fs::path& folder) {
  const std::string codex = executable_file_name("codex", platform::executable_rules());
  std::vector<CodexBinCandidate> candidates;
  std::error_code ec;
  // A listing error ends the loop quietly with what was collected so far; a missing folder gives
  // an empty list.
  for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    const fs::path file = it->path() / utf8_path(codex);
    if (!config::is_plain_file(file)) continue;
    CodexBinCandidate candidate{std::chrono::system_clock::time_point{}, file};
    std::error_code time_error;
    // When the time cannot be read, the candidate keeps the epoch and ranks below any candidate
    // with a readable time.
    const auto written = fs::last_write_time(file, time_error);
    if (!time_error) {
      candidate.modified = std::chrono::time_point_cast<std::chrono::system_clock::duration>(
          std::chrono::file_clock::to_sys(written));
    }
    candidates.push_back(std::move(candidate));
  }
  return candidates;
}

std::optional<fs::path> latest_codex_bin() {
  auto local = config::env_nonempty("LOCALAPPDATA");
  if (!local) return std::nullopt;
  auto candidates = codex_bin_candidates(utf8_path(*local) / "OpenAI" / "Codex" / "bin");
  // Orders by modification time and then by path, so a tie goes to the greater path whatever the
  // listing order.
  auto latest = std::max_element(candidates.begin(), candidates.end(),
                                 [](const CodexBinCandidate& a, const CodexBinCandidate& b) {
                                   if (a.modified != b.modified) return a.modified < b.modified;
                                   return a.path < b.path;
                                 });
  if (latest == candidates.end()) return std::nullopt;
  return latest->path;
}

// Example: a first line "tool v1.2.3 (build)" gives the tokens tool, v1.2.3 and (build). The
// second token loses its leading v's, starts with a digit and contains a dot, so "1.2.3" is
// returned. With no such token, the whole trimmed first line is returned.
std::optional<std::string> version_from_output(std::string_view output) {
  if (auto line_end = output.find('\n'); line_end != std::string_view::npos) {
    output = output.substr(0, line_end);
  }
  const std::string line = trim_unicode(output);
  const std::vector<char32_t> chars = utf8_decode(line);
  std::size_t at = 0;
  while (at < chars.size()) {
    while (at < chars.size() && is_unicode_space(chars[at])) ++at;
    const std::size_t start = at;
    while (at < chars.size() && !is_unicode_space(chars[at])) ++at;
    // start equals at only when nothing but spaces remained, which ends the search.
    if (start == at) break;
    std::size_t first = start;
    while (first < at && chars[first] == U'v') ++first;
    if (first < at && chars[first] >= U'0' && chars[first] <= U'9' &&
        std::find(chars.begin() + first, chars.begin() + at, U'.') != chars.begin() + at) {
      return utf8_encode(std::vector<char32_t>(chars.begin() + first, chars.begin() + at));
    }
  }
  // Reached only when no token looked like a version; an empty first line gives none.
  if (line.empty()) return std::nullopt;
  return line;
}

std::optional<std::string> cli_version(const std::optional<fs::path>& path) {
  if (!path) return std::nullopt;
  auto output = run_with_timeout(path_utf8(*path), {"--version"});
  // A failed start, a timeout and an empty answer all give none; run_with_timeout already turns
  // standard error from a nonzero exit into an empty answer.
  if (!output || output->empty()) return std::nullopt;
  return version_from_output(*output);
}

}  // namespace kovra::doctor
