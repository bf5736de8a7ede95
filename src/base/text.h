// Small text helpers shared by every module: message formatting and UTF-8 handling.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kovra {

// Replaces each "{}" in `pattern`, left to right, by the next argument.
std::string format_text(std::string_view pattern, std::initializer_list<std::string_view> args);

template <class... Args>
std::string fmt(std::string_view pattern, const Args&... args) {
  return format_text(pattern, {std::string_view(args)...});
}

// True when the bytes are well-formed UTF-8 (no surrogates, no overlong forms).
bool is_valid_utf8(std::string_view bytes);
// Length of the longest prefix that is well-formed UTF-8: the offset of the first bad byte.
std::size_t utf8_valid_prefix(std::string_view bytes);

// 1-based line and column (counted in characters) of a byte offset, for parse errors.
struct TextPosition {
  std::size_t line = 1;
  std::size_t column = 1;
};
TextPosition text_position(std::string_view text, std::size_t offset);

// Decodes UTF-8, replacing each invalid sequence by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// Code points of a UTF-8 text; invalid bytes become U+FFFD.
std::vector<char32_t> utf8_decode(std::string_view text);
std::string utf8_encode(char32_t code_point);
std::string utf8_encode(const std::vector<char32_t>& code_points);

// Number of Unicode scalar values in a UTF-8 text.
std::size_t utf8_length(std::string_view text);

// The Unicode White_Space property.
bool is_unicode_space(char32_t c);

// Numeric characters: the general categories Nd, Nl and No.
bool is_unicode_numeric(char32_t c);

// Removes Unicode white space at both ends.
std::string trim_unicode(std::string_view text);

// Removes ASCII white space (space, tab, CR, LF, FF, VT) at both ends.
std::string_view trim_ascii(std::string_view text);

// The parts with the separator between each two.
std::string join(const std::vector<std::string>& parts, std::string_view separator);

bool starts_with(std::string_view text, std::string_view prefix);
// Equal when upper-case ASCII letters are taken as lower-case; other bytes compare as they are.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b);
bool ends_with(std::string_view text, std::string_view suffix);

// Lower-cases by the full Unicode mapping (one code point may become several).
std::string to_lower_unicode(std::string_view text);
// Upper-cases by the full Unicode mapping.
std::string to_upper_unicode(std::string_view text);

}  // namespace kovra
