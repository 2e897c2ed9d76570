// The message boxes' shared rules: the buttons, default and icon of each style, the unattended
// answer and the report both backends write (the Wine test holds the Windows build to the same
// report), and the word wrap of their texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/LabelText.h"
#include "common/MessageBoxes.h"
#include "win16/user.h"

namespace win16 {
namespace {

TEST(MessageBoxes, ReportOfEachStyle) {
  struct Case {
    UINT style;
    const char* head;  // the report's first line
    int answer;
  };
  const Case cases[] = {
      {MB_OK, "MessageBox \"C\" (icon none): <OK>", IDOK},
      {MB_OKCANCEL | MB_ICONSTOP, "MessageBox \"C\" (icon stop): <OK> [Cancel]", 0},
      {0x0002 | 0x0200 | MB_ICONEXCLAMATION,  // MB_ABORTRETRYIGNORE | MB_DEFBUTTON3
       "MessageBox \"C\" (icon exclamation): [Abort] [Retry] <Ignore>", 0},
      {MB_YESNOCANCEL | MB_DEFBUTTON2, "MessageBox \"C\" (icon none): [Yes] <No> [Cancel]", 0},
      {MB_YESNO | MB_ICONQUESTION, "MessageBox \"C\" (icon question): <Yes> [No]", 0},
      {0x0005 | 0x0200 | MB_ICONINFORMATION,  // MB_RETRYCANCEL, a third button it lacks
       "MessageBox \"C\" (icon information): <Retry> [Cancel]", 0},
      // A type the layer does not know shows OK, but answers as a question.
      {0x0006, "MessageBox \"C\" (icon none): <OK>", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.head);
    EXPECT_EQ(UnattendedAnswer(c.style), c.answer);
    EXPECT_EQ(UnattendedReport("C", "t", c.style, c.answer),
              std::string(c.head) + "\n  t\n  -> " + std::to_string(c.answer) + " (unattended)\n");
  }
}

// The text is split at line feeds only (a carriage return before one dropped, a lone one
// shown); control characters of caption and text are shown as ^X; an empty text is one empty
// line.
TEST(MessageBoxes, ReportLinesAndControlCharacters) {
  EXPECT_EQ(UnattendedReport("a\x1b[1mb", "one\r\ntwo\rthree\n\nend\x07", MB_OK, IDOK),
            "MessageBox \"a^[[1mb\" (icon none): <OK>\n  one\n  two^Mthree\n  \n  end^G\n"
            "  -> 1 (unattended)\n");
  EXPECT_EQ(UnattendedReport("", "", MB_OK, IDOK), "MessageBox \"\" (icon none): <OK>\n  \n  -> 1 (unattended)\n");
}

// Widths count cells: a word longer than the line is cut between characters, a wide character
// takes two cells, and one wider than the whole line stands on a line of its own.
TEST(LabelText, WrapCutsLongWordsBetweenCharacters) {
  struct Case {
    const char* text;
    int width;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"one two three", 7, {"one two", "three"}},
      {"abcdefgh", 3, {"abc", "def", "gh"}},
      {"\u0416\u0416\u0416\u0416 x", 3, {"\u0416\u0416\u0416", "\u0416 x"}},
      {"ab\u65e5c", 3, {"ab", "\u65e5c"}},
      {"\u65e5\u672c", 1, {"\u65e5", "\u672c", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(user::WrapText(c.text, c.width), c.lines);
  }
}

}  // namespace
}  // namespace win16
