// The Claude Code import: points Claude Code at a relay through settings.json, marks the
// onboarding done in .claude.json, and configures VS Code's extension and the Claude desktop
// app when they are there.
#pragma once

#include <string>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace kovra::config {

struct ClaudeImportOutcome {
  std::vector<std::string> also;   // extra clients configured: "VS Code 插件", "Claude 桌面版"
  std::vector<std::string> notes;  // warnings, each a whole sentence
};

inline constexpr const char* kVscodeClient = "VS Code 插件";
inline constexpr const char* kDesktopClient = "Claude 桌面版";

// Takes out of `env` every setting that would send Claude Code to another provider or another
// sign-in.
void clear_provider_env(Json& env);
// Takes out of settings.json every top-level model or credential setting.
void clear_model_settings(Json& settings);

// The model, then every other name of `models` that differs from it (duplicates kept).
std::vector<std::string> other_models(const std::string& model,
                                      const std::vector<std::string>& models);
// The model picker's options for those names.
Json model_entries(const std::vector<std::string>& names);

Result<ClaudeImportOutcome> import_claude(const std::string& key, const std::string& model,
                                          const std::vector<std::string>& models,
                                          const std::string& claude_base);

}  // namespace kovra::config
