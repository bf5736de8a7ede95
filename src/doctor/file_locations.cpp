/*
 * Builds the paths of the Codex and Claude Code configuration files from their home folders,
 * passing on through TRY any error from the folder lookup.
 */
#include "doctor/file_locations.h"

#include "base/text.h"
#include "config/files.h"
#include "config/paths.h"

namespace kovra::doctor {

Result<std::filesystem::path> codex_env_path() { return TRY(config::codex_home()) / ".env"; }

Result<std::filesystem::path> codex_config_path() {
  return TRY(config::codex_home()) / "config.toml";
}

Result<std::filesystem::path> claude_settings_path() {
  return TRY(config::claude_config_dir()) / "settings.json";
}

Result<std::filesystem::path> codex_agents_file() {
  const std::filesystem::path home = TRY(config::codex_home());
  const std::filesystem::path override_file = home / "AGENTS.override.md";
  // Any failure reading the override is returned rather than falling back to `AGENTS.md`; only an
  // absent or blank override chooses the plain file.
  const std::optional<std::string> text = TRY(config::read_text_file(override_file));
  if (text && !trim_unicode(*text).empty()) return override_file;
  return home / "AGENTS.md";
}

}  // namespace kovra::doctor
