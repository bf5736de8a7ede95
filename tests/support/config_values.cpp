/*
 * Reads a configuration file with the program's own readers and flattens it into a map from key
 * paths to value texts. JSON and TOML trees are walked recursively: a non-empty object or table
 * opens a level, and anything else, arrays included, is one leaf. JSONC keeps only the root
 * properties, with their values as written. An env file gives one value per variable that
 * env_file_value reads. When a reader refuses the file, values stay empty and failure holds the
 * reason.
 */
#include "support/config_values.h"

#include <set>

#include "base/json.h"
#include "config/files.h"
#include "config/jsonc_document.h"
#include "config/toml_syntax.h"
#include "doctor/env_file.h"

namespace kovra::testing {

namespace fs = std::filesystem;

namespace {

// Leaves are compact dumps, so {"a":{"b":1},"c":[2]} gives a › b → "1" and c → "[2]", and an empty
// object is itself a leaf holding "{}".
void json_leaves(const Json& value, KeyPath& path, ConfigValues& out) {
  if (value.is_object() && !value.empty()) {
    for (const auto& [key, member] : value.items()) {
      path.push_back(key);
      json_leaves(member, path, out);
      path.pop_back();
    }
    return;
  }
  out[path] = value.dump();
}

void toml_leaves(const config::TomlValue& value, KeyPath& path, ConfigValues& out) {
  if (value.is_table() && !value.entries().empty()) {
    for (const config::TomlEntry& entry : value.entries()) {
      path.push_back(entry.key);
      toml_leaves(entry.value, path, out);
      path.pop_back();
    }
    return;
  }
  out[path] = value.text();
}

}  // namespace

std::vector<std::string> text_lines(std::string_view text) {
  while (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::vector<std::string> lines;
  std::size_t start = 0;
  // The loop runs once more past a final line feed and drops the empty piece found there. So
  // "a\nb\n" gives two lines and "" gives none, while "a\n\nb" keeps its empty middle line.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(start, end - start));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (end < text.size() || !line.empty()) lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

std::string key_path_text(const KeyPath& path) {
  std::string out;
  for (const std::string& key : path) out += (out.empty() ? "" : " › ") + key;
  return out;
}

ReadValues read_config_values(const fs::path& path, ConfigKind kind) {
  ReadValues read;
  ConfigValues values;
  KeyPath at;
  if (kind == ConfigKind::json) {
    auto object = config::read_json_file(path);
    if (!object) {
      read.failure = object.error();
      return read;
    }
    json_leaves(*object, at, values);
    read.values = std::move(values);
    return read;
  }
  auto text = config::read_text_file(path);
  if (!text) {
    read.failure = text.error();
    return read;
  }
  // The program drops leading byte-order marks before it reads these files; so does the test.
  std::string bytes = text->value_or("");
  while (bytes.starts_with("\xEF\xBB\xBF")) bytes.erase(0, 3);
  switch (kind) {
    case ConfigKind::toml: {
      auto tree = config::tomlplusplus_tree(bytes, {});
      if (!tree) {
        read.failure = "toml++ refuses it";
        return read;
      }
      toml_leaves(*tree, at, values);
      break;
    }
    case ConfigKind::jsonc: {
      auto doc = config::JsoncDocument::parse(bytes);
      if (!doc) {
        read.failure = doc.error().reason;
        return read;
      }
      // Each root property is keyed by its name alone, and its value is the raw text between
      // value_begin and value_end, so a nested value is compared as written.
      for (const config::JsoncProperty& property : doc->properties()) {
        values[{property.name}] =
            doc->text().substr(property.value_begin, property.value_end - property.value_begin);
      }
      break;
    }
    case ConfigKind::env: {
      // Each variable that some line sets, as the program reads it.
      std::set<std::string> names;
      // Names come from lines that are neither blank nor start with '#'. The parser drops an
      // "export " prefix and trims blanks before '=', so "  export FOO = 1" gives FOO. The set
      // removes duplicates, and env_file_value then decides each value, leaving out any name it
      // does not read.
      for (std::string line : text_lines(bytes)) {
        const auto first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') continue;
        line.erase(0, first);
        if (line.starts_with("export ")) line.erase(0, 7);
        const auto equals = line.find('=');
        if (equals == std::string::npos) continue;
        std::string name = line.substr(0, equals);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
        names.insert(name);
      }
      for (const std::string& name : names) {
        if (auto value = doctor::env_file_value(bytes, name)) values[{name}] = *value;
      }
      break;
    }
    // JSON has already returned above; this case only completes the switch.
    case ConfigKind::json:
      break;
  }
  read.values = std::move(values);
  return read;
}

}  // namespace kovra::testing
