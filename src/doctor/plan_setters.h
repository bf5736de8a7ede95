// The four ways a fix edits a file, each staging into an EditPlan: a variable of an env-style
// file, a value of a TOML document (comments and layout kept), a value of a JSON object (key
// order kept) and a marked block of a text file. A setter that finds the file already in the
// requested state stages nothing; a setter that fails leaves the plan as it was. None writes.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "config/toml_document.h"
#include "config/toml_value.h"
#include "doctor/edit_plan.h"

namespace kovra::doctor {

// Sets (or with none, removes) the variable `key`. The first line setting it gets `key=value`,
// further ones go; a new variable is appended. Lines end with a line feed afterwards.
Result<void> set_env_line(EditPlan& plan, const std::filesystem::path& path, std::string_view key,
                          const std::optional<std::string>& value);

// Sets (or removes) the value at a key path of a TOML file through the format-keeping editor.
// Removing the last key of a two-key path also removes its table when that is left empty.
Result<void> set_toml_value(EditPlan& plan, const std::filesystem::path& path,
                            const config::TomlKeyPath& keys,
                            const std::optional<config::TomlValue>& value);

// One key of a TOML file to set, or with none, to remove.
struct TomlSetting {
  config::TomlKeyPath keys;
  std::optional<config::TomlValue> value;
};
using TomlSettingsFor =
    std::function<Result<std::vector<TomlSetting>>(const config::TomlDocument&)>;

// Several keys of one TOML file, in order, each exactly as set_toml_value sets it (and with a
// change of its own), but with the file read and its new text checked and staged once: a fix
// that edits a key in each of many tables costs about what one edit costs. The settings may be
// worked out from the document as it stands in the plan. On failure nothing is staged.
Result<void> set_toml_values(EditPlan& plan, const std::filesystem::path& path,
                             const std::vector<TomlSetting>& settings);
Result<void> set_toml_values(EditPlan& plan, const std::filesystem::path& path,
                             const TomlSettingsFor& settings_for);

// Sets (or removes) the value at a key path of a JSON object: an existing key keeps its place,
// a new one goes to the end. Removing the last key of a two-key path also removes its object
// when that is left empty.
Result<void> set_json_value(EditPlan& plan, const std::filesystem::path& path,
                            const std::vector<std::string>& keys, const std::optional<Json>& value);

// Puts (or removes) the block `name` at the end of a text file, after a blank line.
Result<void> set_text_block(EditPlan& plan, const std::filesystem::path& path,
                            std::string_view name, const std::optional<std::string>& body);

// "<!-- kovra:NAME -->" and "<!-- /kovra:NAME -->".
std::pair<std::string, std::string> block_markers(std::string_view name);

// The body of the block `name` (line feeds at both ends removed), or none.
std::optional<std::string> read_text_block(std::string_view text, std::string_view name);

// JSON values compared as values: objects as sets of members, whatever their key order.
bool json_equal(const Json& a, const Json& b);

}  // namespace kovra::doctor
