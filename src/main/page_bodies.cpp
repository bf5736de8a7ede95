/*
 * Bounds and parses the two small bodies the page server reads itself, checking each size before
 * parsing.
 */
#include "main/page_bodies.h"

namespace kovra::shell {

std::optional<std::size_t> body_limit(std::string_view path) {
  if (path == "/.kovra/choices") return kMaxChoicesBody;
  if (path == "/open") return kMaxLinkBody;
  return std::nullopt;
}

std::optional<Json> read_choices(std::string_view text) {
  if (text.size() > kMaxChoicesBody) return std::nullopt;
  auto value = parse_json(text);
  // Each member needs a "kovra-" key of at most 64 bytes and a string value of at most 1024 bytes,
  // and more than 32 members are refused.
  if (!value || !value->is_object() || value->size() > kMaxChoices) return std::nullopt;
  for (const auto& [key, item] : value->items()) {
    if (!key.starts_with("kovra-") || key.size() > kMaxChoiceKey || !item.is_string() ||
        item.get_ref<const std::string&>().size() > kMaxChoiceValue) {
      return std::nullopt;
    }
  }
  return value;
}

std::string read_link(std::string_view body) {
  if (body.size() > kMaxLinkBody) return "";
  auto value = parse_json(body);
  // Oversized text, text that is not JSON, or a missing url all give an empty address.
  return value ? json_string_member(*value, "url").value_or("") : "";
}

}  // namespace kovra::shell
