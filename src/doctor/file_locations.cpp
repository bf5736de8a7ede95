#include "doctor/file_locations.h"

#include "config/paths.h"

namespace kovra::doctor {

Result<std::filesystem::path> codex_env_path() { return TRY(config::codex_home()) / ".env"; }

Result<std::filesystem::path> codex_config_path() {
  return TRY(config::codex_home()) / "config.toml";
}

Result<std::filesystem::path> claude_settings_path() {
  return TRY(config::claude_config_dir()) / "settings.json";
}

}  // namespace kovra::doctor
