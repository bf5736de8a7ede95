// The two request bodies the page server reads itself, on its own thread: the page's choices
// and a link to open. Both are a few short texts by nature, so a body longer than they can be
// is refused before it is read, and what is parsed stays that small. (A command's arguments
// are parsed by the dispatcher, off the serving thread.)
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"

namespace kovra::shell {

// What the page may keep: its "kovra-*" storage keys, a few short texts.
inline constexpr std::size_t kMaxChoices = 32;
inline constexpr std::size_t kMaxChoiceKey = 64;
inline constexpr std::size_t kMaxChoiceValue = 1024;
// Every allowed choice written out as JSON, with room for quotes, separators and a few escapes.
inline constexpr std::size_t kMaxChoicesBody = kMaxChoices * (kMaxChoiceKey + kMaxChoiceValue + 16);
// {"url": ...} with one address, far longer than any the page opens.
inline constexpr std::size_t kMaxLinkBody = 8 * 1024;

// The most a POST to `path` may carry: the choices' and the link's own bounds, else none (the
// head reader's general limit).
std::optional<std::size_t> body_limit(std::string_view path);

// The page's choices from a body (or the kept file): a JSON object of at most kMaxChoices
// "kovra-*" keys with short text values; none for anything else.
std::optional<Json> read_choices(std::string_view text);

// The address of a link body {"url": "..."}; empty when there is none (the link opener refuses
// an empty address).
std::string read_link(std::string_view body);

}  // namespace kovra::shell
