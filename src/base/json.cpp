#include "base/json.h"

namespace kovra {

std::string json_pretty(const Json& value) {
  return value.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::string json_compact(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

bool json_nesting_within(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}

std::optional<Json> parse_json(std::string_view text) {
  // nlohmann's reader takes a NUL byte for the end of the text and ignores what follows, so a
  // file with one would be read as a shorter one. A NUL is never valid in JSON text.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  // The reader itself is iterative, but what is done with a value afterwards is not.
  if (!json_nesting_within(text)) return std::nullopt;
  Json value = Json::parse(text.begin(), text.end(), nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

std::optional<std::string> json_string_member(const Json& object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<Json> take_moving_last(Json& object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  auto found = object.find(key);
  if (found == object.end()) return std::nullopt;
  Json removed = std::move(*found);
  const std::string removed_key(key);
  std::string last_key;
  for (auto it = object.begin(); it != object.end(); ++it) last_key = it.key();
  Json rebuilt = Json::object();
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (it.key() == last_key) continue;
    if (it.key() == removed_key) {
      if (last_key != removed_key) rebuilt[last_key] = std::move(object[last_key]);
      continue;
    }
    rebuilt[it.key()] = std::move(it.value());
  }
  object = std::move(rebuilt);
  return removed;
}

}  // namespace kovra
