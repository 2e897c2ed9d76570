// The program's character set (UTF-8 in both roles), code page 437 for entry names, and the
// helpers that step, cut and measure UTF-8 text.
#include <gtest/gtest.h>

#include <string>

#include "win16/keyboard.h"

using namespace win16;

TEST(CodePages, Cp437KnownCodePointsAndEveryByteBack) {
  EXPECT_EQ(Cp437ToUnicode(0x81), U'\u00FC');  // ü
  EXPECT_EQ(Cp437ToUnicode(0xE1), U'\u00DF');  // ß
  EXPECT_EQ(Cp437ToUnicode(0xC4), U'\u2500');  // ─
  EXPECT_EQ(Cp437ToUnicode(0xE4), U'\u03A3');  // Σ
  EXPECT_EQ(Cp437ToUnicode(0xFF), U'\u00A0');
  EXPECT_EQ(Cp437ToUtf8("\x9B\xC4\xE3" "a"), "\u00A2\u2500\u03C0a");
  std::string all;
  for (int b = 1; b < 256; ++b) {
    EXPECT_EQ(UnicodeToCp437(Cp437ToUnicode(BYTE(b))), b) << "byte " << b;
    all += char(b);
  }
  std::string back;
  ASSERT_TRUE(Utf8ToCp437(Cp437ToUtf8(all), back));
  EXPECT_EQ(back, all);
  // No byte for a character outside the code page, nor for a byte that is not UTF-8.
  EXPECT_EQ(UnicodeToCp437(U'\u20AC'), -1);
  EXPECT_FALSE(Utf8ToCp437("\u0416", back));  // Ж
  EXPECT_FALSE(Utf8ToCp437("a\x80", back));
}

// OEM and ANSI are one character set: the conversions copy, in place or not, NULs counted in
// the buffer forms; case changes touch ASCII letters only, never a byte of a longer character.
TEST(CodePages, ProgramCharacterSetIsUtf8) {
  char text[] = "Stra\xC3\x9F" "e \xD0\x96 \xE2\x82\xAC";
  char copy[sizeof text];
  OemToAnsi(text, copy);
  EXPECT_STREQ(copy, text);
  AnsiToOem(copy, copy);
  EXPECT_STREQ(copy, text);
  char buff[3] = {'\xD0', '\0', '\x96'};
  char out[3] = {};
  OemToAnsiBuff(buff, out, 3);
  EXPECT_EQ(std::string(out, 3), std::string(buff, 3));
  char cased[] = "abc\xC3\xA9\xD0\xB6z";  // abcéжz
  AnsiUpper(cased);
  EXPECT_STREQ(cased, "ABC\xC3\xA9\xD0\xB6Z");
  AnsiLower(cased);
  EXPECT_STREQ(cased, "abc\xC3\xA9\xD0\xB6z");
}

TEST(CodePages, Utf8StepsCutsAndCells) {
  struct Row {
    const char* Text;
    char32_t First;   // NextUtf8 at 0
    size_t FirstEnd;  // where it leaves i
  };
  const Row rows[] = {
      {"a", U'a', 1},
      {"\xC3\xA9", U'\u00E9', 2},
      {"\xE2\x82\xAC", U'\u20AC', 3},
      {"\xF0\x9F\x98\x80", U'\U0001F600', 4},
      {"\x80" "a", BadUtf8, 1},          // a lone continuation byte
      {"\xE2\x82", BadUtf8, 1},          // cut off
      {"\xC0\xAF", BadUtf8, 1},          // overlong '/'
      {"\xED\xA0\x80", BadUtf8, 1},      // a surrogate
      {"\xF4\x90\x80\x80", BadUtf8, 1},  // beyond U+10FFFF
  };
  for (const Row& r : rows) {
    size_t i = 0;
    EXPECT_EQ(NextUtf8(r.Text, i), r.First) << r.Text;
    EXPECT_EQ(i, r.FirstEnd) << r.Text;
  }
  EXPECT_TRUE(IsUtf8("Ελλάδα 日本 \U0001F600"));
  EXPECT_FALSE(IsUtf8("caf\xE9"));
  EXPECT_TRUE(IsUtf8("\xEF\xBF\xBD"));  // U+FFFD itself is a character
  // A cut to fit a byte count ends between characters.
  const std::string text = "a\xD0\x96\xE6\x97\xA5";  // aЖ日
  EXPECT_EQ(Utf8Fit(text, 0), 0u);
  EXPECT_EQ(Utf8Fit(text, 2), 1u);
  EXPECT_EQ(Utf8Fit(text, 3), 3u);
  EXPECT_EQ(Utf8Fit(text, 5), 3u);
  EXPECT_EQ(Utf8Fit(text, 99), 6u);
  EXPECT_EQ(PrevUtf8(text, 6), 3u);
  EXPECT_EQ(PrevUtf8(text, 3), 1u);
  EXPECT_EQ(PrevUtf8(text, 1), 0u);
  // Screen cells: CJK and emoji two, combining marks none.
  EXPECT_EQ(CharCells(U'a'), 1);
  EXPECT_EQ(CharCells(U'\u0416'), 1);
  EXPECT_EQ(CharCells(U'\u2502'), 1);
  EXPECT_EQ(CharCells(U'\u65E5'), 2);
  EXPECT_EQ(CharCells(U'\U0001F600'), 2);
  EXPECT_EQ(CharCells(U'\u0301'), 0);
  EXPECT_EQ(TextCells(text), 4);
  EXPECT_EQ(FitCells(text, 3), 3u);  // 日 does not fit in the one cell left
  EXPECT_EQ(FitCells(text, 4), 6u);
}
