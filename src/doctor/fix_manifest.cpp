#include "doctor/fix_manifest.h"

#include "base/path_text.h"
#include "base/text.h"
#include "config/files.h"
#include "doctor/fix_ids.h"

namespace kovra::doctor {

namespace {

// Where a change's old value stands in the manifest: inside the list of records, a record, its
// list of changes and the change.
constexpr std::size_t kOldValueDepth = 4;
// The member holding an old value too deep to stand in the manifest as it is, as JSON text.
constexpr const char* kOldTextKey = "old_json";

// A name that stays inside the folder it is joined to.
bool plain_file_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

std::optional<std::string> text_member(const Json& object, const char* key) {
  return json_string_member(object, key);
}

// Absent and null read as none; another type is damage.
bool optional_text_member(const Json& object, const char* key, std::optional<std::string>& out) {
  auto found = object.find(key);
  if (found == object.end() || found->is_null()) return true;
  if (!found->is_string()) return false;
  out = found->get<std::string>();
  return true;
}

std::optional<ChangeKind> kind_member(const Json& change) {
  auto found = change.find("kind");
  if (found == change.end()) return std::nullopt;
  if (found->is_string()) return parse_change_kind(found->get<std::string>());
  // Also accepted: an object with the kind as its one key and a null value.
  if (found->is_object() && found->size() == 1 && found->begin().value().is_null()) {
    return parse_change_kind(found->begin().key());
  }
  return std::nullopt;
}

std::optional<Change> change_from(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  auto file = text_member(value, "file");
  auto kind = kind_member(value);
  auto keys = value.find("keys");
  if (!file || !kind || keys == value.end() || !keys->is_array()) return std::nullopt;
  Change change{utf8_path(*file), *kind, {}, value.value("old", Json(nullptr))};
  if (auto text = value.find(kOldTextKey); text != value.end()) {
    auto old = text->is_string() ? parse_json(text->get<std::string>()) : std::nullopt;
    if (!old) return std::nullopt;
    change.old = std::move(*old);
  }
  for (const Json& key : *keys) {
    if (!key.is_string()) return std::nullopt;
    change.keys.push_back(key.get<std::string>());
  }
  return change;
}

std::optional<SavedFile> saved_file_from(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  SavedFile saved;
  auto path = text_member(value, "path");
  auto after = text_member(value, "after");
  if (!path || !after || !optional_text_member(value, "before", saved.before)) return std::nullopt;
  if (saved.before && !plain_file_name(*saved.before)) return std::nullopt;
  saved.path = *path;
  saved.after = *after;
  return saved;
}

std::optional<FixRecord> record_from(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  FixRecord record;
  auto id = text_member(value, "id");
  auto fix = text_member(value, "fix");
  auto title = text_member(value, "title");
  auto time = value.find("time");
  auto files = value.find("files");
  auto changes = value.find("changes");
  if (!id || !fix || !title || time == value.end() || !time->is_number_integer() ||
      files == value.end() || !files->is_array() || changes == value.end() ||
      !changes->is_array() || !optional_text_member(value, "acl", record.acl)) {
    return std::nullopt;
  }
  if (time->is_number_unsigned()) {
    record.time = time->get<std::uint64_t>();
  } else if (time->get<std::int64_t>() >= 0) {
    record.time = static_cast<std::uint64_t>(time->get<std::int64_t>());
  } else {
    return std::nullopt;
  }
  // The id names the record's folder: only the program's own form is taken.
  if (!is_fix_id(*fix) || *id != std::to_string(record.time) + "-" + *fix) return std::nullopt;
  record.id = *id;
  record.fix = *fix;
  record.title = *title;
  for (const Json& file : *files) {
    auto saved = saved_file_from(file);
    if (!saved) return std::nullopt;
    record.files.push_back(std::move(*saved));
  }
  for (const Json& change : *changes) {
    auto parsed = change_from(change);
    if (!parsed) return std::nullopt;
    record.changes.push_back(std::move(*parsed));
  }
  return record;
}

Json change_to_value(const Change& change) {
  Json keys = Json::array();
  for (const std::string& key : change.keys) keys.push_back(key);
  Json value = Json{{"file", config::display_path(change.file)},
                    {"kind", change_kind_text(change.kind)},
                    {"keys", keys}};
  // An old value as deep as the reader allows would put the manifest past that limit, and the
  // program could no longer read its own records: such a value is kept as its text.
  if (change.old.is_structured()) {
    std::string text = json_compact(change.old);
    if (!json_nesting_within(text, kJsonMaxDepth - kOldValueDepth)) {
      value[kOldTextKey] = std::move(text);
      return value;
    }
  }
  value["old"] = change.old;
  return value;
}

}  // namespace

Result<std::vector<FixRecord>> parse_fix_records(std::string_view text) {
  // The JSON reader would skip a byte-order mark; the program never writes one.
  if (starts_with(text, "\xEF\xBB\xBF")) return fail(kRecordsDamaged);
  auto value = parse_json(text);
  if (!value || !value->is_array()) return fail(kRecordsDamaged);
  std::vector<FixRecord> records;
  for (const Json& item : *value) {
    auto record = record_from(item);
    if (!record) return fail(kRecordsDamaged);
    records.push_back(std::move(*record));
  }
  return records;
}

Json fix_records_to_value(const std::vector<FixRecord>& records) {
  Json list = Json::array();
  for (const FixRecord& record : records) list.push_back(fix_record_to_value(record));
  return list;
}

Json fix_record_to_value(const FixRecord& record) {
  Json files = Json::array();
  for (const SavedFile& file : record.files) {
    files.push_back(Json{{"path", file.path},
                         {"before", file.before ? Json(*file.before) : Json(nullptr)},
                         {"after", file.after}});
  }
  Json changes = Json::array();
  for (const Change& change : record.changes) changes.push_back(change_to_value(change));
  return Json{{"id", record.id},
              {"fix", record.fix},
              {"title", record.title},
              {"time", record.time},
              {"files", files},
              {"changes", changes},
              {"acl", record.acl ? Json(*record.acl) : Json(nullptr)}};
}

}  // namespace kovra::doctor
