#include "base/path_text.h"

#include <type_traits>

#include "base/text.h"

namespace kovra {

namespace fs = std::filesystem;

fs::path utf8_path(std::string_view text) {
  return fs::path(std::u8string_view(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

namespace {

// A path's own characters as UTF-8: bytes as they are where they are bytes; UTF-16 by hand
// where they are wide (the library's own conversion throws at a lone surrogate).
template <class Native>
std::string native_utf8(const Native& native) {
  if constexpr (std::is_same_v<typename Native::value_type, char>) {
    return std::string(native);
  } else {
    std::string out;
    out.reserve(native.size());
    for (std::size_t i = 0; i < native.size(); ++i) {
      char32_t c = static_cast<char16_t>(native[i]);
      if (c >= 0xD800 && c <= 0xDBFF && i + 1 < native.size()) {
        const char32_t low = static_cast<char16_t>(native[i + 1]);
        if (low >= 0xDC00 && low <= 0xDFFF) {
          c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
          ++i;
        }
      }
      if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;
      out += utf8_encode(c);
    }
    return out;
  }
}

}  // namespace

std::string path_utf8(const fs::path& path) { return native_utf8(path.native()); }

}  // namespace kovra
