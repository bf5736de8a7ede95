// Text at the Windows API boundary: the program's UTF-8 and the system's UTF-16, and the
// system's description of an error code. Only the Windows implementations use these.
#pragma once

#include <string>
#include <string_view>

namespace kovra::platform {

// UTF-8 to UTF-16; invalid bytes become U+FFFD.
std::wstring to_wide(std::string_view text);

// Text in the given code page (936, CP_OEMCP, ...) to UTF-8; bytes that do not decode become
// U+FFFD.
std::string code_page_text(std::string_view bytes, unsigned code_page);

// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string from_wide(std::wstring_view text);

// UTF-16 to UTF-8 that keeps an unpaired surrogate as its own three-byte form (as WTF-8 does)
// instead of replacing it: text that is not valid Unicode stays recognisable as such, since
// `is_valid_utf8` refuses those forms, and goes back to the system unchanged.
std::string from_wide_keeping_surrogates(std::wstring_view text);

// The way back: `to_wide`, except that the three-byte form of a surrogate becomes that
// surrogate.
std::wstring to_wide_keeping_surrogates(std::string_view text);

// The system's message for an error code (GetLastError), without the final line break.
std::string windows_error_text(unsigned long code);

}  // namespace kovra::platform
