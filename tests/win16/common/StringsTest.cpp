// The string helpers and the wsprintf formatter with the fields the stub uses.
#include <gtest/gtest.h>

#include <cstring>

#include "win16/kernel.h"

using namespace win16;

TEST(Strings, CopyConcatenateLengthCompare) {
  char buffer[32];
  EXPECT_EQ(lstrcpy(buffer, "C:\\TEMP"), buffer);
  lstrcat(buffer, "\\A.TXT");
  EXPECT_STREQ(buffer, "C:\\TEMP\\A.TXT");
  EXPECT_EQ(lstrlen(buffer), 13);
  EXPECT_EQ(lstrlen(nullptr), 0);
  EXPECT_EQ(lstrcmpi("Setup.EXE", "SETUP.exe"), 0);
  EXPECT_EQ(lstrcmpi("\xC3\x89t\xD0\x96", "\xC3\x89T\xD0\x96"), 0);  // ASCII letters fold
  EXPECT_NE(lstrcmpi("\xC3\x89", "\xC3\xA9"), 0);  // É and é: the bytes of other letters stay
  EXPECT_LT(lstrcmpi("abc", "ABD"), 0);
  EXPECT_GT(lstrcmpi("abc", "AB"), 0);
}

struct FormatCase {
  const char* Format;
  long Value;  // passed as the field's argument type
  char Kind;   // 'i' int, 'l' 32-bit, 's' text (Value ignored), 'c' char
  const char* Expected;
};

TEST(Strings, WsprintfFields) {
  static const FormatCase Cases[] = {
      {"%d file(s) unzipped successfully", 12, 'i', "12 file(s) unzipped successfully"},
      {"[%d]", -5, 'i', "[-5]"},
      {"[%u]", 65535, 'i', "[65535]"},
      {"[%x]", 0xBEEF, 'i', "[beef]"},
      {"[%X]", 0xBEEF, 'i', "[BEEF]"},
      {"[%5d]", 42, 'i', "[   42]"},
      {"[%-5d]", 42, 'i', "[42   ]"},
      {"[%05d]", -42, 'i', "[-0042]"},
      {"[%ld]", -2000000000L, 'l', "[-2000000000]"},
      {"[%lu]", 4000000000L, 'l', "[4000000000]"},
      {"[%lx]", 0xCBF43926L, 'l', "[cbf43926]"},
      {"[%08lx]", 0x2D02EFL, 'l', "[002d02ef]"},
      {"[%#x]", 255, 'i', "[0xff]"},
      {"[%c]", 'Z', 'c', "[Z]"},
      {"100%%", 0, 'i', "100%"},
  };
  for (const FormatCase& c : Cases) {
    char out[64];
    int n = c.Kind == 'l' ? wsprintf(out, c.Format, LONG(DWORD(c.Value))) : wsprintf(out, c.Format, int(c.Value));
    EXPECT_STREQ(out, c.Expected) << c.Format;
    EXPECT_EQ(n, int(std::strlen(c.Expected))) << c.Format;
  }
}

TEST(Strings, WsprintfTexts) {
  char out[64];
  wsprintf(out, "Error reading %s.", "C:\\SETUP.EXE");
  EXPECT_STREQ(out, "Error reading C:\\SETUP.EXE.");
  wsprintf(out, "[%-6s|%6s|%.2s]", "ab", "cd", "efgh");
  EXPECT_STREQ(out, "[ab    |    cd|ef]");
}

TEST(Strings, BoundedFormsNeverWritePastTheirBuffer) {
  char out[8];
  std::memset(out, '#', sizeof out);
  EXPECT_EQ(wsnprintf(out, 5, "%s-%d", "abcdef", 12), 4);
  EXPECT_STREQ(out, "abcd");
  EXPECT_EQ(out[5], '#');
  EXPECT_EQ(wsnprintf(out, 1, "%s", "x"), 0);
  EXPECT_STREQ(out, "");

  // The plain form stops at the platform's 1024 bytes.
  static char big[2000];
  static char huge[1500];
  std::memset(huge, 'x', sizeof huge - 1);
  std::memset(big, '#', sizeof big);
  EXPECT_EQ(wsprintf(big, "%s", huge), 1023);
  EXPECT_EQ(big[1023], '\0');
  EXPECT_EQ(big[1024], '#');
}
