/*
 * Points Claude Code at the given endpoint, key and model by rewriting its settings.json and
 * marking onboarding done in .claude.json. It passes the same setup on to the VS Code extension
 * and to Claude desktop when they are present. write_claude_import reads both files, backs up
 * every file it may touch, then strips provider environment keys and model settings before filling
 * in its own values. The extension and desktop steps run last, and their failures become notes
 * rather than errors. import_claude wraps it to hand freed memory back to the system afterwards.
 */
#include "config/claude_import.h"

#include <algorithm>
#include <filesystem>

#include "base/text.h"
#include "config/backup.h"
#include "config/desktop_import.h"
#include "config/files.h"
#include "config/paths.h"
#include "config/vscode_import.h"
#include "platform/memory.h"

namespace kovra::config {

namespace fs = std::filesystem;

namespace {

// clear_provider_env drops these from env, and fill_env then sets each of them empty.
constexpr const char* kProviderSwitches[] = {
    "CLAUDE_CODE_USE_BEDROCK",
    "CLAUDE_CODE_USE_VERTEX",
    "CLAUDE_CODE_USE_FOUNDRY",
    "CLAUDE_CODE_USE_GATEWAY",
    "CLAUDE_CODE_USE_MANTLE",
    "CLAUDE_CODE_USE_ANTHROPIC_AWS",
    "CLAUDE_CODE_USE_ANTHROPIC_GOOGLE_CLOUD",
};

// Removed by clear_provider_env. ENABLE_TOOL_SEARCH and the OAuth keys are then written back by
// fill_env, so they end with its values.
constexpr const char* kClearedEnvKeys[] = {
    "CLAUDE_CODE_SUBAGENT_MODEL",
    "CLAUDE_CODE_SUBAGENT_MODEL_FORCE",
    "CLOUD_ML_REGION",
    "GOOGLE_APPLICATION_CREDENTIALS",
    "CLAUDE_CODE_OAUTH_TOKEN",
    "CLAUDE_CODE_OAUTH_REFRESH_TOKEN",
    "CLAUDE_CODE_OAUTH_SCOPES",
    "CLAUDE_CODE_API_KEY_HELPER_TTL_MS",
    "ENABLE_TOOL_SEARCH",
};

// Erased before the import's own values; "model" and, when a model list is given, "modelPicker"
// are set again by write_claude_import.
constexpr const char* kClearedSettings[] = {
    "apiKeyHelper",   "apiBaseUrl",          "primaryModel",   "smallFastModel", "apiKey",
    "model",          "fallbackModel",       "modelOverrides", "modelPicker",    "advisorModel",
    "awsAuthRefresh", "awsCredentialExport", "gcpAuthRefresh",
};

// Set empty, so that a value from the user's shell cannot take Claude Code elsewhere.
constexpr const char* kEmptiedEnvKeys[] = {
    "ANTHROPIC_API_KEY",        "ANTHROPIC_CUSTOM_HEADERS",
    "CLAUDE_CODE_OAUTH_TOKEN",  "CLAUDE_CODE_OAUTH_REFRESH_TOKEN",
    "CLAUDE_CODE_OAUTH_SCOPES",
};

// fill_env sets each of these to the chosen model.
constexpr const char* kModelEnvKeys[] = {
    "ANTHROPIC_MODEL",
    "ANTHROPIC_DEFAULT_HAIKU_MODEL",
    "ANTHROPIC_DEFAULT_SONNET_MODEL",
    "ANTHROPIC_DEFAULT_OPUS_MODEL",
    "ANTHROPIC_DEFAULT_FABLE_MODEL",
    "ANTHROPIC_SMALL_FAST_MODEL",
};

template <std::size_t N>
bool is_one_of(std::string_view key, const char* const (&list)[N]) {
  return std::any_of(std::begin(list), std::end(list), [&](const char* k) { return key == k; });
}

// Decides which env entries clear_provider_env drops: for example, "AWS_REGION" and
// "CLAUDE_CODE_SKIP_BEDROCK_AUTH" go, while "PATH" stays.
bool is_provider_env_key(std::string_view key) {
  return starts_with(key, "ANTHROPIC_") || starts_with(key, "AWS_") ||
         starts_with(key, "VERTEX_REGION_") || is_one_of(key, kProviderSwitches) ||
         is_one_of(key, kClearedEnvKeys) ||
         (starts_with(key, "CLAUDE_CODE_SKIP_") && ends_with(key, "_AUTH"));
}

// Runs after clear_provider_env, so each key it sets is added fresh. A key in two lists ends with
// the value written last.
void fill_env(Json& env, const std::string& key, const std::string& model,
              const std::string& claude_base) {
  for (const char* name : kEmptiedEnvKeys) env[name] = "";
  for (const char* name : kProviderSwitches) env[name] = "";
  env["ANTHROPIC_BASE_URL"] = claude_base;
  env["ANTHROPIC_AUTH_TOKEN"] = key;
  for (const char* name : kModelEnvKeys) env[name] = model;
  env["CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC"] = "1";
  env["CLAUDE_CODE_AUTO_MODE_SERVER"] = "0";
  env["ENABLE_TOOL_SEARCH"] = "false";
}

// Every file the import may write, as the backup must hold it before the first write.
Result<std::vector<fs::path>> files_to_back_up(bool desktop, bool vscode) {
  // Claude Code's own files come first. The desktop targets' files and the VS Code settings are
  // added only when those steps will run.
  std::vector<fs::path> files = TRY(config_files(Target::claude));
  if (desktop) {
    for (const DesktopTarget& target : TRY(desktop_targets())) {
      for (const fs::path& file : target.files()) files.push_back(file);
    }
  }
  if (vscode) files.push_back(TRY(vscode_settings_path()));
  return files;
}

}  // namespace

void clear_provider_env(Json& env) {
  // Copies the kept members into a new object that then replaces env.
  Json kept = Json::object();
  for (auto it = env.begin(); it != env.end(); ++it) {
    if (!is_provider_env_key(it.key())) kept[it.key()] = std::move(it.value());
  }
  env = std::move(kept);
}

void clear_model_settings(Json& settings) {
  for (const char* key : kClearedSettings) settings.erase(key);
}

// The chosen model comes first, then the others in their given order without it: model "a" with
// models {"b", "a", "c"} gives {"a", "b", "c"}. Repeats of other names are kept.
std::vector<std::string> other_models(const std::string& model,
                                      const std::vector<std::string>& models) {
  std::vector<std::string> list{model};
  for (const std::string& name : models) {
    if (name != model) list.push_back(name);
  }
  return list;
}

Json model_entries(const std::vector<std::string>& names) {
  Json options = Json::array();
  for (const std::string& name : names) {
    Json option = Json::object();
    option["model"] = name;
    option["label"] = name;
    option["description"] = "通过 Kovra 调用";
    options.push_back(std::move(option));
  }
  return options;
}

namespace {

Result<ClaudeImportOutcome> write_claude_import(const std::string& key, const std::string& model,
                                                const std::vector<std::string>& models,
                                                const std::string& claude_base) {
  const fs::path settings_path = TRY(claude_config_dir()) / "settings.json";
  const fs::path state_path = TRY(home_dir()) / ".claude.json";
  // Both files are read before the backup and before any write, so a read failure returns before
  // anything is written.
  Json settings = TRY(read_json_file(settings_path));
  Json state = TRY(read_json_file(state_path));
  const bool desktop_present = claude_desktop_present();
  // Desktop is configured only for a model it accepts; a desktop that is present but gets no setup
  // yields a note below.
  const bool desktop = desktop_present && is_desktop_model(model);
  const bool vscode = vscode_installed();
  // The backup comes before the first write; if it fails, no tool file is written.
  TRY(backup_originals(Target::claude, TRY(files_to_back_up(desktop, vscode))));

  std::optional<Json> env = take_moving_last(settings, "env");
  // A missing env, or one that is not an object, starts empty.
  if (!env || !env->is_object()) env = Json::object();
  clear_provider_env(*env);
  clear_model_settings(settings);
  fill_env(*env, key, model, claude_base);
  settings["env"] = std::move(*env);
  settings["model"] = model;
  // With no model list no picker is written, and the one erased by clear_model_settings stays
  // gone.
  if (!models.empty()) {
    const std::vector<std::string> picker = other_models(model, models);
    Json model_picker = Json::object();
    model_picker["replaceBuiltInOptions"] = true;
    model_picker["options"] = model_entries(picker);
    settings["modelPicker"] = std::move(model_picker);
    settings["availableModels"] = picker;
  }
  // settings.json holds the key, so it is written as secret; .claude.json gets the default.
  TRY(write_json_file(settings_path, settings, FileSecrecy::secret));
  state["hasCompletedOnboarding"] = true;
  TRY(write_json_file(state_path, state));

  ClaudeImportOutcome outcome;
  // The settings are already written at this point, so an extension or desktop failure becomes a
  // note and the import still succeeds.
  if (vscode) {
    if (auto done = import_vscode(); done) {
      outcome.also.push_back(kVscodeClient);
    } else {
      outcome.notes.push_back(done.error());
    }
  }
  if (desktop_present) {
    if (!desktop) {
      outcome.notes.push_back(
          "Claude 桌面版只支持 claude-opus / sonnet / haiku 系模型，这次没有配置桌面版");
    } else if (auto done = import_claude_desktop(key, model, models, claude_base); done) {
      outcome.also.push_back(kDesktopClient);
    } else {
      outcome.notes.push_back(done.error());
    }
  }
  return outcome;
}

}  // namespace

Result<ClaudeImportOutcome> import_claude(const std::string& key, const std::string& model,
                                          const std::vector<std::string>& models,
                                          const std::string& claude_base) {
  // The memory is given back whether or not the import succeeded.
  auto outcome = write_claude_import(key, model, models, claude_base);
  // `.claude.json` grows with every project the tool has seen; the memory of its copy goes back
  // to the system rather than staying with the window for good.
  platform::give_back_free_memory();
  return outcome;
}

}  // namespace kovra::config
