// Reading Codex's config.toml: values by key path, the custom provider in use, its integer
// settings, and the MCP servers with their start-up time-outs.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace kovra::doctor {

using KeyPath = std::initializer_list<std::string_view>;

// A parsed TOML document, read only. Tables and inline tables are alike here; the keys of a
// table are given in the order of the file.
class TomlValues {
 public:
  TomlValues();
  ~TomlValues();
  TomlValues(const TomlValues&);
  TomlValues& operator=(const TomlValues&);

  std::optional<std::string> string_at(KeyPath keys) const;
  std::optional<std::int64_t> integer_at(KeyPath keys) const;
  // An integer or a float, as a number.
  std::optional<double> number_at(KeyPath keys) const;
  // A value of any kind is stored there.
  bool has(KeyPath keys) const;
  // A table or an inline table is stored there.
  bool is_table(KeyPath keys) const;
  // The keys of the table at the path, in file order (none when it is no table).
  std::vector<std::string> keys_of(KeyPath keys) const;

  struct Data;

 private:
  explicit TomlValues(std::shared_ptr<const Data> data);
  friend Result<TomlValues> parse_toml_values(std::string_view text);
  std::shared_ptr<const Data> data_;
};

// Parses a TOML text after removing every U+FEFF at its start. The error is the first line of
// the reader's description: "TOML parse error at line L, column C".
Result<TomlValues> parse_toml_values(std::string_view text);

// The provider id of `model_provider` when it is a string other than "openai" and
// `model_providers` holds a table of that name; otherwise none.
std::optional<std::string> codex_custom_provider(const TomlValues& document);

// The integer at `model_providers` → provider → key, or none (a float or a string is none).
std::optional<std::int64_t> provider_int_value(const TomlValues& document,
                                               std::string_view provider, std::string_view key);

struct McpServer {
  std::string name;
  std::optional<double> startup_timeout_sec;  // an integer or a float; none for any other kind
};

// The MCP servers of config.toml in the file's order. A missing file has none; a read error is
// "读取 {} 失败：{}", an unparsable file "{} 格式有误，为避免覆盖你的配置已停止。".
Result<std::vector<McpServer>> codex_mcp_servers();

}  // namespace kovra::doctor
