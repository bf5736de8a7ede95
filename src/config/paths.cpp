/*
 * Resolves every directory and file the program uses from the environment. KOVRA_HOME stands in
 * for the user's profile directory and also switches on test mode. Each call re-reads the
 * variables, and every path is derived from home_dir, so a missing home directory makes them all
 * fail.
 */
#include "config/paths.h"

#include "base/path_text.h"
#include "platform/environment.h"

namespace kovra::config {

namespace fs = std::filesystem;

const char* target_name(Target target) { return target == Target::claude ? "claude" : "codex"; }

std::optional<Target> parse_target(std::string_view text) {
  if (text == "claude") return Target::claude;
  if (text == "codex") return Target::codex;
  return std::nullopt;
}

std::optional<std::string> env_nonempty(const std::string& name) {
  auto value = platform::env_var(name);
  if (!value || value->empty()) return std::nullopt;
  return value;
}

Result<fs::path> home_dir() {
  if (auto home = env_nonempty("KOVRA_HOME")) return utf8_path(*home);
  if (auto profile = platform::profile_dir()) return *profile;
  return fail(kHomeNotFound);
}

bool test_mode() { return env_nonempty("KOVRA_HOME").has_value(); }

Result<fs::path> codex_home() {
  // Home is resolved before CODEX_HOME is consulted, so without a home directory this fails even
  // when CODEX_HOME is set; the same holds for CLAUDE_CONFIG_DIR below.
  fs::path home = TRY(home_dir());
  if (auto dir = env_nonempty("CODEX_HOME")) return utf8_path(*dir);
  return home / ".codex";
}

Result<fs::path> claude_config_dir() {
  fs::path home = TRY(home_dir());
  if (auto dir = env_nonempty("CLAUDE_CONFIG_DIR")) return utf8_path(*dir);
  return home / ".claude";
}

Result<AppDataDirs> appdata_dirs() {
  fs::path home = TRY(home_dir());
  // The joins keep their forward slash, as the Windows build writes them.
  const fs::path joined_local = home / "AppData/Local";
  const fs::path joined_roaming = home / "AppData/Roaming";
  // In test mode LOCALAPPDATA and APPDATA are ignored, so both folders stay under the KOVRA_HOME
  // tree.
  if (test_mode()) return AppDataDirs{joined_local, joined_roaming};
  AppDataDirs dirs;
  auto local = env_nonempty("LOCALAPPDATA");
  auto roaming = env_nonempty("APPDATA");
  dirs.local = local ? utf8_path(*local) : platform::default_local_appdata(home);
  dirs.roaming = roaming ? utf8_path(*roaming) : platform::default_roaming_appdata(home);
  return dirs;
}

Result<fs::path> data_dir() { return TRY(home_dir()) / ".kovra"; }

Result<fs::path> backup_dir(Target target) {
  // For example backup/claude or backup/codex inside the data folder.
  return TRY(data_dir()) / "backup" / utf8_path(target_name(target));
}

Result<fs::path> history_path() { return TRY(data_dir()) / "history.json"; }

Result<fs::path> providers_path() { return TRY(data_dir()) / "providers.json"; }

}  // namespace kovra::config
