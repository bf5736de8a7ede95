// The manifest of a tool's first-import backup (`manifest.json` in its backup folder): each file
// an import was about to change, with the name of its saved copy or none when it did not exist.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace kovra::config {

struct BackupEntry {
  std::filesystem::path path;
  std::optional<std::string> saved_as;  // none: the file did not exist before the import
};

// The manifest's entries; none when the text is not an array of entries or a copy's name is not
// a plain file name.
std::optional<std::vector<BackupEntry>> parse_backup_manifest(std::string_view text);

// The manifest's JSON, or an error for a path that is not valid UTF-8.
Result<Json> backup_manifest_json(const std::vector<BackupEntry>& entries);

}  // namespace kovra::config
