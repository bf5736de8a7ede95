// The program's JSON value: objects keep the order of their keys.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kovra {

using Json = nlohmann::ordered_json;

// Two spaces per level, ": " between key and value, UTF-8 unescaped, one final newline.
std::string json_pretty(const Json& value);

// One line, no spaces; invalid UTF-8 inside strings is replaced rather than thrown on.
std::string json_compact(const Json& value);

// Parses JSON text; none when it is not valid JSON (a NUL byte anywhere included).
std::optional<Json> parse_json(std::string_view text);

// The text member `key` of an object, or none.
std::optional<std::string> json_string_member(const Json& object, std::string_view key);

// Takes `key` out of an object the way the tools' own editors do: the object's last key moves
// into the removed key's place (unless the removed key was last). Answers the removed value.
std::optional<Json> take_moving_last(Json& object, std::string_view key);

}  // namespace kovra
