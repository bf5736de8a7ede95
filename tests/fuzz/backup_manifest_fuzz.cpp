// The first-import backup's manifest on any text: a list of entries or none (a damaged
// manifest); never a crash or a hang. Every saved copy read is a plain name inside the backup
// folder, and the entries written back the way the program writes them read back the same.
#include <cstdint>
#include <string>

#include "base/json.h"
#include "config/backup_manifest.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kovra;
  using namespace kovra::config;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  auto entries = parse_backup_manifest(text);
  if (!entries) return 0;
  for (const BackupEntry& entry : *entries) {
    if (entry.saved_as) FUZZ_CHECK(fuzz::names_item_in_folder(*entry.saved_as));
  }

  // Read from JSON, every path is UTF-8 and can be written again.
  auto written = backup_manifest_json(*entries);
  FUZZ_CHECK(written.has_value());
  auto again = parse_backup_manifest(json_pretty(*written));
  FUZZ_CHECK(again.has_value() && again->size() == entries->size());
  for (std::size_t i = 0; i < entries->size(); ++i) {
    FUZZ_CHECK((*again)[i].path == (*entries)[i].path);
    FUZZ_CHECK((*again)[i].saved_as == (*entries)[i].saved_as);
  }
  return 0;
}
