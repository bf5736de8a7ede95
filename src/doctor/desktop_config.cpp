/*
 * Finds the Claude desktop app's configuration folders from the application-data folders and the
 * Store package folders, then reads settings from the JSON files in them. desktop_candidate_dirs
 * lists every possible folder. claude_desktop_dirs keeps the existing ones that hold either file
 * and returns their config.json paths, which desktop_locales and desktop_api_mode then read.
 * is_desktop_config_path reverses the same layout from a path by its shape alone, without listing
 * the disk.
 */
#include "doctor/desktop_config.h"

#include <algorithm>
#include <array>

#include "base/text.h"
#include "config/desktop_import.h"
#include "config/files.h"
#include "config/paths.h"

namespace kovra::doctor {

namespace fs = std::filesystem;

namespace {

// The two configuration folders inside a Store package folder.
std::array<fs::path, 2> package_config_dirs(const fs::path& package) {
  // Both package folders sit under LocalCache and mirror the Roaming/Claude and Local/Claude-3p
  // pair found outside packages.
  const fs::path cache = package / "LocalCache";
  return {cache / "Roaming" / "Claude", cache / "Local" / "Claude-3p"};
}

}  // namespace

std::vector<fs::path> desktop_candidate_dirs() {
  auto dirs = config::appdata_dirs();
  // Without application-data folders there are no candidates at all, not even the two fixed ones.
  if (!dirs) return {};
  std::vector<fs::path> candidates = {dirs->roaming / "Claude", dirs->local / "Claude-3p"};
  // Listing order, not sorted: the language checks report the folders as the listing gives them.
  for (const fs::path& package : config::desktop_package_folders(dirs->local)) {
    for (const fs::path& folder : package_config_dirs(package)) candidates.push_back(folder);
  }
  return candidates;
}

bool is_desktop_config_path(const fs::path& path) {
  auto dirs = config::appdata_dirs();
  if (!dirs || path.filename() != "config.json") return false;
  const fs::path folder = path.parent_path();
  if (folder == dirs->roaming / "Claude" || folder == dirs->local / "Claude-3p") return true;
  // A package folder is named by shape, not by listing, so that a record of a package that was
  // uninstalled since is still recognised.
  const fs::path package = folder.parent_path().parent_path().parent_path();
  // For a folder .../Packages/Claude_x/LocalCache/Roaming/Claude, three parent steps give
  // .../Packages/Claude_x. Its parent must be Local/Packages, and its name must pass
  // is_desktop_package_name.
  if (package.parent_path() != dirs->local / "Packages" ||
      !config::is_desktop_package_name(package.filename().string())) {
    return false;
  }
  const auto inside = package_config_dirs(package);
  // This last test rejects folders at the same depth that are not one of the two, e.g.
  // Claude_x/LocalCache/Roaming/Other.
  return std::find(inside.begin(), inside.end(), folder) != inside.end();
}

std::optional<fs::path> desktop_config_file(const fs::path& folder) {
  const fs::path config = folder / "config.json";
  // The path returned is always config.json, even when only claude_desktop_config.json is present;
  // desktop_api_mode uses only its parent folder.
  if (config::is_plain_file(config) ||
      config::is_plain_file(folder / "claude_desktop_config.json")) {
    return config;
  }
  return std::nullopt;
}

std::vector<fs::path> claude_desktop_dirs() {
  std::vector<fs::path> paths;
  for (const fs::path& folder : desktop_candidate_dirs()) {
    if (!config::is_folder(folder)) continue;
    if (auto config = desktop_config_file(folder)) paths.push_back(std::move(*config));
  }
  return paths;
}

std::vector<std::string> desktop_locales(const std::vector<fs::path>& paths) {
  std::vector<std::string> locales;
  for (const fs::path& path : paths) {
    auto object = config::read_json_file(path);
    if (!object) continue;
    // A file with no locale, or a locale that is not a string, adds nothing, so the result can be
    // shorter than paths.
    if (auto locale = json_string_member(*object, "locale")) locales.push_back(std::move(*locale));
  }
  return locales;
}

bool desktop_api_mode() {
  for (const fs::path& config : claude_desktop_dirs()) {
    auto object = config::read_json_file(config.parent_path() / "claude_desktop_config.json");
    // Stops at the first folder, in candidate order, that says "3p"; later folders are not read.
    if (object && json_string_member(*object, "deploymentMode") == "3p") return true;
  }
  return false;
}

}  // namespace kovra::doctor
