// Codex's model catalogue (kovra-models.json): one entry per model name the user chose, made
// from one of two built-in templates, so that Codex offers those models.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"

namespace kovra::config {

// GPT-family names (and codex models) get the full GPT template; others the small one.
bool uses_gpt_template(std::string_view model);

// "gpt-5.5" gives "GPT 5.5", "deepseek_v3" gives "Deepseek V3".
std::string model_display_name(std::string_view model);

// The catalogue entry of `model` at `position` (counted from 0) of the import list.
Result<Json> model_catalog_entry(std::string_view model, std::size_t position);

}  // namespace kovra::config
