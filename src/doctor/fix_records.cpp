/*
 * Records applied fixes so they can be undone, keeping them in a manifest beside one private
 * folder per record. commit_fix saves the copies of the old files and then the manifest before any
 * target file is written, so every written change already has a record. undo_fix reloads the
 * manifest, decides every write or delete first, carries them out, restores saved folder
 * permissions, and only then drops the record and its folder. Record ids join the time and the fix
 * id, and new_fix_record keeps the times distinct because the id also names the folder.
 */
#include "doctor/fix_records.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "base/clock.h"
#include "base/path_text.h"
#include "base/siphash.h"
#include "base/text.h"
#include "config/files.h"
#include "config/paths.h"
#include "config/toml_document.h"
#include "doctor/fix_ids.h"
#include "doctor/fix_registry.h"
#include "doctor/permission_reset.h"
#include "doctor/plan_setters.h"
#include "platform/file_system.h"

namespace kovra::doctor {

namespace fs = std::filesystem;

namespace {

constexpr const char* kManifestName = "manifest.json";

Result<fs::path> manifest_path() { return TRY(fixes_dir()) / kManifestName; }

// ---- Undo ----

// Puts one recorded key back with the setter of its kind (TOML keys: see revert_changes).
Result<void> revert_change(EditPlan& plan, const fs::path& path, const Change& change) {
  // Only a string old value becomes text for the env and block setters; any other type is passed
  // to them as none.
  const std::optional<std::string> old_text =
      change.old.is_string() ? std::optional<std::string>(change.old.get<std::string>())
                             : std::nullopt;
  switch (change.kind) {
    case ChangeKind::json:
      // A JSON null old value is passed as none; every other JSON value is passed as it stands.
      return set_json_value(plan, path, change.keys,
                            change.old.is_null() ? std::nullopt : std::optional<Json>(change.old));
    case ChangeKind::env:
      return set_env_line(plan, path, change.keys.front(), old_text);
    case ChangeKind::block:
      return set_text_block(plan, path, change.keys.front(), old_text);
    case ChangeKind::toml:
      // TOML changes are not handled one at a time; revert_changes gathers them into one
      // set_toml_values call.
      break;
  }
  return {};
}

// Puts the recorded keys of one file back, newest first. The TOML keys that follow each other
// go back in one go: a fix that changed a key in each of many tables is undone reading the file
// once.
Result<void> revert_changes(EditPlan& plan, const fs::path& path,
                            const std::vector<Change>& changes) {
  std::vector<TomlSetting> toml;
  auto put_toml_back = [&]() -> Result<void> {
    if (toml.empty()) return {};
    TRY(set_toml_values(plan, path, toml));
    toml.clear();
    return {};
  };
  // Walking the changes newest first means a key changed twice ends at its earliest value: old
  // values [A, B] are put back as B, then A.
  for (auto change = changes.rbegin(); change != changes.rend(); ++change) {
    if (change->file != path) continue;
    if (change->keys.empty()) return fail(kUndoRecordDamaged);
    if (change->kind != ChangeKind::toml) {
      // Pending TOML keys are flushed before any other kind so the overall newest-first order
      // holds across kinds.
      TRY(put_toml_back());
      TRY(revert_change(plan, path, *change));
      continue;
    }
    std::optional<config::TomlValue> value;
    // A string old value is TOML source text that must parse; a non-string old value is kept as
    // none.
    if (change->old.is_string()) {
      value = config::parse_toml_value(change->old.get<std::string>());
      if (!value) return fail(kUndoRecordDamaged);
    }
    toml.push_back({change->keys, std::move(value)});
  }
  return put_toml_back();
}

struct UndoAction {
  fs::path path;
  std::optional<std::string> text;  // none: delete the file
};

}  // namespace

Result<fs::path> fixes_dir() { return TRY(config::data_dir()) / "backup" / "fixes"; }

Result<std::vector<FixRecord>> load_fix_records() {
  const fs::path path = TRY(manifest_path());
  const std::optional<std::string> text = TRY(config::read_text_file(path));
  if (!text) return std::vector<FixRecord>();
  return parse_fix_records(*text);
}

// The records hold old values of the tools' settings (a proxy password, say) and copies of
// their files: the folders and the manifest are the owner's alone.
Result<void> save_fix_records(const std::vector<FixRecord>& records) {
  const fs::path path = TRY(manifest_path());
  // The folder is made private before the manifest is written, since the manifest holds old
  // setting values.
  if (auto made = config::create_private_folder(path.parent_path()); !made) {
    return fail(
        fmt("创建目录 {} 失败：{}", config::display_path(path.parent_path()), made.error()));
  }
  return config::write_json_file(path, fix_records_to_value(records),
                                 config::FileSecrecy::own_secret);
}

std::string content_fingerprint(std::string_view text) {
  std::string bytes(text);
  // The hash covers the text plus one 0xFF byte and is followed by the byte length, so "ab" yields
  // sixteen hex digits, "-2".
  bytes.push_back(static_cast<char>(0xFF));
  char hash[17];
  std::snprintf(hash, sizeof hash, "%016llx",
                static_cast<unsigned long long>(siphash13(SipKey{0, 0}, bytes)));
  return std::string(hash) + "-" + std::to_string(text.size());
}

FixRecord new_fix_record(const std::vector<FixRecord>& records, std::string_view fix,
                         std::string title) {
  std::uint64_t time = now_ms();
  auto taken = [&](std::uint64_t t) {
    return std::any_of(records.begin(), records.end(),
                       [&](const FixRecord& record) { return record.time == t; });
  };
  while (taken(time)) ++time;
  FixRecord record;
  record.id = std::to_string(time) + "-" + std::string(fix);
  record.fix = std::string(fix);
  record.title = std::move(title);
  record.time = time;
  return record;
}

Result<fs::path> create_record_folder(const FixRecord& record) {
  const fs::path fixes = TRY(fixes_dir());
  const fs::path folder = fixes / utf8_path(record.id);
  // The fixes folder is created before the record's folder inside it, each as a private folder.
  for (const fs::path& private_folder : {fixes, folder}) {
    if (auto made = config::create_private_folder(private_folder); !made) {
      return fail(fmt("创建备份目录失败：{}", made.error()));
    }
  }
  return folder;
}

Result<std::string> read_saved_copy(const fs::path& path) {
  // A missing copy too is told in the system's own words.
  auto copy = config::read_file_text(path);
  // read_file_text is used, unlike read_text_file elsewhere, so a missing copy is an error rather
  // than none.
  if (!copy) return fail(fmt("读取备份失败：{}", copy.error()));
  return std::move(*copy);
}

void remove_record_folder(const fs::path& folder) {
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

Result<void> commit_fix(const EditPlan& plan, std::string_view fix, std::string_view title) {
  std::vector<FixRecord> records = TRY(load_fix_records());
  // A path the record cannot name exactly could never be undone: refused before anything is
  // written. The changes name the same files.
  std::vector<std::string> stored_paths;
  // Every path is converted before the folder exists, so a path that cannot be stored leaves
  // nothing on disk.
  for (const PlannedFile& file : plan.files) {
    stored_paths.push_back(TRY(config::stored_path_text(file.path)));
  }
  FixRecord record = new_fix_record(records, fix, std::string(title));
  const fs::path folder = TRY(create_record_folder(record));

  for (std::size_t j = 0; j < plan.files.size(); ++j) {
    const PlannedFile& file = plan.files[j];
    SavedFile saved{stored_paths[j], std::nullopt, content_fingerprint(file.after)};
    if (file.before) {
      // The plan index in front keeps copies apart when two files share a name: two `config.toml`
      // files become "0-config.toml" and "1-config.toml".
      const std::string copy = std::to_string(j) + "-" + path_utf8(file.path.filename());
      // The copy may hold the file's secrets too: readable by the owner only.
      if (auto written = platform::write_file_synced(folder / utf8_path(copy), *file.before, 0600u);
          !written) {
        // The copies written so far go with the folder; no target file has been touched yet.
        remove_record_folder(folder);
        return fail(fmt("备份 {} 失败：{}", config::display_path(file.path), written.error()));
      }
      saved.before = copy;
    }
    record.files.push_back(std::move(saved));
  }
  record.changes = plan.changes;

  // Inserted at the front to keep the manifest newest first.
  records.insert(records.begin(), record);
  // The manifest is saved before any target file is written, so each change on disk has a record
  // to undo it.
  if (auto saved = save_fix_records(records); !saved) {
    remove_record_folder(folder);
    return saved;
  }

  for (std::size_t j = 0; j < plan.files.size(); ++j) {
    auto written = config::write_file_atomic(plan.files[j].path, plan.files[j].after);
    if (written) continue;
    // Only the files before j are rolled back, each from its saved text or by removing the file
    // the plan created; file j itself was not written.
    for (std::size_t k = 0; k < j; ++k) {
      const PlannedFile& earlier = plan.files[k];
      if (earlier.before) {
        (void)config::write_file_atomic(earlier.path, *earlier.before);
      } else {
        (void)config::remove_created_file(earlier.path);
      }
    }
    // The record is dropped again and the manifest saved, ignoring that save's result, so the
    // write error is what the caller sees.
    records.erase(records.begin());
    (void)save_fix_records(records);
    remove_record_folder(folder);
    return written;
  }
  return {};
}

Result<Json> list_fixes() {
  const std::vector<FixRecord> records = TRY(load_fix_records());
  Json list = Json::array();
  for (const FixRecord& record : records) {
    Json files = Json::array();
    // Only the stored path of each file is listed; fingerprints and copy names stay in the
    // manifest.
    for (const SavedFile& file : record.files) files.push_back(file.path);
    list.push_back(
        Json{{"id", record.id}, {"title", record.title}, {"time", record.time}, {"files", files}});
  }
  return list;
}

Result<std::string> undo_fix(const std::string& id) {
  std::vector<FixRecord> records = TRY(load_fix_records());
  auto found = std::find_if(records.begin(), records.end(),
                            [&](const FixRecord& record) { return record.id == id; });
  if (found == records.end()) return fail("找不到这条修复记录，可能已经撤回过了");
  // Copied because records is changed at the end while the record is still needed.
  const FixRecord record = *found;
  const fs::path folder = TRY(fixes_dir()) / utf8_path(record.id);

  // Decide everything before touching anything.
  std::vector<UndoAction> actions;
  bool partial = false;
  for (const SavedFile& saved : record.files) {
    const fs::path path = utf8_path(saved.path);
    // Only the files the fixes edit are ever written back.
    if (!TRY(fix_may_edit(path))) return fail(kRecordsDamaged);
    const std::optional<std::string> text = TRY(config::read_text_file(path));
    // An unchanged fingerprint means nobody edited the file since the fix: it gets its saved copy
    // back, or is deleted when the fix created it.
    if (text && content_fingerprint(*text) == saved.after) {
      if (!saved.before) {
        actions.push_back({path, std::nullopt});
        continue;
      }
      std::string copy = TRY(read_saved_copy(folder / utf8_path(*saved.before)));
      actions.push_back({path, std::move(copy)});
      continue;
    }
    // Any file edited after the fix makes the reply say that only the record's keys were put back.
    partial = true;
    // A file whose folder is gone as well (an app uninstalled since) is not made again: that
    // would bring back an uninstalled app's folders to hold one old setting.
    if (!text && !config::is_folder(path.parent_path())) continue;
    EditPlan plan;
    // A fresh plan per file reads its current text, so later edits to other keys survive; a file
    // with no changes in the record plans nothing and gets no action.
    TRY(revert_changes(plan, path, record.changes));
    if (const PlannedFile* planned = plan.find(path)) actions.push_back({path, planned->after});
  }

  // If a write or delete fails here, the files handled before it stay changed and the record stays
  // in the manifest.
  for (const UndoAction& action : actions) {
    if (action.text) {
      TRY(config::write_file_atomic(action.path, *action.text));
      continue;
    }
    if (auto removed = config::remove_created_file(action.path); !removed) {
      return fail(fmt("删除 {} 失败：{}", config::display_path(action.path), removed.error()));
    }
  }
  // Permissions are restored from the record folder, so this runs before that folder is removed.
  if (record.acl) TRY(restore_folder_permissions(*record.acl, folder));

  // The record is removed by its id, the manifest saved, and the folder deleted last, so the
  // copies stay until the manifest no longer names them.
  records.erase(
      std::find_if(records.begin(), records.end(), [&](const FixRecord& r) { return r.id == id; }));
  TRY(save_fix_records(records));
  remove_record_folder(folder);
  if (partial) {
    return fmt("已撤回「{}」。文件之后又被改过，所以只还原了这次修改的设置项", record.title);
  }
  return fmt("已撤回「{}」", record.title);
}

}  // namespace kovra::doctor
