/*
 * Answers questions about a parsed Codex TOML document through key-path lookups. Each function
 * calls document.find and checks the value's kind before reading it, so a missing key or a value
 * of another kind gives none, false or an empty list instead of an error. codex_custom_provider
 * chains the two helpers above it: the name must be a string, must not be "openai", and must name
 * a table under model_providers.
 */
#include "doctor/codex_config.h"

namespace kovra::doctor {

std::optional<std::string> toml_string_at(const config::TomlDocument& document,
                                          const config::TomlKeyPath& path) {
  const config::TomlValue* value = document.find(path);
  // A value that exists but is not a string also gives none, e.g. model_provider = 3.
  if (value == nullptr || value->as_string() == nullptr) return std::nullopt;
  return *value->as_string();
}

bool toml_table_at(const config::TomlDocument& document, const config::TomlKeyPath& path) {
  const config::TomlValue* value = document.find(path);
  return value != nullptr && value->is_table();
}

std::optional<std::string> codex_custom_provider(const config::TomlDocument& document) {
  auto provider = toml_string_at(document, {"model_provider"});
  // "openai" is turned away before the table lookup, so a file with a model_providers.openai table
  // still gives none.
  if (!provider || *provider == "openai") return std::nullopt;
  if (!toml_table_at(document, {"model_providers", *provider})) return std::nullopt;
  return provider;
}

std::optional<std::int64_t> provider_int_value(const config::TomlDocument& document,
                                               std::string_view provider, std::string_view key) {
  const config::TomlValue* value =
      document.find({"model_providers", std::string(provider), std::string(key)});
  // as_integer gives none for other kinds, so a setting written as 30.0 reads as none here.
  return value ? value->as_integer() : std::nullopt;
}

std::vector<McpServer> codex_mcp_servers(const config::TomlDocument& document) {
  std::vector<McpServer> servers;
  const config::TomlValue* table = document.find({"mcp_servers"});
  if (table == nullptr || !table->is_table()) return servers;
  for (const config::TomlEntry& entry : table->entries()) {
    // Entries that are not tables, e.g. mcp_servers.x = "y", are left out of the list.
    if (!entry.value.is_table()) continue;
    const config::TomlValue* timeout = entry.value.get("startup_timeout_sec");
    // as_number accepts integers and floats alike; with a missing or string timeout the server is
    // still listed, just without a timeout.
    servers.push_back({entry.key, timeout ? timeout->as_number() : std::nullopt});
  }
  return servers;
}

}  // namespace kovra::doctor
