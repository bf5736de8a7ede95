/*
 * Formats messages and handles UTF-8: validation, decoding with U+FFFD replacement, encoding,
 * trimming, comparisons and Unicode case mapping. decode_one accepts only well-formed scalar
 * values, and invalid_run decides how many bad bytes one U+FFFD replaces. utf8_decode builds on
 * both and feeds length, lossy conversion, trimming and case mapping. Case mapping and the numeric
 * test binary-search the sorted tables of unicode_tables.h, with full mappings winning over runs
 * and a context rule for capital sigma when lower-casing.
 */
#include "base/text.h"

#include <algorithm>

#include "base/unicode_tables.h"

namespace kovra {

// A "{}" past the last argument stays as written and extra arguments are dropped: fmt("a{}b{}",
// "x") gives "axb{}". A lone "{" or "}" is copied.
std::string format_text(std::string_view pattern, std::initializer_list<std::string_view> args) {
  std::string out;
  out.reserve(pattern.size() + 32);
  auto next = args.begin();
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '{' && i + 1 < pattern.size() && pattern[i + 1] == '}' &&
        next != args.end()) {
      out.append(*next++);
      // Skips the "}" of the pair just replaced.
      ++i;
    } else {
      out.push_back(pattern[i]);
    }
  }
  return out;
}

namespace {

// Decodes one scalar value at `i`; answers the number of bytes consumed, 0 when invalid.
std::size_t decode_one(std::string_view s, std::size_t i, char32_t& out) {
  // The caller keeps i < s.size(). Lead bytes C0, C1 and F5 to FF, and stray continuation bytes,
  // all fall to the final else.
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    out = b0;
    return 1;
  }
  std::size_t len;
  char32_t cp;
  char32_t min;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is invalid as a whole.
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  // min rejects overlong forms: E0 80 80 builds 0, below 0x800. The other tests reject values past
  // U+10FFFF (F4 90 80 80) and UTF-16 surrogates (ED A0 80).
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  out = cp;
  return len;
}

// Length of the maximal invalid prefix to replace by one U+FFFD (at least one byte, and the
// bytes of a truncated but otherwise well-started sequence), as the WHATWG decoder does.
std::size_t invalid_run(std::string_view s, std::size_t i) {
  // need is the number of continuation bytes after b0. lo and hi narrow only the first of them, so
  // a start that can never be valid (E0 80, ED A0, F0 80, F4 90) ends the run at one byte.
  const auto b0 = static_cast<unsigned char>(s[i]);
  std::size_t need = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 1;
  }
  std::size_t k = 1;
  // k counts b0 plus the continuation bytes that fit. E2 82 followed by "A" gives 2, so both bytes
  // become one U+FFFD and "A" is decoded next. ED A0 80 gives 1 each time, so it becomes three
  // U+FFFD.
  for (; k <= need && i + k < s.size(); ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if (k == 1 ? (b < lo || b > hi) : ((b & 0xC0) != 0x80)) break;
  }
  return k;
}

}  // namespace

std::size_t utf8_valid_prefix(std::string_view bytes) {
  char32_t cp;
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t n = decode_one(bytes, i, cp);
    // The answer is the offset of the bad sequence's first byte; a sequence cut short at the end
    // counts as bad too.
    if (n == 0) break;
    i += n;
  }
  return i;
}

bool is_valid_utf8(std::string_view bytes) { return utf8_valid_prefix(bytes) == bytes.size(); }

TextPosition text_position(std::string_view text, std::size_t offset) {
  TextPosition at{1, 1};
  const std::size_t end = offset < text.size() ? offset : text.size();
  for (std::size_t i = 0; i < end; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      ++at.line;
      at.column = 1;
    } else if ((c & 0xC0) != 0x80) {
      ++at.column;
    }
  }
  return at;
}

std::vector<char32_t> utf8_decode(std::string_view text) {
  std::vector<char32_t> out;
  out.reserve(text.size());
  char32_t cp;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = decode_one(text, i, cp);
    if (n == 0) {
      out.push_back(0xFFFD);
      // invalid_run always advances at least one byte, so the loop ends.
      i += invalid_run(text, i);
    } else {
      out.push_back(cp);
      i += n;
    }
  }
  return out;
}

std::string utf8_encode(char32_t cp) {
  std::string out;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
  return out;
}

std::string utf8_encode(const std::vector<char32_t>& code_points) {
  std::string out;
  out.reserve(code_points.size());
  for (char32_t cp : code_points) out += utf8_encode(cp);
  return out;
}

std::string utf8_lossy(std::string_view bytes) {
  // Valid input is returned unchanged, without decoding.
  if (is_valid_utf8(bytes)) return std::string(bytes);
  return utf8_encode(utf8_decode(bytes));
}

// Each invalid run counts as one, like the U+FFFD it becomes.
std::size_t utf8_length(std::string_view text) { return utf8_decode(text).size(); }

bool is_unicode_space(char32_t c) {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string trim_unicode(std::string_view text) {
  auto cps = utf8_decode(text);
  std::size_t b = 0, e = cps.size();
  while (b < e && is_unicode_space(cps[b])) ++b;
  while (e > b && is_unicode_space(cps[e - 1])) --e;
  // Valid text with nothing trimmed is returned as is. Otherwise the kept code points are
  // re-encoded, which also replaces invalid bytes by U+FFFD. Text made only of spaces gives b == e
  // and an empty string.
  if (b == 0 && e == cps.size() && is_valid_utf8(text)) return std::string(text);
  return utf8_encode(std::vector<char32_t>(cps.begin() + static_cast<std::ptrdiff_t>(b),
                                           cps.begin() + static_cast<std::ptrdiff_t>(e)));
}

// Returns a view into `text`, usable only while the caller's storage lives.
std::string_view trim_ascii(std::string_view text) {
  auto space = [](char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
  };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string joined;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) joined += separator;
    joined += parts[i];
  }
  return joined;
}

bool starts_with(std::string_view text, std::string_view prefix) {
  // substr clamps to the text, so a prefix longer than the text compares a shorter piece and gives
  // false.
  return text.substr(0, prefix.size()) == prefix;
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  // Bytes outside A to Z, including every byte of a multi-byte character, must match exactly.
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool ends_with(std::string_view text, std::string_view suffix) {
  // The size test comes first because substr throws std::out_of_range when its start is past the
  // end.
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

namespace {

// upper_bound finds the first range starting after c; with sorted, disjoint ranges only the range
// before it can hold c. With ranges 0x30–0x39 and 0x660–0x669, c = 0x35 lands in the first and c =
// 0x40 in none.
bool in_ranges(std::span<const unicode::CodeRange> ranges, char32_t c) {
  auto after =
      std::upper_bound(ranges.begin(), ranges.end(), c,
                       [](char32_t v, const unicode::CodeRange& r) { return v < r.first; });
  return after != ranges.begin() && c <= std::prev(after)->last;
}

char32_t simple_case(std::span<const unicode::CaseRun> runs, char32_t c) {
  auto after = std::upper_bound(runs.begin(), runs.end(), c,
                                [](char32_t v, const unicode::CaseRun& r) { return v < r.first; });
  if (after == runs.begin()) return c;
  const unicode::CaseRun& run = *std::prev(after);
  // Only every stride-th code point of a run maps: in a run from 0x100 to 0x12F with stride 2 and
  // delta 1, 0x102 becomes 0x103 and 0x103 stays.
  if (c > run.last || (c - run.first) % run.stride != 0) return c;
  return static_cast<char32_t>(static_cast<std::int32_t>(c) + run.delta);
}

const unicode::FullCase* full_case(std::span<const unicode::FullCase> table, char32_t c) {
  auto it =
      std::lower_bound(table.begin(), table.end(), c,
                       [](const unicode::FullCase& f, char32_t v) { return f.code_point < v; });
  // Exact match only; a code point without a full mapping gives null.
  return it != table.end() && it->code_point == c ? &*it : nullptr;
}

// Whether a cased letter comes next from `at`, forward or backward, passing over case-ignorable
// characters (a character that is both counts as ignorable, as ICU has it).
bool cased_letter_next(const std::vector<char32_t>& text, std::size_t at, bool forward) {
  const std::ptrdiff_t step = forward ? 1 : -1;
  const auto size = static_cast<std::ptrdiff_t>(text.size());
  // Starts next to `at`, never at it; reaching either end without a deciding character gives
  // false.
  for (std::ptrdiff_t k = static_cast<std::ptrdiff_t>(at) + step; k >= 0 && k < size; k += step) {
    const char32_t c = text[static_cast<std::size_t>(k)];
    if (in_ranges(unicode::case_ignorable_ranges(), c)) continue;
    return in_ranges(unicode::cased_ranges(), c);
  }
  return false;
}

void append_mapping(std::string& out, std::span<const unicode::CaseRun> runs,
                    std::span<const unicode::FullCase> full, char32_t c) {
  if (const unicode::FullCase* f = full_case(full, c)) {
    for (char32_t m : f->mapping) {
      // Zeros fill the unused places of mapping and are skipped.
      if (m != 0) out += utf8_encode(m);
    }
  } else {
    out += utf8_encode(simple_case(runs, c));
  }
}

constexpr char32_t kCapitalSigma = 0x03A3;
constexpr char32_t kFinalSigma = 0x03C2;

}  // namespace

std::string to_lower_unicode(std::string_view text) {
  const std::vector<char32_t> cps = utf8_decode(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < cps.size(); ++i) {
    const char32_t c = cps[i];
    if (c < 0x80) {
      out.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c));
    } else if (c == kCapitalSigma && cased_letter_next(cps, i, false) &&
               !cased_letter_next(cps, i, true)) {
      // The final form at the end of a word: after a cased letter, and no cased letter follows.
      out += utf8_encode(kFinalSigma);
    } else {
      // A full mapping wins over the runs; a code point found in neither maps to itself.
      append_mapping(out, unicode::lower_runs(), unicode::lower_full(), c);
    }
  }
  return out;
}

std::string to_upper_unicode(std::string_view text) {
  const std::vector<char32_t> cps = utf8_decode(text);
  std::string out;
  out.reserve(text.size());
  for (char32_t c : cps) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c));
    } else {
      // Upper-casing applies no context rule: each character maps on its own.
      append_mapping(out, unicode::upper_runs(), unicode::upper_full(), c);
    }
  }
  return out;
}

bool is_unicode_numeric(char32_t c) { return in_ranges(unicode::numeric_ranges(), c); }

}  // namespace kovra
