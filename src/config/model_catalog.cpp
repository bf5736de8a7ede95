/*
 * Builds one model catalogue entry as JSON for a model name. uses_gpt_template picks which of the
 * two built-in templates to parse, and model_display_name turns the name into a spaced,
 * capitalised label. model_catalog_entry then overwrites the template's identity and listing
 * fields. Each call parses its template afresh, so every entry is an independent object. For names
 * outside kGptModelTemplate, the reasoning levels and context window are replaced after parsing,
 * so those values from the small template never reach the output.
 */
#include "config/model_catalog.h"

#include "base/text.h"
#include "config/text_helpers.h"

namespace kovra::config {

namespace {

// A complete entry of a GPT-family coding model.
constexpr std::string_view kGptModelTemplate = R"({
  "slug": "gpt-model-template",
  "display_name": "gpt-model-template",
  "description": "gpt-model-template",
  "base_instructions": "You are Codex, a coding agent based on GPT. You and the user share the same workspace and collaborate to achieve the user's goals.",
  "default_reasoning_level": "medium",
  "supported_reasoning_levels": [
    {"effort": "low", "description": "Fast responses with lighter reasoning"},
    {"effort": "medium", "description": "Balances speed and reasoning depth for everyday tasks"},
    {"effort": "high", "description": "Greater reasoning depth for complex problems"},
    {"effort": "xhigh", "description": "Extra high reasoning depth for complex problems"}
  ],
  "shell_type": "shell_command",
  "visibility": "list",
  "supported_in_api": true,
  "priority": 0,
  "additional_speed_tiers": [],
  "service_tiers": [],
  "availability_nux": null,
  "upgrade": null,
  "supports_reasoning_summaries": true,
  "default_reasoning_summary": "auto",
  "support_verbosity": true,
  "default_verbosity": "low",
  "apply_patch_tool_type": "freeform",
  "truncation_policy": {"mode": "tokens", "limit": 10000},
  "supports_parallel_tool_calls": true,
  "supports_image_detail_original": true,
  "context_window": 272000,
  "max_context_window": 272000,
  "effective_context_window_percent": 95,
  "experimental_supported_tools": [],
  "input_modalities": ["text", "image"],
  "supports_search_tool": true
})";

// A small entry for models outside that family, served through the Responses interface.
constexpr std::string_view kNativeResponsesTemplate = R"({
  "slug": "native-responses-template",
  "display_name": "native-responses-template",
  "description": "native-responses-template",
  "base_instructions": "You are Codex, a coding agent. You and the user share the same workspace and collaborate to achieve the user's goals.",
  "default_reasoning_level": "high",
  "supported_reasoning_levels": [
    {"effort": "none", "description": "Disable Thinking"},
    {"effort": "high", "description": "Enabled Thinking"}
  ],
  "shell_type": "shell_command",
  "visibility": "list",
  "supported_in_api": true,
  "priority": 0,
  "supports_reasoning_summaries": true,
  "default_reasoning_summary": "none",
  "support_verbosity": false,
  "truncation_policy": {"mode": "bytes", "limit": 10000},
  "supports_parallel_tool_calls": false,
  "supports_image_detail_original": false,
  "context_window": 262144,
  "max_context_window": 262144,
  "effective_context_window_percent": 95,
  "experimental_supported_tools": [],
  "input_modalities": ["text", "image"],
  "supports_search_tool": false
})";

// Builds one {effort, description} object in the same shape as the items of the templates'
// supported_reasoning_levels.
Json reasoning_level(const char* effort, const char* description) {
  Json level = Json::object();
  level["effort"] = effort;
  level["description"] = description;
  return level;
}

}  // namespace

bool uses_gpt_template(std::string_view model) {
  // Matching ignores case for ASCII letters only, so "GPT-4o" and "My-Codex" both pass this first
  // test.
  const std::string name = to_lower_ascii(model);
  if (starts_with(name, "gpt") || name.find("codex") != std::string::npos) return true;
  // Otherwise a name qualifies only if it starts with "o" and its second character is numeric:
  // "o3" and "o1-mini" take the GPT template, but "ollama" and a bare "o" do not. The second
  // character is a decoded code point, not a byte.
  if (!starts_with(name, "o")) return false;
  const auto chars = utf8_decode(name);
  return chars.size() > 1 && is_unicode_numeric(chars[1]);
}

std::string model_display_name(std::string_view model) {
  std::string out;
  std::size_t start = 0;
  // The loop runs once past the last separator, with `end` clamped to the size, so the final part
  // is handled. "a--b" or a trailing "-" yield empty parts, which are skipped, and an empty name
  // gives an empty label.
  while (start <= model.size()) {
    const std::size_t end = std::min(model.find_first_of("-_", start), model.size());
    std::string part(model.substr(start, end - start));
    start = end + 1;
    if (part.empty()) continue;
    // Only a part equal to gpt in any ASCII case becomes all capitals. Other parts just have a
    // leading ASCII lower-case letter raised, so "4o" stays "4o" and "v3" becomes "V3".
    if (to_lower_ascii(part) == "gpt") {
      part = "GPT";
    } else if (part[0] >= 'a' && part[0] <= 'z') {
      part[0] = static_cast<char>(part[0] - 'a' + 'A');
    }
    if (!out.empty()) out += ' ';
    out += part;
  }
  return out;
}

Result<Json> model_catalog_entry(std::string_view model, std::size_t position) {
  const bool gpt = uses_gpt_template(model);
  const std::string_view source = gpt ? kGptModelTemplate : kNativeResponsesTemplate;
  Json entry = Json::parse(source.begin(), source.end(), nullptr, false);
  if (entry.is_discarded()) return fail("模型模板无效");
  if (!entry.is_object()) return fail("模型模板无效");
  const std::string display = model_display_name(model);
  entry["slug"] = std::string(model);
  entry["display_name"] = display;
  entry["description"] = fmt("{} · Kovra", display);
  entry["visibility"] = "list";
  // The import position becomes the priority: the first imported model gets 0 and the third gets
  // 2.
  entry["priority"] = static_cast<std::uint64_t>(position);
  // These listing fields are reset for both templates, including keys the small template does not
  // carry, so every entry has the same set of them.
  entry["additional_speed_tiers"] = Json::array();
  entry["service_tiers"] = Json::array();
  entry["availability_nux"] = nullptr;
  entry["upgrade"] = nullptr;
  entry["input_modalities"] = Json::array({"text", "image"});
  // For names outside the GPT template, the template's none/high reasoning choice and its 262144
  // window are replaced. The entry instead offers low, medium and high, with medium as the default
  // and a window of 200000.
  if (!gpt) {
    entry["supported_reasoning_levels"] = Json::array(
        {reasoning_level("low", "Fast responses"), reasoning_level("medium", "Balanced"),
         reasoning_level("high", "Deeper reasoning")});
    entry["default_reasoning_level"] = "medium";
    entry["context_window"] = 200000;
    entry["max_context_window"] = 200000;
  }
  return entry;
}

}  // namespace kovra::config
