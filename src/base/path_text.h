// Paths made from the program's UTF-8 text, and text made from paths. A std::string handed to
// std::filesystem::path is read in the system's narrow encoding, which on Windows is not UTF-8
// (mingw's library turns the three bytes of "中" into three Latin letters): every path built
// from text goes through `utf8_path`, and every path shown or stored as text through
// `path_utf8`. The Windows build checks the first rule at compile time (cmake/path_check.cmake).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kovra {

std::filesystem::path utf8_path(std::string_view text);

// The path as UTF-8. Where the system's names are UTF-16 (Windows), a lone surrogate becomes
// U+FFFD, so the text may name another path: compare `utf8_path` of it with the original where
// that matters. Elsewhere the bytes are the name's own.
std::string path_utf8(const std::filesystem::path& path);

}  // namespace kovra
