// A fix's edits, staged in memory: every file it touches with the text it had and the text it
// is to get, and every key it changes with the value that was there before. Nothing reaches the
// disk until the whole fix has succeeded (see fix_records.h).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace kovra::doctor {

// The four kinds of file the fixes edit.
enum class ChangeKind { env, toml, json, block };

// "env", "toml", "json" or "block".
const char* change_kind_text(ChangeKind kind);
std::optional<ChangeKind> parse_change_kind(std::string_view text);

// One key a fix changed. `old` is what undo puts back (null: there was nothing):
//   env   keys [name]       old: the value as a JSON string
//   toml  keys: key path    old: the value's TOML text as it stood in the file
//   json  keys: key path    old: the JSON value itself
//   block keys [name]       old: the block's body as a JSON string
struct Change {
  std::filesystem::path file;
  ChangeKind kind = ChangeKind::env;
  std::vector<std::string> keys;
  Json old;
};

struct PlannedFile {
  std::filesystem::path path;
  std::optional<std::string> before;  // none: the file did not exist
  std::string after;
};

struct EditPlan {
  std::vector<PlannedFile> files;  // in the order the plan first touched them
  std::vector<Change> changes;     // in the order they were staged

  // The planned file at `path` (compared component by component), or null.
  const PlannedFile* find(const std::filesystem::path& path) const;
  PlannedFile* find(const std::filesystem::path& path);
};

// The file's text as the plan sees it: the pending text when the plan holds the file, else the
// disk text (none for a missing file; another failure is "读取 {} 失败：{}").
Result<std::optional<std::string>> plan_text(const EditPlan& plan,
                                             const std::filesystem::path& path);

// Gives the file a new pending text. A file new to the plan has its disk text read first (a read
// error is returned and nothing is staged).
Result<void> plan_put_text(EditPlan& plan, const std::filesystem::path& path, std::string text);

// The same for a setter that has the text plan_text gave it (`seen`): a file new to the plan takes
// it as its disk text rather than reading the file again (a big file is read once).
void plan_put_text(EditPlan& plan, const std::filesystem::path& path, std::string text,
                   std::optional<std::string> seen);

// Appends the change unless one for the same file and keys is there already: the first one keeps
// the value from before the fix.
void plan_record(EditPlan& plan, Change change);
// The same for several changes in order, in time proportional to their number and the plan's.
void plan_record(EditPlan& plan, std::vector<Change> changes);

}  // namespace kovra::doctor
