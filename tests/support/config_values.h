// The values a configuration file holds, read with the program's own readers and flattened to
// key paths, so that a test can tell whether a key it does not own survived an edit: JSON
// (read_json_file), TOML (toml++'s reading), VS Code's JSON with comments (the root properties'
// value texts), and env-style lines.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kovra::testing {

using KeyPath = std::vector<std::string>;
// Every leaf by its path of keys; arrays count as one leaf. The value is a text to compare.
using ConfigValues = std::map<KeyPath, std::string>;

enum class ConfigKind { json, toml, jsonc, env };

// The file's values; none (with a reason) when the reader refuses it.
struct ReadValues {
  std::optional<ConfigValues> values;
  std::string failure;
};
ReadValues read_config_values(const std::filesystem::path& path, ConfigKind kind);

// "a › b › c" for messages.
std::string key_path_text(const KeyPath& path);

// The lines of a text (leading byte-order marks and a carriage return before a line feed
// dropped: the program's editors drop the one and may keep or drop the other).
std::vector<std::string> text_lines(std::string_view text);

}  // namespace kovra::testing
