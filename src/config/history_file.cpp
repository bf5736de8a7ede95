/*
 * Converts between the per-tool lists in the parsed history.json and HistoryEntry values.
 * history_entries reads the array stored under the tool's target name and passes each item through
 * entry_from_json. That reader requires id, time, key and model, and fills in an empty models list
 * and default_provider() when those members are absent. history_entry_json writes the opposite
 * shape with every key present.
 */
#include "config/history_file.h"

namespace kovra::config {

namespace {

// Accepts an unsigned number, or a signed integer that is not negative; a missing key, a negative,
// a fraction or any non-number gives nullopt.
std::optional<std::uint64_t> unsigned_member(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end()) return std::nullopt;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(it->get<std::int64_t>());
  }
  return std::nullopt;
}

std::optional<HistoryEntry> entry_from_json(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  auto id = json_string_member(value, "id");
  auto time = unsigned_member(value, "time");
  auto key = json_string_member(value, "key");
  auto model = json_string_member(value, "model");
  if (!id || !time || !key || !model) return std::nullopt;
  HistoryEntry entry{std::move(*id),    *time, std::move(*key),
                     std::move(*model), {},    default_provider()};
  if (auto models = value.find("models"); models != value.end()) {
    // A models member that is present must be an array of strings only; otherwise the whole entry
    // is refused.
    if (!models->is_array()) return std::nullopt;
    for (const Json& name : *models) {
      if (!name.is_string()) return std::nullopt;
      entry.models.push_back(name.get<std::string>());
    }
  }
  if (auto provider = value.find("provider"); provider != value.end()) {
    auto read = provider_from_json(*provider);
    if (!read) return std::nullopt;
    entry.provider = std::move(*read);
  }
  return entry;
}

}  // namespace

Json history_entry_json(const HistoryEntry& entry) {
  Json out = Json::object();
  out["id"] = entry.id;
  out["time"] = entry.time;
  out["key"] = entry.key;
  out["model"] = entry.model;
  out["models"] = entry.models;
  out["provider"] = provider_json(entry.provider);
  return out;
}

std::vector<HistoryEntry> history_entries(const Json& history, Target target) {
  auto list = history.find(target_name(target));
  if (list == history.end() || !list->is_array()) return {};
  std::vector<HistoryEntry> entries;
  for (const Json& item : *list) {
    auto entry = entry_from_json(item);
    // One unreadable item discards the whole list rather than returning the readable ones.
    if (!entry) return {};
    entries.push_back(std::move(*entry));
  }
  return entries;
}

}  // namespace kovra::config
