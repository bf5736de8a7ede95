/*
 * Builds the status records of the two coding tools from their config files alone: claude_status
 * reads the env block of Claude Code's settings.json, codex_status reads Codex's config.toml and
 * auth.json, and both pass what they found to status_record so every record carries the same keys.
 * Claude counts as connected when its base URL is the service's or a saved provider's, and Codex
 * when its model_provider is one of two ids. tool_status fails as a whole when either tool's
 * folder cannot be found or config.toml cannot be read.
 */
#include "config/tool_status.h"

#include <algorithm>

#include "base/path_text.h"
#include "config/backup.h"
#include "config/claude_import.h"
#include "config/desktop_import.h"
#include "config/files.h"
#include "config/paths.h"
#include "config/providers.h"
#include "config/text_helpers.h"
#include "config/toml_document.h"
#include "config/vscode_import.h"

namespace kovra::config {

namespace fs = std::filesystem;

namespace {

Json optional_json(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

Json status_record(Target target, bool connected, bool installed, const Json& model,
                   const Json& key_hint, const fs::path& config_path, Json also,
                   const Json& provider) {
  Json out = Json::object();
  out["target"] = target_name(target);
  out["connected"] = connected;
  out["installed"] = installed;
  // A tool that is not connected reports null for model, key_hint and provider, even when its
  // files hold values for them.
  out["model"] = connected ? model : Json(nullptr);
  out["key_hint"] = connected ? key_hint : Json(nullptr);
  out["has_backup"] = backup_exists(target);
  out["config_path"] = path_utf8(config_path);
  out["also"] = std::move(also);
  out["provider"] = connected ? provider : Json(nullptr);
  return out;
}

Json masked(const std::optional<std::string>& key) {
  return key ? Json(mask_key(*key)) : Json(nullptr);
}

Result<Json> claude_status() {
  const fs::path dir = TRY(claude_config_dir());
  const fs::path settings_path = dir / "settings.json";
  // A missing or unreadable settings.json counts as an empty object, so the tool shows as not
  // connected instead of failing.
  const Json settings = read_json_file(settings_path).value_or(Json::object());
  const Json env = settings.contains("env") ? settings["env"] : Json();
  bool connected = false;
  std::optional<std::string> url;
  if (auto base = json_string_member(env, "ANTHROPIC_BASE_URL")) {
    // Trailing slashes are dropped before comparing, so a base URL written with a final "/" still
    // matches the service or a saved provider.
    url = without_trailing_slashes(*base);
    // Saved providers are loaded only when a base URL is set.
    const std::vector<Provider> saved = load_providers();
    connected = *url == service_base_url() ||
                std::any_of(saved.begin(), saved.end(),
                            [&](const Provider& p) { return p.claude_base == *url; });
  }
  auto home = home_dir();
  // Installed when the config folder exists, or when a plain .claude.json sits in the home folder;
  // with no home folder only the config folder counts.
  const bool installed = is_folder(dir) || (home && is_plain_file(*home / ".claude.json"));
  // The other clients found on this machine, desktop app first, then VS Code.
  Json also = Json::array();
  if (claude_desktop_present()) also.push_back(kDesktopClient);
  if (vscode_installed()) also.push_back(kVscodeClient);
  return status_record(Target::claude, connected, installed,
                       optional_json(json_string_member(env, "ANTHROPIC_MODEL")),
                       masked(json_string_member(env, "ANTHROPIC_AUTH_TOKEN")), settings_path,
                       std::move(also),
                       optional_json(connected ? provider_name_for_url(url) : std::nullopt));
}

Result<Json> codex_status() {
  const fs::path home = TRY(codex_home());
  const fs::path config_path = home / "config.toml";
  // A read error fails the whole status. When there is no text, or it does not parse, an empty
  // document is used, which reads as not connected.
  const std::optional<std::string> text = TRY(read_text_file(config_path));
  const TomlDocument document = parse_toml_config(text).value_or(TomlDocument());
  // The string at a key path; none when the key is missing or holds a non-string value.
  auto text_at = [&](const TomlKeyPath& path) -> std::optional<std::string> {
    const TomlValue* value = document.find(path);
    if (value == nullptr || value->as_string() == nullptr) return std::nullopt;
    return *value->as_string();
  };
  const std::string id = text_at({"model_provider"}).value_or("");
  // A missing model_provider becomes "", so it counts as not connected, like any other id.
  const bool connected = id == "kovra" || id == "kovra-custom";
  const Json auth = read_json_file(home / "auth.json").value_or(Json::object());
  std::optional<std::string> name;
  // The provider name comes from that provider's own base_url table, looked up by the id just
  // read.
  if (connected) name = provider_name_for_url(text_at({"model_providers", id, "base_url"}));
  return status_record(Target::codex, connected, is_folder(home), optional_json(text_at({"model"})),
                       masked(json_string_member(auth, "OPENAI_API_KEY")), config_path,
                       Json::array(), optional_json(name));
}

}  // namespace

// TRY stops at the first failing lookup, so the caller gets either both records or an error, never
// one record.
Result<Json> tool_status() {
  Json out = Json::array();
  out.push_back(TRY(claude_status()));
  out.push_back(TRY(codex_status()));
  return out;
}

}  // namespace kovra::config
