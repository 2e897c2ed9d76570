// The progress meter: its messages and their results, and its paint checked in the screen dump
// (the caption centred on the whole control, the filled part in the highlight colours, the rest
// the other way round); the entry status text and the status line.
#include <string>

#include "UiFixture.h"

namespace sfx::testing {
namespace {

class MeterTest : public UiTest {
 protected:
  // A meter of width cells by one row at (meterX, meterY) in a plain top-level window, without
  // a border so that its client area is exactly those cells.
  HWND MakeMeter(int width) {
    host = MakeTopLevel(0, 0, 70, 6, "host");
    RECT client;
    GetClientRect(host, &client);
    meter = CreateWindow("meter", "", WS_CHILD | WS_VISIBLE, 2, 1, width, 1, host,
                         HMENU(IDC_METER), State.Instance, nullptr);
    UpdateWindow(host);
    return meter;
  }
  // The meter's row of the screen: its characters, then the foreground and background digits.
  struct Row {
    std::string text, fg, bg;
  };
  Row MeterRow() {
    RECT rect;
    GetWindowRect(meter, &rect);
    std::string dump = headless::DumpRect(rect, true);
    // Three blocks: text, "-- foreground", "-- background"; each one line here.
    Row row;
    size_t fgAt = dump.find("-- foreground\n");
    size_t bgAt = dump.find("-- background\n");
    row.text = dump.substr(0, dump.find('\n'));  // trailing blanks are cut in the dump
    row.fg = dump.substr(fgAt + 14, dump.find('\n', fgAt + 14) - fgAt - 14);
    row.bg = dump.substr(bgAt + 14, dump.find('\n', bgAt + 14) - bgAt - 14);
    return row;
  }
  static std::string Repeat(char c, int n) { return std::string(size_t(n), c); }

  HWND host = 0;
  HWND meter = 0;
};

TEST_F(MeterTest, NewMeterHoldsRangeHundredAndPositionFifty) {
  MakeMeter(30);
  EXPECT_EQ(SendMessage(meter, MTM_GETRANGE, 0, 0), 100);
  EXPECT_EQ(SendMessage(meter, MTM_GETPOS, 0, 0), 50);
  EXPECT_EQ(SendMessage(meter, WM_GETDLGCODE, 0, 0), LRESULT(DLGC_STATIC));
  EXPECT_EQ(SendMessage(meter, MTM_SETRANGE, 250, 0), 0);
  EXPECT_EQ(SendMessage(meter, MTM_SETPOS, 0xFFFF, 0), 0);
  EXPECT_EQ(SendMessage(meter, MTM_GETRANGE, 0, 0), 250);
  EXPECT_EQ(SendMessage(meter, MTM_GETPOS, 0, 0), 0xFFFF);  // 16-bit, high word 0
}

// Positions 0, 50 and 100 of 100 on a 30-cell meter, and the two guarded cases: a position
// above the range (a full bar) and a range of 0 (an empty bar, no division).
TEST_F(MeterTest, PaintsCentredCaptionSplitAtTheFilledWidth) {
  lstrcpy(State.DisplayPath, "SUB\\DIR\\FILE.TXT");
  MakeMeter(30);
  const std::string caption = "Unzipping FILE.TXT";  // 18 characters, centred: starts at 6
  const std::string line = Repeat(' ', 6) + caption;
  const char hi = headless::ColourDigit(GetSysColor(COLOR_HIGHLIGHT));
  const char hiText = headless::ColourDigit(GetSysColor(COLOR_HIGHLIGHTTEXT));
  ASSERT_NE(hi, hiText);

  struct Case {
    WORD range, position;
    int filled;  // cells in the highlight colour
  };
  const Case cases[] = {{100, 0, 0}, {100, 50, 15}, {100, 100, 30}, {100, 101, 30}, {0, 40, 0},
                        {3, 1, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "range " << c.range << " position " << c.position);
    SendMessage(meter, MTM_SETRANGE, c.range, 0);
    SendMessage(meter, MTM_SETPOS, c.position, 0);  // repaints at once
    Row row = MeterRow();
    EXPECT_EQ(row.text, line);
    EXPECT_EQ(row.bg, Repeat(hi, c.filled) + Repeat(hiText, 30 - c.filled));
    // The letters take the other colour of each part (a blank cell shows its foreground too).
    EXPECT_EQ(row.fg, Repeat(hiText, c.filled) + Repeat(hi, 30 - c.filled));
  }
}

TEST_F(MeterTest, ShownMeterPaintsWithoutBeingToldAnything) {
  MakeMeter(20);
  headless::Dump();  // lets pending paints happen
  Row row = MeterRow();
  const char hi = headless::ColourDigit(GetSysColor(COLOR_HIGHLIGHT));
  const char hiText = headless::ColourDigit(GetSysColor(COLOR_HIGHLIGHTTEXT));
  EXPECT_EQ(row.text, Repeat(' ', 5) + "Unzipping");  // empty DisplayPath: "Unzipping "
  EXPECT_EQ(row.bg, Repeat(hi, 10) + Repeat(hiText, 10));
}

TEST_F(MeterTest, EntryStatusIsCutToItsBuffer) {
  std::string longName(200, 'n');
  lstrcpy(State.DisplayPath, ("DIR/" + longName).c_str());
  char caption[100];
  FormatEntryStatus(caption, sizeof caption);
  EXPECT_EQ(std::string(caption), "Unzipping " + std::string(89, 'n'));
  char status[290];
  FormatEntryStatus(status, sizeof status);
  EXPECT_EQ(std::string(status), "Unzipping " + longName);
}

// The status line shows the entry while the meter is hidden; while it is shown the meter's own
// caption names the entry and the status line is left alone.
TEST_F(MeterTest, StatusLineNamesTheEntryOnlyWhileTheMeterIsHidden) {
  HWND dialog = MakeTopLevel(0, 0, 60, 8, "dialog");
  HWND status = CreateWindow("Static", "", WS_CHILD | WS_VISIBLE | SS_CENTER | SS_NOPREFIX, 0, 5,
                             58, 1, dialog, HMENU(IDC_STATUS_TEXT), State.Instance, nullptr);
  State.MainDialogHandle = dialog;
  lstrcpy(State.DisplayPath, "A\\B.DAT");
  ShowEntryStatus();
  char text[100];
  GetWindowText(status, text, sizeof text);
  EXPECT_STREQ(text, "Unzipping B.DAT");

  State.MeterVisible = 1;
  lstrcpy(State.DisplayPath, "A\\C.DAT");
  ShowEntryStatus();
  GetWindowText(status, text, sizeof text);
  EXPECT_STREQ(text, "Unzipping B.DAT");
}

}  // namespace
}  // namespace sfx::testing
