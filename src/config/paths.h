// Where the tools' configuration and the program's own data live. Nothing is cached: every
// call reads the environment afresh.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/result.h"

namespace kovra::config {

enum class Target { claude, codex };

// "claude" or "codex".
const char* target_name(Target target);
std::optional<Target> parse_target(std::string_view text);

inline constexpr const char* kHomeNotFound = "找不到当前用户目录";

// The value of a variable when it is set and not empty (not trimmed).
std::optional<std::string> env_nonempty(const std::string& name);

Result<std::filesystem::path> home_dir();
Result<std::filesystem::path> codex_home();
Result<std::filesystem::path> claude_config_dir();

struct AppDataDirs {
  std::filesystem::path local;
  std::filesystem::path roaming;
};
Result<AppDataDirs> appdata_dirs();

// The program's data folder `.kovra` in the home directory and the files in it.
Result<std::filesystem::path> data_dir();
Result<std::filesystem::path> backup_dir(Target target);
Result<std::filesystem::path> history_path();
Result<std::filesystem::path> providers_path();

// While KOVRA_HOME is set the program runs in its test mode.
bool test_mode();

}  // namespace kovra::config
