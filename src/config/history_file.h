// The lists of `history.json`: each tool's remembered imports under its target name, newest
// first, as the program reads and writes them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/json.h"
#include "config/paths.h"
#include "config/providers.h"

namespace kovra::config {

struct HistoryEntry {
  std::string id;  // the decimal text of `time`
  std::uint64_t time = 0;
  std::string key;
  std::string model;
  std::vector<std::string> models;
  Provider provider;
};

// The tool's list in the parsed history.json; anything damaged reads as the empty list.
std::vector<HistoryEntry> history_entries(const Json& history, Target target);

// {id, time, key, model, models, provider}, every key written.
Json history_entry_json(const HistoryEntry& entry);

}  // namespace kovra::config
