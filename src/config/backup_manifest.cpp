#include "config/backup_manifest.h"

#include "base/path_text.h"
#include "base/text.h"
#include "config/files.h"

namespace kovra::config {

std::optional<std::vector<BackupEntry>> parse_backup_manifest(std::string_view text) {
  auto value = parse_json(text);
  if (!value || !value->is_array()) return std::nullopt;
  std::vector<BackupEntry> entries;
  for (const Json& item : *value) {
    auto path = json_string_member(item, "path");
    if (!path) return std::nullopt;
    BackupEntry entry{utf8_path(*path), std::nullopt};
    if (auto saved = item.find("saved_as"); saved != item.end() && !saved->is_null()) {
      if (!saved->is_string()) return std::nullopt;
      entry.saved_as = saved->get<std::string>();
      // A copy is always a plain name inside the backup folder; anything else was not written
      // by this program and could make the restore read some other file.
      const std::filesystem::path name = utf8_path(*entry.saved_as);
      if (name != name.filename() || name == "." || name == ".." || name.empty()) {
        return std::nullopt;
      }
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

Result<Json> backup_manifest_json(const std::vector<BackupEntry>& entries) {
  Json out = Json::array();
  for (const BackupEntry& entry : entries) {
    const std::string path = TRY(stored_path_text(entry.path));
    Json item = Json::object();
    item["path"] = path;
    item["saved_as"] = entry.saved_as ? Json(*entry.saved_as) : Json(nullptr);
    out.push_back(std::move(item));
  }
  return out;
}

}  // namespace kovra::config
