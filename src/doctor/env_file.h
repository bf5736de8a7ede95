// Reading one value from an env-style file such as Codex's .env.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kovra::doctor {

// The value of `key` in the text of an env-style file (first matching line; quotes around the
// value removed), or none.
std::optional<std::string> env_file_value(std::string_view text, std::string_view key);

}  // namespace kovra::doctor
