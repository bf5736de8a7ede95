// The configuration files the doctor reads and edits. Each answers a path or the error of the
// path function it needs (in practice "找不到当前用户目录").
#pragma once

#include <filesystem>

#include "base/result.h"

namespace kovra::doctor {

// `.env` in the Codex home.
Result<std::filesystem::path> codex_env_path();
// `config.toml` in the Codex home.
Result<std::filesystem::path> codex_config_path();
// `settings.json` in Claude Code's configuration folder.
Result<std::filesystem::path> claude_settings_path();
// Codex's instruction file: `AGENTS.override.md` in the Codex home when it holds something
// besides white space, else `AGENTS.md` there. Reading the override can fail
// ("读取 {} 失败：{}"); a missing one simply means `AGENTS.md`.
Result<std::filesystem::path> codex_agents_file();

}  // namespace kovra::doctor
