/*
 * Directs the platform to log detached starts to a JSON-lines file in a temporary folder while the
 * object lives. starts() reads that file back, taking the "argv" array from each line.
 */
#include "support/spawn_record.h"

#include <stdexcept>

#include "base/json.h"
#include "platform/detached.h"

namespace kovra::testing {

SpawnRecord::SpawnRecord() { platform::record_spawns_to(dir_ / "spawns.jsonl"); }

SpawnRecord::~SpawnRecord() { platform::record_spawns_to(std::nullopt); }

std::vector<std::vector<std::string>> SpawnRecord::starts() const {
  std::vector<std::vector<std::string>> starts;
  // Before any start the file does not exist; that means no starts, not an error.
  if (!std::filesystem::exists(dir_ / "spawns.jsonl")) return starts;
  const std::string text = read_file(dir_ / "spawns.jsonl");
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    auto line = parse_json(std::string_view(text).substr(at, end - at));
    // An empty or malformed line throws; a trailing newline does not, as `at` then reaches the
    // end.
    if (!line) throw std::runtime_error("bad spawn record line");
    starts.push_back(line->at("argv").get<std::vector<std::string>>());
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return starts;
}

}  // namespace kovra::testing
