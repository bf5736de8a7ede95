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

TEST(CaseMappingTest, AsciiCaseIsIgnoredOnlyForAsciiLetters) {
  EXPECT_TRUE(equal_ignoring_ascii_case("TrUe", "true"));
  EXPECT_TRUE(equal_ignoring_ascii_case("", ""));
  EXPECT_FALSE(equal_ignoring_ascii_case("true", "true "));
  EXPECT_FALSE(equal_ignoring_ascii_case("[", "{"));  // one apart in ASCII, as 'Z' and 'z' are not
  EXPECT_FALSE(equal_ignoring_ascii_case("ÄB", "äb"));
}

}  // namespace
}  // namespace kovra
