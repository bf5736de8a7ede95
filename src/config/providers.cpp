/*
 * Validates, normalises and stores relay providers. check_base_url and resolve_provider turn what
 * the page sent into a Provider. load_providers, save_providers and the command functions keep a
 * list in providers.json, newest first and capped at kMaxSavedProviders. The built-in provider is
 * never stored: any entry or input whose claude_base equals service_base_url is dropped or turned
 * into default_provider, and list_providers puts it first. Every change reads the whole file,
 * edits the vector and rewrites the file.
 */
#include "config/providers.h"

#include <algorithm>

#include "base/text.h"
#include "config/files.h"
#include "config/paths.h"
#include "config/text_helpers.h"
#include "net/endpoints.h"

namespace kovra::config {

namespace {

constexpr std::size_t kMaxBaseUrlBytes = 200;
constexpr std::size_t kMaxNameChars = 30;

// Plain http is allowed only to this machine: the host must end right after the name, so that
// "http://localhost.example.com" does not pass for local and send a key in the clear.
bool is_local_http(std::string_view url) {
  for (std::string_view prefix : {"http://127.0.0.1", "http://localhost"}) {
    if (!starts_with(url, prefix)) continue;
    const std::string_view rest = url.substr(prefix.size());
    if (rest.empty() || rest.front() == ':' || rest.front() == '/') return true;
  }
  return false;
}

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

std::string clean_name(std::string_view raw) {
  std::vector<char32_t> kept;
  for (char32_t c : utf8_decode(trim_unicode(raw))) {
    if (is_control(c)) continue;
    // Dropped control characters do not count toward the cap, which is 30 kept code points after
    // trimming, not 30 input bytes.
    if (kept.size() == kMaxNameChars) break;
    kept.push_back(c);
  }
  return utf8_encode(kept);
}

}  // namespace

const std::string& service_base_url() { return net::endpoints().service; }

Provider default_provider() {
  return {kDefaultProviderName, service_base_url(), service_base_url() + "/v1"};
}

Json provider_json(const Provider& provider) {
  Json out = Json::object();
  out["name"] = provider.name;
  out["claude_base"] = provider.claude_base;
  out["codex_base"] = provider.codex_base;
  return out;
}

std::optional<Provider> provider_from_json(const Json& value) {
  if (value.is_array()) {
    if (value.size() != 3) return std::nullopt;
    for (const Json& item : value) {
      if (!item.is_string()) return std::nullopt;
    }
    return Provider{value[0].get<std::string>(), value[1].get<std::string>(),
                    value[2].get<std::string>()};
  }
  auto name = json_string_member(value, "name");
  auto claude = json_string_member(value, "claude_base");
  auto codex = json_string_member(value, "codex_base");
  if (!name || !claude || !codex) return std::nullopt;
  return Provider{std::move(*name), std::move(*claude), std::move(*codex)};
}

const surface::RecordSpec& provider_record() {
  using surface::ArgKind;
  // A function-local static, so the spec is built once and the same reference is returned every
  // time.
  static const surface::RecordSpec record{"Provider",
                                          {{"name", ArgKind::string},
                                           {"claude_base", ArgKind::string},
                                           {"codex_base", ArgKind::string}}};
  return record;
}

bool has_unsafe_url_char(std::string_view text) {
  for (char32_t c : utf8_decode(text)) {
    if (is_unicode_space(c)) return true;
    if (c == U'"' || c == U'\'' || c == U'\\' || c == U'<' || c == U'>' || c == U'`') return true;
  }
  return false;
}

Result<std::string> check_base_url(std::string_view text, std::string_view label) {
  const std::string url = without_trailing_slashes(trim_unicode(text));
  const std::string host = url_host(url);
  const bool ok = (starts_with(url, "https://") || is_local_http(url)) && !host.empty() &&
                  host.find('@') == std::string::npos && url.size() <= kMaxBaseUrlBytes &&
                  !has_unsafe_url_char(url);
  if (!ok) return fail(fmt("{}格式不对，要以 https:// 开头，例如 https://api.example.com", label));
  return url;
}

Result<Provider> resolve_provider(const std::optional<Provider>& raw) {
  if (!raw) return default_provider();
  // The claude URL is checked before any "/v1" is split off, so the length cap and character rules
  // apply to the text as entered, less outer white space and trailing slashes.
  std::string claude = TRY(check_base_url(raw->claude_base, kClaudeBaseLabel));
  std::string codex_default = claude + "/v1";
  if (ends_with(claude, "/v1")) {
    codex_default = claude;
    claude.resize(claude.size() - 3);
  }
  std::string codex = trim_unicode(raw->codex_base).empty()
                          ? std::move(codex_default)
                          : TRY(check_base_url(raw->codex_base, kCodexBaseLabel));
  std::string name = clean_name(raw->name);
  if (name.empty()) name = url_host(claude);
  // This comparison comes after the "/v1" split, so the service URL given with or without "/v1"
  // maps to the default provider, whatever name or codex URL was sent.
  if (claude == service_base_url()) return default_provider();
  return Provider{std::move(name), std::move(claude), std::move(codex)};
}

std::vector<Provider> load_providers() {
  auto path = providers_path();
  if (!path) return {};
  auto file = read_json_file(*path);
  if (!file) return {};
  auto list = file->find("providers");
  if (list == file->end() || !list->is_array()) return {};
  std::vector<Provider> providers;
  for (const Json& item : *list) {
    auto provider = provider_from_json(item);
    // One unreadable entry empties the whole result rather than skipping just that entry.
    if (!provider) return {};
    if (provider->claude_base != service_base_url()) providers.push_back(std::move(*provider));
  }
  return providers;
}

Result<void> save_providers(const std::vector<Provider>& providers) {
  const auto path = TRY(providers_path());
  Json list = Json::array();
  for (const Provider& provider : providers) list.push_back(provider_json(provider));
  Json file = Json::object();
  file["providers"] = std::move(list);
  return write_json_file(path, file);
}

std::optional<std::string> provider_name_for_url(const std::optional<std::string>& url) {
  if (!url) return std::nullopt;
  const std::string u = without_trailing_slashes(*url);
  if (u == service_base_url() || u == service_base_url() + "/v1") return kDefaultProviderName;
  for (const Provider& saved : load_providers()) {
    if (saved.claude_base == u || saved.codex_base == u) return saved.name;
  }
  return url_host(u);
}

Result<Provider> save_provider(const Provider& raw) {
  Provider provider = TRY(resolve_provider(raw));
  if (provider.claude_base == service_base_url()) return provider;
  std::vector<Provider> list = load_providers();
  // An entry is replaced when it shares either the claude URL or the name, so a renamed provider
  // or a reused name does not leave two rows.
  std::erase_if(list, [&](const Provider& saved) {
    return saved.claude_base == provider.claude_base || saved.name == provider.name;
  });
  list.insert(list.begin(), provider);
  // The newcomer sits at the front, so the cap drops the oldest entries at the end.
  if (list.size() > kMaxSavedProviders) list.resize(kMaxSavedProviders);
  TRY(save_providers(list));
  return provider;
}

Json list_providers() {
  Json out = Json::array();
  out.push_back(provider_json(default_provider()));
  for (const Provider& saved : load_providers()) out.push_back(provider_json(saved));
  return out;
}

Result<void> delete_provider(std::string_view claude_base) {
  // Saved URLs have no trailing '/', so the argument is normalised the same way before matching.
  // When nothing matches, the file is still rewritten with the list as loaded.
  const std::string key = without_trailing_slashes(claude_base);
  std::vector<Provider> list = load_providers();
  std::erase_if(list, [&](const Provider& saved) { return saved.claude_base == key; });
  return save_providers(list);
}

}  // namespace kovra::config
