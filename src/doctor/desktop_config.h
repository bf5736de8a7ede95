// Where the Claude desktop app keeps its configuration, found by plain file logic: the
// `Claude` folder in the Roaming application-data folder, `Claude-3p` in the Local one, and
// the same two inside each Store package folder (`Packages/Claude_*`). Each configuration
// folder holds `config.json` (interface settings such as `locale`) and
// `claude_desktop_config.json` (among others the app's `deploymentMode`).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kovra::doctor {

// Every folder the desktop app may use, in order, whether it exists or not; empty when the
// application-data folders cannot be determined.
std::vector<std::filesystem::path> desktop_candidate_dirs();

// Whether `path` is the `config.json` of a folder the desktop app may use: a candidate folder,
// or the same folder of a Store package that has been removed since.
bool is_desktop_config_path(const std::filesystem::path& path);

// The folder's `config.json` when the folder holds it or `claude_desktop_config.json`.
std::optional<std::filesystem::path> desktop_config_file(const std::filesystem::path& folder);

// The `config.json` paths of the existing configuration folders, in candidate order.
std::vector<std::filesystem::path> claude_desktop_dirs();

// The string "locale" values of the files, in order; unreadable or invalid files are skipped.
std::vector<std::string> desktop_locales(const std::vector<std::filesystem::path>& paths);

// Whether a configuration folder says "deploymentMode": "3p" (the API access mode).
bool desktop_api_mode();

}  // namespace kovra::doctor
