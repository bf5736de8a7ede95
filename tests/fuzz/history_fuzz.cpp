// The import history's lists on any history.json text: each tool's list is the entries read
// whole or the empty list; never a crash or a hang. The page's line of an entry shows no more of
// the key than its last four characters, and a list written back the way the program writes it
// reads back the same.
#include <cstdint>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/text.h"
#include "config/history_file.h"
#include "config/text_helpers.h"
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
    for (const HistoryEntry& entry : entries) {
      const std::string_view dots = "\u2022\u2022\u2022\u2022";
      const std::string hint = mask_key(entry.key);
      FUZZ_CHECK(hint.starts_with(dots));
      const std::string_view shown = std::string_view(hint).substr(dots.size());
      FUZZ_CHECK(entry.key.ends_with(shown));
      FUZZ_CHECK(utf8_length(shown) == std::min<std::size_t>(4, utf8_length(entry.key)));
      FUZZ_CHECK(is_valid_utf8(url_host(entry.provider.claude_base)));
    }

    Json rewritten = Json::object();
    rewritten[target_name(target)] = written;
    auto reread = parse_json(json_pretty(rewritten));
    FUZZ_CHECK(reread.has_value());
    FUZZ_CHECK(list_json(history_entries(*reread, target)) == written);
  }
  return 0;
}
