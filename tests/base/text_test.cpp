#include "base/text.h"

#include <gtest/gtest.h>

namespace kovra {
namespace {

TEST(FormatTextTest, FillsPlaceholdersInOrder) {
  EXPECT_EQ(fmt("读取 {} 失败：{}", "/a b", "No such file"), "读取 /a b 失败：No such file");
  EXPECT_EQ(fmt("{}{}", "x"), "x{}");  // a missing argument leaves the placeholder
  EXPECT_EQ(fmt("no placeholder", "x"), "no placeholder");
}

TEST(Utf8Test, ValidatesAndReplacesInvalidSequences) {
  EXPECT_TRUE(is_valid_utf8("中文 ok"));
  EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));          // overlong
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));      // surrogate
  EXPECT_FALSE(is_valid_utf8("\xF4\x90\x80\x80"));  // above U+10FFFF
  EXPECT_EQ(utf8_lossy("a\xFF"
                       "b"),
            "a\uFFFDb");
  EXPECT_EQ(utf8_lossy("\xE4\xB8"), "\uFFFD");  // a cut sequence is one replacement
  EXPECT_EQ(utf8_length("a中😀"), 3u);
}

TEST(TrimTest, UnicodeAndAsciiTrimming) {
  EXPECT_EQ(trim_unicode("\u3000 x y\u2029\n"), "x y");
  EXPECT_EQ(trim_unicode("\u200Bx"), "\u200Bx");  // zero-width space is not White_Space
  EXPECT_EQ(trim_ascii("\r\n x \t"), "x");
}

TEST(CaseMappingTest, UsesFullUnicodeMappings) {
  EXPECT_EQ(to_lower_unicode("ÀB ΣΑΣ İ"), "àb σας i̇");
  EXPECT_EQ(to_upper_unicode("straße abc"), "STRASSE ABC");
}

struct CaseCase {
  std::string text;
  std::string lower;
  std::string upper;
};

TEST(CaseMappingTest, MapsAsTheRootLocaleDoes) {
  const CaseCase cases[] = {
      {"", "", ""},
      {"Hello, World 09", "hello, world 09", "HELLO, WORLD 09"},
      {"中文 ABC", "中文 abc", "中文 ABC"},
      // One code point to several, and back only one way.
      {"ß", "ß", "SS"},
      {"ẞ", "ß", "ẞ"},
      {"İ", "i\u0307", "İ"},
      {"ı", "ı", "I"},
      {"I i", "i i", "I I"},  // no Turkish dotless i outside a Turkish locale
      {"ŉ", "ŉ", "\u02BCN"},
      {"ǰ", "ǰ", "J\u030C"},
      {"ﬃ", "ﬃ", "FFI"},
      {"և", "և", "ԵՒ"},
      // Greek keeps its accents in the root locale; iota subscripts become a capital iota.
      {"\u0386 \u03AD \u0389", "\u03AC \u03AD \u03AE", "\u0386 \u0388 \u0389"},
      {"\u0390 \u03B0", "\u0390 \u03B0", "\u0399\u0308\u0301 \u03A5\u0308\u0301"},
      {"\u1FB3 \u1FBC \u1F80", "\u1FB3 \u1FB3 \u1F80", "\u0391\u0399 \u0391\u0399 \u1F08\u0399"},
      {"\u0345", "\u0345", "\u0399"},
      // Title-case digraphs, signs that are letters, letters outside the first plane.
      {"ǅ", "ǆ", "Ǆ"},
      {"\u212A \u2126 \u212B", "k \u03C9 \u00E5", "\u212A \u2126 \u212B"},
      {"Ⅻ ⓐ", "ⅻ ⓐ", "Ⅻ Ⓐ"},
      {"𐐀𐐨", "𐐨𐐨", "𐐀𐐀"},
      {"\uA7B4 \U0001E900", "\uA7B5 \U0001E922", "\uA7B4 \U0001E900"},
      // Invalid bytes become U+FFFD, one for each maximal bad part, and stay that way.
      {"A\xFF", "a\uFFFD", "A\uFFFD"},
      {"\xE4\xB8x", "\uFFFDx", "\uFFFDX"},
      {"a\xC0\xAF-", "a\uFFFD\uFFFD-", "A\uFFFD\uFFFD-"},
      {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD", "\uFFFD\uFFFD\uFFFD"},
      {std::string("A\0b", 3), std::string("a\0b", 3), std::string("A\0B", 3)},
  };
  for (const CaseCase& c : cases) {
    EXPECT_EQ(to_lower_unicode(c.text), c.lower) << c.text;
    EXPECT_EQ(to_upper_unicode(c.text), c.upper) << c.text;
  }
}

TEST(CaseMappingTest, CapitalSigmaTakesTheFinalFormOnlyAtAWordsEnd) {
  const std::pair<std::string, std::string> cases[] = {
      {"ΟΔΟΣ", "οδο\u03C2"},
      {"ΟΔΟΣ ΟΔΟΣ.", "οδο\u03C2 οδο\u03C2."},
      {"Σ", "σ"},                     // no cased letter before
      {"1Σ", "1σ"},                   // a digit is not cased
      {"ΣΑ", "σα"},                   // a cased letter follows
      {"ΑΣ.Β", "ασ.β"},               // '.' is passed over: Β follows
      {"ΑΣ Β", "α\u03C2 β"},          // a space is not
      {"Α'Σ", "α'\u03C2"},            // the apostrophe is passed over backwards too
      {"ΑΣ\u0301", "α\u03C2\u0301"},  // so is a combining accent
      {"Α\u0301Σ", "α\u0301\u03C2"},
      {"\u02B0Σ", "\u02B0σ"},  // cased and case-ignorable counts as ignorable
      {"\xFFΣ", "\uFFFDσ"},    // nor is a replaced byte cased
      {"ΑΣ\xFF", "α\u03C2\uFFFD"},
      {"σ ς", "σ ς"},  // small sigmas stay as they are
  };
  for (const auto& [text, lower] : cases) EXPECT_EQ(to_lower_unicode(text), lower) << text;
  EXPECT_EQ(to_upper_unicode("οδος ς"), "ΟΔΟΣ Σ");
}

TEST(NumericTest, AcceptsTheThreeNumberCategories) {
  const std::pair<char32_t, bool> cases[] = {
      {U'0', true},          {U'9', true},    {U'\u00B2', true},  // superscript two, No
      {U'\u00BD', true},                                          // one half, No
      {U'\u0663', true},                                          // Arabic-Indic three, Nd
      {U'\u216B', true},                                          // Roman numeral twelve, Nl
      {U'\u3007', true},                                          // ideographic zero, Nl
      {U'\u2460', true},                                          // circled one, No
      {U'\U0001D7CE', true},                                      // mathematical bold zero, Nd
      {U'\U00011F50', true},  // Kawi digit zero, new in Unicode 15
      {U'\U0001D2C0', true},  // Kaktovik numeral zero, new in Unicode 15
      {U'a', false},         {U'.', false},   {U'/', false},     {U':', false},
      {U'\u4E00', false},  // the ideograph for one is a letter, Lo
      {U'\u24B6', false},  // circled capital A, So
      {U'\uFFFD', false},    {0xD800, false}, {0x110000, false}, {0xFFFFFFFF, false},
  };
  for (const auto& [c, numeric] : cases) {
    EXPECT_EQ(is_unicode_numeric(c), numeric) << std::hex << static_cast<std::uint32_t>(c);
  }
}

TEST(CaseMappingTest, AsciiCaseIsIgnoredOnlyForAsciiLetters) {
  EXPECT_TRUE(equal_ignoring_ascii_case("TrUe", "true"));
  EXPECT_TRUE(equal_ignoring_ascii_case("", ""));
  EXPECT_FALSE(equal_ignoring_ascii_case("true", "true "));
  EXPECT_FALSE(equal_ignoring_ascii_case("[", "{"));  // one apart in ASCII, as 'Z' and 'z' are not
  EXPECT_FALSE(equal_ignoring_ascii_case("ÄB", "äb"));
}

}  // namespace
}  // namespace kovra
