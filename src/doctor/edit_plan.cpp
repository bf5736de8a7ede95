/*
 * Stages a fix's file edits in memory. Each PlannedFile keeps the disk text from its first touch
 * and the latest pending text, and each Change records a file and key path with its earlier value
 * for undo. Steps read through plan_text, so later steps see the pending edits of earlier ones.
 * They write through plan_put_text, which captures the disk text only once per path. plan_record
 * keeps only the first change per file and key path, so the value from before the whole fix is the
 * one kept.
 */
#include "doctor/edit_plan.h"

#include <algorithm>
#include <set>
#include <utility>

#include "config/files.h"

namespace kovra::doctor {

namespace {
// The order must match ChangeKind's enumerators, because the enum value indexes this array in both
// directions.
constexpr const char* kKindTexts[] = {"env", "toml", "json", "block"};
}

const char* change_kind_text(ChangeKind kind) { return kKindTexts[static_cast<int>(kind)]; }

std::optional<ChangeKind> parse_change_kind(std::string_view text) {
  // 4 is the number of entries in kKindTexts. Matching is exact and case-sensitive, and unknown
  // text gives none.
  for (int i = 0; i < 4; ++i) {
    if (text == kKindTexts[i]) return static_cast<ChangeKind>(i);
  }
  return std::nullopt;
}

const PlannedFile* EditPlan::find(const std::filesystem::path& path) const {
  // Linear search with path ==, so the same file spelled two different ways becomes two entries.
  auto it = std::find_if(files.begin(), files.end(),
                         [&](const PlannedFile& file) { return file.path == path; });
  return it == files.end() ? nullptr : &*it;
}

PlannedFile* EditPlan::find(const std::filesystem::path& path) {
  // Reuses the const search. *this is non-const in this overload, so writing through the returned
  // pointer is allowed.
  return const_cast<PlannedFile*>(std::as_const(*this).find(path));
}

Result<std::optional<std::string>> plan_text(const EditPlan& plan,
                                             const std::filesystem::path& path) {
  // A planned file answers from its pending text without reading the disk again.
  if (const PlannedFile* file = plan.find(path)) return std::optional<std::string>(file->after);
  return config::read_text_file(path);
}

Result<void> plan_put_text(EditPlan& plan, const std::filesystem::path& path, std::string text) {
  if (PlannedFile* file = plan.find(path)) {
    // A later put replaces only after; before keeps the text from the first touch.
    file->after = std::move(text);
    return {};
  }
  // TRY returns a read error before push_back, so a failed read leaves the plan unchanged.
  std::optional<std::string> before = TRY(config::read_text_file(path));
  plan.files.push_back({path, std::move(before), std::move(text)});
  return {};
}

void plan_put_text(EditPlan& plan, const std::filesystem::path& path, std::string text,
                   std::optional<std::string> seen) {
  if (PlannedFile* file = plan.find(path)) {
    file->after = std::move(text);
    return;
  }
  // before is taken from seen without reading the disk, so seen should be what plan_text returned
  // for this path.
  plan.files.push_back({path, std::move(seen), std::move(text)});
}

void plan_record(EditPlan& plan, std::vector<Change> changes) {
  using Known = std::pair<std::filesystem::path, std::vector<std::string>>;
  std::set<Known> known;
  // A set of the pairs already recorded makes each duplicate check logarithmic instead of a scan
  // of all changes.
  for (const Change& c : plan.changes) known.emplace(c.file, c.keys);
  for (Change& change : changes) {
    // emplace reports false for a pair already present, including repeats within changes itself,
    // so only the first of them is appended.
    if (known.emplace(change.file, change.keys).second) plan.changes.push_back(std::move(change));
  }
}

void plan_record(EditPlan& plan, Change change) {
  // A single change needs just one linear scan, so no set is built.
  const bool known = std::any_of(plan.changes.begin(), plan.changes.end(), [&](const Change& c) {
    return c.file == change.file && c.keys == change.keys;
  });
  if (!known) plan.changes.push_back(std::move(change));
}

}  // namespace kovra::doctor
