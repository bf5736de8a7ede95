// Compares the program's Unicode case mapping and numeric test (the generated tables of
// src/base/unicode_tables.cpp) with ICU's root locale, for every code point, the final form of
// sigma around every code point, and invalid UTF-8. Run it after scripts/make-unicode-tables,
// on a machine whose ICU has the same Unicode version. Exits with 1 on any difference.
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uversion.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "base/unicode_tables.h"

namespace {

// Converts the text to UTF-16 and applies ICU's full root-locale mapping, which can lengthen the
// text and takes the letters around a capital sigma into account, then converts back to UTF-8 for
// a byte-for-byte comparison.
std::string icu_case(std::string_view text, bool upper) {
  auto s = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  if (upper) {
    s.toUpper(icu::Locale::getRoot());
  } else {
    s.toLower(icu::Locale::getRoot());
  }
  std::string out;
  s.toUTF8String(out);
  return out;
}

// Numeric means general category Nd, Nl or No; every other category, and anything u_charType
// reports for values outside Unicode, counts as not numeric.
bool icu_numeric(char32_t c) {
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER:
      return true;
    default:
      return false;
  }
}

// Each byte becomes two hex digits and a space, so "Σ" is shown as "CE A3 ".
std::string shown(std::string_view s) {
  std::string out;
  char buf[8];
  for (unsigned char c : s) {
    std::snprintf(buf, sizeof buf, "%02X ", c);
    out += buf;
  }
  return out;
}

// Shared by compare and main: every comparison is counted, and any difference makes the exit
// status 1.
long differences = 0;
long compared = 0;

// Each text is checked twice, lowercased and uppercased; only the first 40 differences are
// printed, but all of them are counted.
void compare(std::string_view text) {
  for (bool upper : {false, true}) {
    ++compared;
    const std::string ours = upper ? kovra::to_upper_unicode(text) : kovra::to_lower_unicode(text);
    const std::string theirs = icu_case(text, upper);
    if (ours == theirs) continue;
    if (++differences <= 40) {
      std::printf("%s [%s]: ours [%s], ICU [%s]\n", upper ? "upper" : "lower", shown(text).c_str(),
                  shown(ours).c_str(), shown(theirs).c_str());
    }
  }
}

}  // namespace

int main() {
  std::printf("tables: Unicode %s; ICU %s: Unicode %s\n", kovra::unicode::kUnicodeVersion,
              U_ICU_VERSION, U_UNICODE_VERSION);
  // ICU's version string only has to be a prefix of the tables' version: with ICU reporting
  // "15.1", tables of "15.1.0" match.
  if (std::strncmp(kovra::unicode::kUnicodeVersion, U_UNICODE_VERSION,
                   std::strlen(U_UNICODE_VERSION)) != 0) {
    std::printf("the Unicode versions differ: nothing compared\n");
    return 1;
  }

  const std::string sigma = kovra::utf8_encode(0x03A3);
  // Surrogates are skipped because they are not scalar values and have no valid UTF-8 form; they
  // are tested as invalid bytes further down.
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const std::string x = kovra::utf8_encode(c);
    compare(x);
    // Before and after a capital sigma: whether x is cased, case-ignorable, or neither.
    compare(x + sigma);
    // A cased letter before the sigma and nothing cased after it asks for the final form, so each
    // x is tried on both sides of the sigma, and once with a cased letter following.
    compare("A" + x + sigma);
    compare("A" + sigma + x);
    compare("A" + sigma + x + "b");
  }
  // The out-of-range and surrogate values raise the difference count but are neither printed nor
  // added to the comparisons.
  for (char32_t c : {char32_t{0}, char32_t{0xD800}, char32_t{0xDFFF}, char32_t{0x110000},
                     char32_t{0xFFFFFFFF}}) {
    if (kovra::is_unicode_numeric(c) != icu_numeric(c)) ++differences;
  }
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    ++compared;
    if (kovra::is_unicode_numeric(c) != icu_numeric(c) && ++differences <= 40) {
      std::printf("numeric U+%04X: ours %d\n", static_cast<unsigned>(c),
                  kovra::is_unicode_numeric(c));
    }
  }

  // Every sequence of up to four bytes drawn from bytes at the edges of UTF-8's ranges.
  const std::vector<unsigned char> edges = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xA3,
                                            0xBF, 0xC0, 0xC1, 0xC2, 0xCE, 0xDF, 0xE0, 0xE1, 0xED,
                                            0xEE, 0xEF, 0xF0, 0xF1, 0xF4, 0xF5, 0xFF};
  // Each pass extends every sequence of the previous length by one byte: with 25 edge bytes that
  // is 25, 625, 15,625 and 390,625 sequences.
  std::vector<std::string> level = {""};
  for (int length = 1; length <= 4; ++length) {
    std::vector<std::string> next;
    for (const std::string& s : level) {
      for (unsigned char b : edges) {
        next.push_back(s + static_cast<char>(b));
        compare(next.back());
      }
    }
    level = std::move(next);
  }

  // Random texts of Greek, special cases, marks and broken bytes.
  const std::vector<std::string> pieces = {"Σ",        "σ",        "ς",
                                           "Α",        "ά",        "ΐ",
                                           "ΰ",        "ᾳ",        "ᾼ",
                                           "\u0345",   "\u0301",   "\u0308",
                                           "'",        "\u00AD",   ".",
                                           " ",        "a",        "Z",
                                           "1",        "İ",        "ı",
                                           "i",        "I",        "ß",
                                           "ẞ",        "ŉ",        "ǰ",
                                           "և",        "ﬀ",        "ﬃ",
                                           "ʰ",        "\u02BC",   "Ⅻ",
                                           "ⅻ",        "ǅ",        "Ω",
                                           "K",        "Å",        "𐐀",
                                           "𐐨",        "\xFF",     "\xCE",
                                           "\xE1\xBE", "\xF0\x90", "\xED\xA0\x80",
                                           "\xC0\xAF", "\x80",     std::string(1, '\0')};
  // A fixed seed makes every run test the same 300,000 texts, so a difference can be reproduced.
  std::mt19937 random(12345);
  for (int n = 0; n < 300000; ++n) {
    std::string s;
    const int length = 1 + static_cast<int>(random() % 10);
    for (int k = 0; k < length; ++k) s += pieces[random() % pieces.size()];
    compare(s);
  }

  std::printf("%ld comparisons, %ld differences\n", compared, differences);
  // 0 only when the ICU comparisons and both numeric checks found no difference at all.
  return differences == 0 ? 0 : 1;
}
