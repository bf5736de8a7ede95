// The manifest of the fix records (`manifest.json`, newest first): what it holds and how the
// program reads and writes it. Reading takes only what the program itself writes, so that a
// record can never make undo read or write outside its own folder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "doctor/edit_plan.h"

namespace kovra::doctor {

inline constexpr const char* kRecordsDamaged = "修复记录已损坏，未做任何修改。";

struct SavedFile {
  std::string path;
  std::optional<std::string> before;  // the copy's name in the record folder; none: no file
  std::string after;                  // the fingerprint of the text the fix wrote
};

struct FixRecord {
  std::string id;  // the time, "-" and the fix id; also the record folder's name
  std::string fix;
  std::string title;
  std::uint64_t time = 0;
  std::vector<SavedFile> files;
  std::vector<Change> changes;
  std::optional<std::string> acl;  // the folder whose permissions were saved, for the reset
};

// The records in the manifest's text; anything but a list of well-formed records (a byte-order
// mark in front included) is kRecordsDamaged.
Result<std::vector<FixRecord>> parse_fix_records(std::string_view text);

// The manifest's JSON: one object per record, in the order given.
Json fix_records_to_value(const std::vector<FixRecord>& records);
Json fix_record_to_value(const FixRecord& record);

}  // namespace kovra::doctor
