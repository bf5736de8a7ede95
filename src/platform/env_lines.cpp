/*
 * Parses KEY=VALUE text line by line into a list of StoredVariable and keeps the first value seen
 * for each name. read_env_file parses one file's text. read_env_folder parses the folder's .conf
 * files in filename order into one shared list, so a name in an earlier file wins over the same
 * name in a later one.
 */
#include "platform/env_lines.h"

#include <algorithm>

#include "base/text.h"
#include "platform/file_system.h"

namespace kovra::platform {

namespace {

// One matching pair of quotes around a value is the file's quoting, not part of the value.
std::string unquote(std::string_view value) {
  // Needs at least two characters, so a lone quote stays as the value; mismatched quotes such as
  // 'a" are kept whole.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return std::string(value);
}

}  // namespace

void add_env_lines(std::string_view text, std::vector<StoredVariable>& into) {
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = trim_ascii(text.substr(0, end));
    // The last line may lack a newline; npos then empties the text and ends the loop after it.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.empty() || line.front() == '#') continue;
    // 7 is the length of "export "; trimming again keeps extra spaces out of the name.
    if (starts_with(line, "export ")) line = trim_ascii(line.substr(7));
    const auto eq = line.find('=');
    // Only the first '=' splits, so "A=b=c" gives the value "b=c".
    if (eq == std::string_view::npos) continue;
    const std::string_view name = trim_ascii(line.substr(0, eq));
    if (name.empty() || !is_valid_utf8(name)) continue;
    // Each line scans every name stored so far, including names from earlier calls.
    const bool known = std::any_of(into.begin(), into.end(), [&](const StoredVariable& v) {
      return equal_ignoring_ascii_case(v.name, name);
    });
    if (known) continue;
    into.push_back({std::string(name), unquote(trim_ascii(line.substr(eq + 1)))});
  }
}

std::optional<std::vector<StoredVariable>> read_env_file(const std::filesystem::path& file) {
  auto text = read_whole_file(file);
  if (!text) return std::nullopt;
  std::vector<StoredVariable> variables;
  add_env_lines(*text, variables);
  return variables;
}

std::optional<std::vector<StoredVariable>> read_env_folder(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // A missing folder, or an error checking it, answers none; an unreadable file inside is only
  // skipped.
  if (!fs::is_directory(folder, ec)) return std::nullopt;
  std::vector<fs::path> files;
  // An iteration error stops the listing quietly, keeping the files found so far.
  for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    if (it->path().extension() == ".conf") files.push_back(it->path());
  }
  // Directory order is unspecified; sorting by filename makes 10-a.conf come before 20-b.conf
  // every time.
  std::sort(files.begin(), files.end(),
            [](const fs::path& a, const fs::path& b) { return a.filename() < b.filename(); });
  std::vector<StoredVariable> variables;
  for (const fs::path& file : files) {
    if (auto text = read_whole_file(file)) add_env_lines(*text, variables);
  }
  return variables;
}

}  // namespace kovra::platform
