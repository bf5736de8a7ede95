// The VS Code part of the Claude Code import: turns off the login prompt of the Claude Code
// extension in VS Code's user settings.json, keeping its comments and layout.
#pragma once

#include <filesystem>

#include "base/result.h"

namespace kovra::config {

// settings.json in Code/User of the Roaming application-data folder.
Result<std::filesystem::path> vscode_settings_path();

// Whether VS Code's user folder (the one that holds that file) is there.
bool vscode_installed();

// Sets claudeCode.disableLoginPrompt to true; a file it cannot understand is left as it is and
// the error says so.
Result<void> import_vscode();

}  // namespace kovra::config
