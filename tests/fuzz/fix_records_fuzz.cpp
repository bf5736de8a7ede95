// The fix records' manifest on any text: a list of records in the program's own form, or the
// refusal kRecordsDamaged; never a crash or a hang. A record read names its folder by its time
// and fix, keeps its copies inside that folder, and written back the way the program writes the
// manifest reads back as the same records.
#include <cstdint>
#include <string>

#include "base/json.h"
#include "doctor/fix_ids.h"
#include "doctor/fix_manifest.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kovra;
  using namespace kovra::doctor;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  auto records = parse_fix_records(text);
  if (!records) {
    FUZZ_CHECK(records.error() == kRecordsDamaged);
    return 0;
  }
  for (const FixRecord& record : *records) {
    FUZZ_CHECK(is_fix_id(record.fix));
    FUZZ_CHECK(record.id == std::to_string(record.time) + "-" + record.fix);
    FUZZ_CHECK(fuzz::names_item_in_folder(record.id));
    for (const SavedFile& file : record.files) {
      if (file.before) FUZZ_CHECK(fuzz::names_item_in_folder(*file.before));
    }
  }

  const Json written = fix_records_to_value(*records);
  auto again = parse_fix_records(json_pretty(written));
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(fix_records_to_value(*again) == written);
  return 0;
}
