/*
 * Finds VS Code's user settings.json under the Roaming application-data folder and turns on the
 * Claude Code extension's disableLoginPrompt setting in it. The edited text is written back with
 * one atomic write.
 */
#include "config/vscode_import.h"

#include "config/files.h"
#include "config/jsonc_document.h"
#include "config/paths.h"

namespace kovra::config {

namespace fs = std::filesystem;

Result<fs::path> vscode_settings_path() {
  const AppDataDirs dirs = TRY(appdata_dirs());
  return dirs.roaming / "Code" / "User" / "settings.json";
}

bool vscode_installed() {
  auto path = vscode_settings_path();
  // A failed path lookup counts as not installed. Only the User folder has to exist, not
  // settings.json.
  return path && is_folder(path->parent_path());
}

Result<void> import_vscode() {
  const fs::path path = TRY(vscode_settings_path());
  const std::optional<std::string> text = TRY(read_text_file(path));
  // A missing file is edited as empty text, so the result is written as a new settings.json.
  const std::string edited =
      TRY(edit_vscode_settings(text.value_or(""), "claudeCode.disableLoginPrompt", "true"));
  return write_file_atomic(path, edited);
}

}  // namespace kovra::config
