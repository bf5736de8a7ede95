/*
 * Keeps a list of past imports for each tool in history.json and lets one be applied again.
 * add_history puts a record at the front of its tool's list, drops an earlier identical one and
 * cuts the list to kHistoryPerTool. list_history gives summaries with masked keys. apply_history
 * runs the recorded import again and then records it once more, which moves it to the front.
 */
#include "config/history.h"

#include <algorithm>

#include "base/clock.h"
#include "base/text.h"
#include "config/claude_import.h"
#include "config/codex_import.h"
#include "config/files.h"
#include "config/history_file.h"
#include "config/import_request.h"
#include "config/text_helpers.h"

namespace kovra::config {

namespace {

// The id and time are ignored, so repeating the same key, model, models and provider counts as the
// same import.
bool same_import(const HistoryEntry& a, const HistoryEntry& b) {
  return a.key == b.key && a.model == b.model && a.models == b.models && a.provider == b.provider;
}

// history.json for the commands that show or use it: damage is reported, not replaced.
Result<Json> read_history() { return read_json_file(TRY(history_path())); }

}  // namespace

Result<void> add_history(Target target, const std::string& key, const std::string& model,
                         const std::vector<std::string>& models, const Provider& provider) {
  const auto path = TRY(history_path());
  // A damaged file is replaced (with the other tool's list) rather than blocking the record.
  Json history = read_json_file(path).value_or(Json::object());
  std::vector<HistoryEntry> entries = history_entries(history, target);
  HistoryEntry added{"", 0, key, model, models, provider};
  // An identical earlier record is removed, so a repeated import moves to the front instead of
  // appearing twice.
  std::erase_if(entries, [&](const HistoryEntry& e) { return same_import(e, added); });

  std::uint64_t time = now_ms();
  // The id is made from the time, so a time already taken is raised one millisecond at a time: if
  // 5000 is in the list, the new record gets 5001.
  while (std::any_of(entries.begin(), entries.end(),
                     [&](const HistoryEntry& e) { return e.time == time; })) {
    ++time;
  }
  added.time = time;
  added.id = std::to_string(time);
  entries.insert(entries.begin(), std::move(added));
  // The newest record is at the front, so the cut drops the oldest.
  if (entries.size() > kHistoryPerTool) entries.resize(kHistoryPerTool);

  Json list = Json::array();
  for (const HistoryEntry& entry : entries) list.push_back(history_entry_json(entry));
  // Only this tool's list is replaced; the other keys of the file are kept.
  history[target_name(target)] = std::move(list);
  // The records hold keys, so the file is kept readable by its owner only, whatever bits an older
  // copy had.
  return write_json_file(path, history, FileSecrecy::own_secret);
}

Result<Json> list_history(Target target) {
  const Json history = TRY(read_history());
  Json items = Json::array();
  for (const HistoryEntry& entry : history_entries(history, target)) {
    Json item = Json::object();
    item["id"] = entry.id;
    item["time"] = entry.time;
    item["model"] = entry.model;
    item["model_count"] = static_cast<std::uint64_t>(entry.models.size());
    item["key_hint"] = mask_key(entry.key);
    item["provider"] = entry.provider.name;
    item["host"] = url_host(entry.provider.claude_base);
    items.push_back(std::move(item));
  }
  return items;
}

Result<std::string> apply_history(Target target, const std::string& id) {
  const Json history = TRY(read_history());
  const std::vector<HistoryEntry> entries = history_entries(history, target);
  auto found = std::find_if(entries.begin(), entries.end(),
                            [&](const HistoryEntry& e) { return e.id == id; });
  // An id that is not in the list, such as one from a list shown before the file changed, stops
  // here with nothing imported.
  if (found == entries.end()) return fail("这条导入记录已不存在，请重新打开窗口。");
  const HistoryEntry& entry = *found;

  std::string message;
  if (target == Target::codex) {
    TRY(import_codex(entry.key, entry.model, entry.models, entry.provider));
    message = fmt("{} 已切换回 {}（密钥 {}）", "Codex", entry.model, mask_key(entry.key));
  } else {
    const ClaudeImportOutcome outcome =
        TRY(import_claude(entry.key, entry.model, entry.models, entry.provider.claude_base));
    message = claude_summary(entry.model, outcome);
    const std::string from = "已切换到";
    const std::string to = "已切换回";
    // Each "已切换到" in the summary becomes "已切换回"; the search continues after the inserted text, so
    // the same spot is not checked again.
    for (std::size_t at = message.find(from); at != std::string::npos;
         at = message.find(from, at + to.size())) {
      message.replace(at, from.size(), to);
    }
  }
  (void)add_history(target, entry.key, entry.model, entry.models, entry.provider);
  return message;
}

}  // namespace kovra::config
