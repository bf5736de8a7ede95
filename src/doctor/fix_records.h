// The record of every applied fix, kept so that it can be undone: which fix, when, copies of the
// files as they were, a fingerprint of each file as the fix left it, and every key it changed
// with the old value. The records live in `.kovra/backup/fixes`: `manifest.json` (newest first)
// and one folder per record holding the copies.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "doctor/edit_plan.h"
#include "doctor/fix_manifest.h"

namespace kovra::doctor {

// A record whose saved values cannot be put back.
inline constexpr const char* kUndoRecordDamaged = "备份记录已损坏，未做任何修改。";

// `.kovra/backup/fixes` in the home directory.
Result<std::filesystem::path> fixes_dir();

// The records, newest first. A missing manifest is the empty list; anything but a list of
// well-formed records is kRecordsDamaged.
Result<std::vector<FixRecord>> load_fix_records();
Result<void> save_fix_records(const std::vector<FixRecord>& records);

// SipHash-1-3 (keys 0) of the bytes and one 0xFF, 16 hex digits, "-", the length in bytes.
std::string content_fingerprint(std::string_view text);

// A record for the fix, timed now (raised until no record has that time), without files.
FixRecord new_fix_record(const std::vector<FixRecord>& records, std::string_view fix,
                         std::string title);

// Creates the record's folder ("创建备份目录失败：{}").
Result<std::filesystem::path> create_record_folder(const FixRecord& record);

// A file saved in a record folder, as text ("读取备份失败：{}").
Result<std::string> read_saved_copy(const std::filesystem::path& path);

// Removes a record's folder with everything in it; failures are ignored.
void remove_record_folder(const std::filesystem::path& folder);

// Saves the copies and the record, then writes the plan's files in order. When a write fails
// the files written before it are put back and the record goes again.
Result<void> commit_fix(const EditPlan& plan, std::string_view fix, std::string_view title);

// The command `list_fixes`: {id, title, time, files} per record, newest first.
Result<Json> list_fixes();

// The command `undo_fix`: puts a record's files back whole when nobody touched them since, else
// reverts only the record's keys, newest first.
Result<std::string> undo_fix(const std::string& id);

}  // namespace kovra::doctor
