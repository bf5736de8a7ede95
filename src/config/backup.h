// The first-import backup: before an import changes a tool's files for the first time, the
// files are copied (and the ones that did not exist noted) into the tool's backup folder, so
// that the configuration from before the program's first import can always be put back.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/result.h"
#include "config/paths.h"

namespace kovra::config {

inline constexpr const char* kRestored = "已恢复到导入前的配置";

// The tool's own configuration files that an import writes: Codex's config.toml, auth.json and
// kovra-models.json; Claude Code's settings.json and then .claude.json in the home directory.
Result<std::vector<std::filesystem::path>> config_files(Target target);

// Adds the paths not yet in the tool's backup, each as it is now. A file backed up once is
// never replaced. Fails (before any tool file is written) on a damaged manifest or a failed copy.
Result<void> backup_originals(Target target, const std::vector<std::filesystem::path>& paths);

// Whether the tool has a backup (its manifest is a file).
bool backup_exists(Target target);

// Puts the backed-up state back (copies written back, files that did not exist deleted) and
// forgets the backup. A failure keeps the backup so that the restore can be run again.
Result<std::string> restore_config(Target target);

}  // namespace kovra::config
