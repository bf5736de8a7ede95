// Providers: the relay services the tools can be pointed at. The maker's own service is the
// default; up to 20 others are saved in providers.json, newest first.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "surface/command.h"

namespace kovra::config {

struct Provider {
  std::string name;
  std::string claude_base;  // for Claude Code and the Claude desktop app, no trailing '/'
  std::string codex_base;   // for Codex, no trailing '/'
  bool operator==(const Provider&) const = default;
};

inline constexpr const char* kDefaultProviderName = "Kovra 中转站";
inline constexpr const char* kClaudeBaseLabel = "Claude 接口地址";
inline constexpr const char* kCodexBaseLabel = "OpenAI 接口地址";
inline constexpr std::size_t kMaxSavedProviders = 20;

// The maker's service: an https origin without a path and without a trailing '/'.
const std::string& service_base_url();
// The maker's service under its own name, "/v1" appended on the Codex side.
Provider default_provider();

// {name, claude_base, codex_base} in this order.
Json provider_json(const Provider& provider);
// An object with the three keys as strings (other keys ignored), or an array of exactly three
// strings in that order; none for anything else.
std::optional<Provider> provider_from_json(const Json& value);
// The command argument record of a raw provider.
const surface::RecordSpec& provider_record();

// White space or one of " ' \ < > ` : characters that have no business in a base URL we write
// into other programs' files.
bool has_unsafe_url_char(std::string_view text);

// The base URL trimmed of white space and trailing '/', or "{label}格式不对，…" when it is not
// https (plain http only to this machine), has no host, names a user, is too long or holds an
// unsafe character.
Result<std::string> check_base_url(std::string_view text, std::string_view label);

// A provider the page sent, made usable: URLs checked and normalised, the Codex URL filled in,
// the name cleaned. None is the default provider, and so is anything naming the service.
Result<Provider> resolve_provider(const std::optional<Provider>& raw);

// The saved providers; a damaged or missing file (or no home directory) reads as none saved.
std::vector<Provider> load_providers();
Result<void> save_providers(const std::vector<Provider>& providers);

// The name to show for a base URL: the default provider's for the service (with or without
// "/v1"), a saved provider's when one has it as either URL, else the URL's host.
std::optional<std::string> provider_name_for_url(const std::optional<std::string>& url);

// Commands.
Result<Provider> save_provider(const Provider& raw);
Json list_providers();
Result<void> delete_provider(std::string_view claude_base);

}  // namespace kovra::config
