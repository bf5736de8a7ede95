/*
 * Converts between UTF-8, UTF-16 and code pages with MultiByteToWideChar and WideCharToMultiByte.
 * Each conversion measures the output with a first call and fills an exactly sized buffer with a
 * second. The surrogate-keeping pair splits text into well-formed runs, which go through the plain
 * conversions, and lone surrogates, encoded or decoded by hand in their three-byte form. That
 * makes each of the pair invert the other. Error codes become text through FormatMessageW.
 */
#include "platform/wide_text.h"

#include <windows.h>

namespace kovra::platform {

// Empty text returns early because the API rejects a zero length.
std::wstring to_wide(std::string_view text) {
  if (text.empty()) return {};
  const int size =
      ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

std::string code_page_text(std::string_view bytes, unsigned code_page) {
  if (bytes.empty()) return {};
  const int length = static_cast<int>(bytes.size());
  // The retry below recurses at most once. An unknown code page is read as UTF-8, and a failure in
  // UTF-8 itself gives empty text.
  const int size = ::MultiByteToWideChar(code_page, 0, bytes.data(), length, nullptr, 0);
  // A code page the system does not know: read as UTF-8.
  if (size <= 0) return code_page == CP_UTF8 ? std::string() : code_page_text(bytes, CP_UTF8);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(code_page, 0, bytes.data(), length, wide.data(), size);
  return from_wide(wide);
}

std::string from_wide(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), size,
                        nullptr, nullptr);
  return narrow;
}

namespace {

// Covers both halves: high surrogates D800 to DBFF and low surrogates DC00 to DFFF.
bool is_surrogate(unsigned unit) { return unit >= 0xD800 && unit <= 0xDFFF; }

// The three-byte form of a surrogate: ED, then A0 to BF, then a continuation byte.
bool surrogate_form_at(std::string_view text, std::size_t i) {
  // The check on i + 2 guarantees all three bytes exist. A valid character such as ED 9F BF
  // (U+D7FF) fails the second test, because 0x9F & 0xE0 is 0x80, not 0xA0.
  return i + 2 < text.size() && static_cast<unsigned char>(text[i]) == 0xED &&
         (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0xA0 &&
         (static_cast<unsigned char>(text[i + 2]) & 0xC0) == 0x80;
}

}  // namespace

std::string from_wide_keeping_surrogates(std::wstring_view text) {
  std::string narrow;
  std::size_t run = 0;  // start of the pending run of well-formed text
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned unit = text[i];
    if (!is_surrogate(unit)) continue;
    // Only a high surrogate followed by a low one is a pair. Both units are skipped and stay in
    // the run, while a lone low surrogate falls through.
    const bool paired =
        unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
    if (paired) {
      ++i;
      continue;
    }
    // Flushes the well-formed run before the lone unit. For example, "A", D800, "B" gives "A",
    // then ED A0 80, then "B".
    narrow += from_wide(text.substr(run, i - run));
    narrow += static_cast<char>(0xE0 | (unit >> 12));
    narrow += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
    narrow += static_cast<char>(0x80 | (unit & 0x3F));
    run = i + 1;
  }
  return narrow + from_wide(text.substr(run));
}

std::wstring to_wide_keeping_surrogates(std::string_view text) {
  std::wstring wide;
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (!surrogate_form_at(text, i)) {
      ++i;
      continue;
    }
    wide += to_wide(text.substr(run, i - run));
    // Rebuilds the unit from six bits of each continuation byte, then adds 0xD000. For example, ED
    // B2 80 gives 0x32 << 6 = 0xC80, and 0xC80 | 0xD000 = 0xDC80.
    wide += static_cast<wchar_t>(((static_cast<unsigned char>(text[i + 1]) & 0x3F) << 6 |
                                  (static_cast<unsigned char>(text[i + 2]) & 0x3F)) |
                                 0xD000);
    i += 3;
    run = i;
  }
  return wide + to_wide(text.substr(run));
}

std::string windows_error_text(unsigned long code) {
  wchar_t* buffer = nullptr;
  // ALLOCATE_BUFFER makes the system allocate the message, so it is copied and then freed with
  // LocalFree. IGNORE_INSERTS leaves placeholders such as %1 as they are.
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  // With no system message for the code, the text falls back to the bare number.
  if (length == 0 || buffer == nullptr) return "Windows error " + std::to_string(code);
  std::wstring message(buffer, length);
  ::LocalFree(buffer);
  // Strips the trailing CR, LF and spaces that system messages end with.
  while (!message.empty() &&
         (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' ')) {
    message.pop_back();
  }
  return from_wide(message);
}

}  // namespace kovra::platform
