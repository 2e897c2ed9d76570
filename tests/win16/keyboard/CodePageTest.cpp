// The OEM (437) and ANSI (1252) tables, their round trips and the UTF-8 conversions.
#include <gtest/gtest.h>

#include <string>

#include "win16/keyboard.h"

using namespace win16;

TEST(CodePages, KnownCodePoints) {
  EXPECT_EQ(OemToUnicode(0x81), U'\u00FC');  // ü
  EXPECT_EQ(OemToUnicode(0xE1), U'\u00DF');  // ß
  EXPECT_EQ(OemToUnicode(0xC4), U'\u2500');  // ─
  EXPECT_EQ(OemToUnicode(0xFF), U'\u00A0');
  EXPECT_EQ(AnsiToUnicode(0x80), U'\u20AC');  // €
  EXPECT_EQ(AnsiToUnicode(0x9F), U'\u0178');  // Ÿ
  EXPECT_EQ(AnsiToUnicode(0xE9), U'\u00E9');
  for (int b = 0; b < 0x80; ++b) {
    EXPECT_EQ(OemToUnicode(BYTE(b)), char32_t(b));
    EXPECT_EQ(AnsiToUnicode(BYTE(b)), char32_t(b));
  }
}

// Every byte of 437 through Unicode to 1252 and back: where 1252 has the character the trip is
// exact; otherwise the best fit is a different, printable byte.
TEST(CodePages, EveryOemByteThroughAnsiAndBack) {
  int exactCount = 0;
  for (int b = 1; b < 256; ++b) {
    char oem[2] = {char(b), 0};
    char ansi[2];
    char back[2];
    OemToAnsi(oem, ansi);
    AnsiToOem(ansi, back);
    bool exact = false;
    UnicodeToAnsi(OemToUnicode(BYTE(b)), &exact);
    if (exact) {
      ++exactCount;
      EXPECT_EQ(BYTE(back[0]), b) << "byte " << b;
      EXPECT_EQ(AnsiToUnicode(BYTE(ansi[0])), OemToUnicode(BYTE(b))) << "byte " << b;
    } else {
      EXPECT_GE(BYTE(ansi[0]), 0x20) << "byte " << b;
    }
  }
  // 127 ASCII bytes and the 54 letters and signs of the upper half that 1252 has too.
  EXPECT_EQ(exactCount, 127 + 54);
}

TEST(CodePages, BestFitForCharactersWithoutCounterpart) {
  bool exact = true;
  EXPECT_EQ(UnicodeToOem(U'\u00C3', &exact), 'A');  // Ã
  EXPECT_FALSE(exact);
  EXPECT_EQ(UnicodeToOem(U'\u2019'), '\'');
  EXPECT_EQ(UnicodeToAnsi(U'\u2554'), '+');  // ╔
  EXPECT_EQ(UnicodeToAnsi(U'\u2550'), '-');  // ═
  EXPECT_EQ(UnicodeToAnsi(U'\u03C0'), 'p');  // π
  EXPECT_EQ(UnicodeToOem(U'\u4E2D', &exact), '?');
  EXPECT_FALSE(exact);
}

TEST(CodePages, InPlaceConversionAndBuffers) {
  char text[] = "Stra\xE1" "e \x94";  // Straße ö in 437
  OemToAnsi(text, text);
  EXPECT_STREQ(text, "Stra\xDF" "e \xF6");
  AnsiToOem(text, text);
  EXPECT_STREQ(text, "Stra\xE1" "e \x94");
  char buff[3] = {'\x81', '\0', '\x82'};  // counted: the NUL does not stop it
  OemToAnsiBuff(buff, buff, 3);
  EXPECT_EQ(BYTE(buff[0]), 0xFC);
  EXPECT_EQ(buff[1], '\0');
  EXPECT_EQ(BYTE(buff[2]), 0xE9);
}

TEST(CodePages, AnsiCase) {
  char text[] = "abc\xE9\xFF\x9A\xF7" "Z";
  AnsiUpper(text);
  EXPECT_STREQ(text, "ABC\xC9\x9F\x8A\xF7" "Z");
  AnsiLower(text);
  EXPECT_STREQ(text, "abc\xE9\xFF\x9A\xF7" "z");
}

TEST(CodePages, Utf8BothWays) {
  EXPECT_EQ(OemToUtf8("\x9B\xC4\xE3"), "\u00A2\u2500\u03C0");
  EXPECT_EQ(AnsiToUtf8("\x80\xE9"), "\u20AC\u00E9");
  bool exact = false;
  EXPECT_EQ(Utf8ToOem("\u00A2\u2500\u03C0", &exact), "\x9B\xC4\xE3");
  EXPECT_TRUE(exact);
  EXPECT_EQ(Utf8ToAnsi("\u20AC\u00E9", &exact), "\x80\xE9");
  EXPECT_TRUE(exact);
  // Malformed input: a lone continuation byte, a cut sequence, an overlong form.
  EXPECT_EQ(Utf8ToOem("a\x80" "b\xE2\x82", &exact), "a?b??");
  EXPECT_FALSE(exact);
  EXPECT_EQ(Utf8ToOem("\xC0\xAF", &exact), "??");
  EXPECT_FALSE(exact);
  // Every OEM byte survives the trip through UTF-8.
  std::string all;
  for (int b = 1; b < 256; ++b) all += char(b);
  EXPECT_EQ(Utf8ToOem(OemToUtf8(all), &exact), all);
  EXPECT_TRUE(exact);
}
