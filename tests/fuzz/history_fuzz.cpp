// The import history's lists on any history.json text: each tool's list is the entries read
// whole or the empty list; never a crash or a hang. A list written back the way the program
// writes it reads back the same.
#include <cstdint>
#include <string>
#include <vector>

#include "base/json.h"
#include "config/history_file.h"
#include "fuzz_check.h"

namespace {

kovra::Json list_json(const std::vector<kovra::config::HistoryEntry>& entries) {
  kovra::Json list = kovra::Json::array();
  for (const auto& entry : entries) list.push_back(kovra::config::history_entry_json(entry));
  return list;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kovra;
  using namespace kovra::config;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto history = parse_json(text);
  if (!history) return 0;

  for (Target target : {Target::claude, Target::codex}) {
    const std::vector<HistoryEntry> entries = history_entries(*history, target);
    const Json written = list_json(entries);

    Json rewritten = Json::object();
    rewritten[target_name(target)] = written;
    auto reread = parse_json(json_pretty(rewritten));
    FUZZ_CHECK(reread.has_value());
    FUZZ_CHECK(list_json(history_entries(*reread, target)) == written);
  }
  return 0;
}
