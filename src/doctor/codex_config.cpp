#include "doctor/codex_config.h"

#include <algorithm>

#include <toml++/toml.h>

#include "base/text.h"
#include "config/files.h"
#include "doctor/file_locations.h"

namespace kovra::doctor {

struct TomlValues::Data {
  toml::table root;
};

TomlValues::TomlValues() : data_(std::make_shared<Data>()) {}
TomlValues::TomlValues(std::shared_ptr<const Data> data) : data_(std::move(data)) {}
TomlValues::~TomlValues() = default;
TomlValues::TomlValues(const TomlValues&) = default;
TomlValues& TomlValues::operator=(const TomlValues&) = default;

namespace {

const toml::node* node_at(const toml::table& root, KeyPath keys) {
  const toml::node* node = &root;
  for (std::string_view key : keys) {
    const toml::table* table = node->as_table();
    if (table == nullptr) return nullptr;
    node = table->get(key);
    if (node == nullptr) return nullptr;
  }
  return node;
}

}  // namespace

std::optional<std::string> TomlValues::string_at(KeyPath keys) const {
  const toml::node* node = node_at(data_->root, keys);
  if (node == nullptr || !node->is_string()) return std::nullopt;
  return std::string(node->as_string()->get());
}

std::optional<std::int64_t> TomlValues::integer_at(KeyPath keys) const {
  const toml::node* node = node_at(data_->root, keys);
  if (node == nullptr || !node->is_integer()) return std::nullopt;
  return node->as_integer()->get();
}

std::optional<double> TomlValues::number_at(KeyPath keys) const {
  const toml::node* node = node_at(data_->root, keys);
  if (node == nullptr) return std::nullopt;
  if (node->is_integer()) return static_cast<double>(node->as_integer()->get());
  if (node->is_floating_point()) return node->as_floating_point()->get();
  return std::nullopt;
}

bool TomlValues::has(KeyPath keys) const { return node_at(data_->root, keys) != nullptr; }

bool TomlValues::is_table(KeyPath keys) const {
  const toml::node* node = node_at(data_->root, keys);
  return node != nullptr && node->is_table();
}

std::vector<std::string> TomlValues::keys_of(KeyPath keys) const {
  const toml::node* node = node_at(data_->root, keys);
  if (node == nullptr || !node->is_table()) return {};
  // The reader keeps keys sorted; where each one stands in the file gives their order back.
  struct Entry {
    toml::source_position at;
    std::string key;
  };
  std::vector<Entry> entries;
  for (const auto& [key, value] : *node->as_table()) {
    entries.push_back({value.source().begin, std::string(key.str())});
  }
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    if (a.at.line != b.at.line) return a.at.line < b.at.line;
    return a.at.column < b.at.column;
  });
  std::vector<std::string> names;
  for (Entry& entry : entries) names.push_back(std::move(entry.key));
  return names;
}

Result<TomlValues> parse_toml_values(std::string_view text) {
  static constexpr std::string_view kBom = "\xEF\xBB\xBF";
  while (starts_with(text, kBom)) text.remove_prefix(kBom.size());
  toml::parse_result parsed = toml::parse(text);
  if (!parsed) {
    const toml::source_position at = parsed.error().source().begin;
    return fail(fmt("TOML parse error at line {}, column {}", std::to_string(at.line),
                    std::to_string(at.column)));
  }
  auto data = std::make_shared<TomlValues::Data>();
  data->root = std::move(parsed).table();
  return TomlValues(std::move(data));
}

std::optional<std::string> codex_custom_provider(const TomlValues& document) {
  auto provider = document.string_at({"model_provider"});
  if (!provider || *provider == "openai") return std::nullopt;
  if (!document.is_table({"model_providers", *provider})) return std::nullopt;
  return provider;
}

std::optional<std::int64_t> provider_int_value(const TomlValues& document,
                                               std::string_view provider, std::string_view key) {
  return document.integer_at({"model_providers", provider, key});
}

Result<std::vector<McpServer>> codex_mcp_servers() {
  const std::filesystem::path path = TRY(codex_config_path());
  const std::optional<std::string> text = TRY(config::read_text_file(path));
  auto document = parse_toml_values(text.value_or(""));
  if (!document) {
    return fail(fmt("{} 格式有误，为避免覆盖你的配置已停止。", config::display_path(path)));
  }
  std::vector<McpServer> servers;
  for (const std::string& name : document->keys_of({"mcp_servers"})) {
    if (!document->is_table({"mcp_servers", name})) continue;
    servers.push_back({name, document->number_at({"mcp_servers", name, "startup_timeout_sec"})});
  }
  return servers;
}

}  // namespace kovra::doctor
