#include "doctor/desktop_config.h"

#include "base/text.h"
#include "config/desktop_import.h"
#include "config/files.h"
#include "config/paths.h"

namespace kovra::doctor {

namespace fs = std::filesystem;

std::vector<fs::path> desktop_candidate_dirs() {
  auto dirs = config::appdata_dirs();
  if (!dirs) return {};
  std::vector<fs::path> candidates = {dirs->roaming / "Claude", dirs->local / "Claude-3p"};
  // Listing order, not sorted: the language checks report the folders as the listing gives them.
  for (const fs::path& package : config::desktop_package_folders(dirs->local)) {
    const fs::path cache = package / "LocalCache";
    candidates.push_back(cache / "Roaming" / "Claude");
    candidates.push_back(cache / "Local" / "Claude-3p");
  }
  return candidates;
}

std::optional<fs::path> desktop_config_file(const fs::path& folder) {
  const fs::path config = folder / "config.json";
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
    if (auto locale = json_string_member(*object, "locale")) locales.push_back(std::move(*locale));
  }
  return locales;
}

bool desktop_api_mode() {
  for (const fs::path& config : claude_desktop_dirs()) {
    auto object = config::read_json_file(config.parent_path() / "claude_desktop_config.json");
    if (object && json_string_member(*object, "deploymentMode") == "3p") return true;
  }
  return false;
}

}  // namespace kovra::doctor
