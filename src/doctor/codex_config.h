// Reading Codex's config.toml: the custom provider in use, its integer settings, and the MCP
// servers with their start-up time-outs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "config/toml_document.h"

namespace kovra::doctor {

// The text value at a key path, or none.
std::optional<std::string> toml_string_at(const config::TomlDocument& document,
                                          const config::TomlKeyPath& path);

// A table or an inline table is stored at the key path.
bool toml_table_at(const config::TomlDocument& document, const config::TomlKeyPath& path);

// The provider id of `model_provider` when it is a string other than "openai" and
// `model_providers` holds a table (or inline table) of that name; otherwise none.
std::optional<std::string> codex_custom_provider(const config::TomlDocument& document);

// The integer at `model_providers` → provider → key, or none (a float or a string is none).
std::optional<std::int64_t> provider_int_value(const config::TomlDocument& document,
                                               std::string_view provider, std::string_view key);

struct McpServer {
  std::string name;
  std::optional<double> startup_timeout_sec;  // an integer or a float; none for any other kind
};

// The MCP servers of config.toml in the file's order.
std::vector<McpServer> codex_mcp_servers(const config::TomlDocument& document);

}  // namespace kovra::doctor
