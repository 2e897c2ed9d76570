// GDI on the cell device: the device capabilities, text extents of one unit per character,
// colours and alignment, ExtTextOut with opaque and clipped rectangles (the two-call bar with
// swapped colours that a progress meter paints), FillRect with system colour brushes, objects,
// and clipping to the cells a window shows.
#include "UserFixture.h"

namespace win16::testing {
namespace {

int Position = 0;  // of the bar painted by BarProc, out of 100

// Paints a bar with a centred caption as a meter does: one ExtTextOut clipped to the filled
// part in swapped highlight colours, one clipped to the rest.
LRESULT BarProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_PAINT) return DefWindowProc(window, message, wParam, lParam);
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window, &ps);
  SetBkColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
  SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHT));
  SetTextAlign(dc, TA_CENTER);
  auto swap = [dc] {
    COLORREF bk = GetBkColor(dc);
    SetBkColor(dc, SetTextColor(dc, bk));
  };
  swap();
  RECT c;
  GetClientRect(window, &c);
  int filled = Position * c.right / 100;
  int y = (c.bottom - HIWORD(GetTextExtent(dc, "X", 1))) / 4;
  const char* caption = "Unzipping f.txt";
  RECT left{0, 0, filled, c.bottom};
  ExtTextOut(dc, c.right / 2, y, ETO_OPAQUE | ETO_CLIPPED, &left, caption, 15, nullptr);
  swap();
  RECT right{filled, 0, c.right, c.bottom};
  ExtTextOut(dc, c.right / 2, y, ETO_OPAQUE | ETO_CLIPPED, &right, caption, 15, nullptr);
  EndPaint(window, &ps);
  return 0;
}

class GdiTest : public LayerTest {
protected:
  HWND MakeBar() {
    WNDCLASS wc{};
    wc.lpfnWndProc = BarProc;
    wc.lpszClassName = "Bar";
    RegisterClass(&wc);
    return CreateWindow("Bar", "", WS_POPUP | WS_VISIBLE, 10, 2, 20, 2, 0, 0, 0, nullptr);
  }
  void Drain() {
    MSG m;
    while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) DispatchMessage(&m);
  }
};

TEST_F(GdiTest, DeviceTextAndColours) {
  HDC display = CreateDC("DISPLAY", nullptr, nullptr, nullptr);
  ASSERT_NE(display, 0);
  EXPECT_EQ(GetDeviceCaps(display, LOGPIXELSY), 96);
  EXPECT_EQ(GetDeviceCaps(display, LOGPIXELSX), 96);
  EXPECT_EQ(GetTextExtent(display, "Unzipping", 9), MAKELONG(9, 1));
  EXPECT_EQ(GetTextExtent(display, "X", 1), MAKELONG(1, 1));
  EXPECT_EQ(SetBkColor(display, RGB(1, 2, 3)), RGB(255, 255, 255));
  EXPECT_EQ(GetBkColor(display), RGB(1, 2, 3));
  EXPECT_EQ(SetTextColor(display, RGB(4, 5, 6)), RGB(0, 0, 0));
  EXPECT_EQ(GetTextColor(display), RGB(4, 5, 6));
  EXPECT_EQ(SetTextAlign(display, TA_CENTER), TA_LEFT);
  EXPECT_TRUE(DeleteDC(display));
  EXPECT_EQ(CreateDC("PRINTER", nullptr, nullptr, nullptr), 0);
  // The scheme: highlight navy on white text, grey buttons, white windows.
  EXPECT_EQ(GetSysColor(COLOR_HIGHLIGHT), RGB(0, 0, 128));
  EXPECT_EQ(GetSysColor(COLOR_HIGHLIGHTTEXT), RGB(255, 255, 255));
  EXPECT_EQ(GetSysColor(COLOR_BTNFACE), RGB(192, 192, 192));
  EXPECT_EQ(GetSysColor(COLOR_WINDOW), RGB(255, 255, 255));
}

TEST_F(GdiTest, FontsAndObjects) {
  LOGFONT lf{};
  lf.lfHeight = -8;
  lstrcpy(lf.lfFaceName, "Helv");
  HFONT font = CreateFontIndirect(&lf);
  ASSERT_NE(font, 0);
  HWND bar = MakeBar();
  HDC dc = GetDC(bar);
  HGDIOBJ old = SelectObject(dc, font);
  EXPECT_NE(old, 0);
  EXPECT_EQ(SelectObject(dc, old), font);
  EXPECT_TRUE(DeleteObject(font));
  EXPECT_FALSE(DeleteObject(font));
  EXPECT_EQ(CreateFontIndirect(nullptr), 0);
  EXPECT_EQ(ReleaseDC(bar, dc), 1);
}

// Position 0: all in the highlight-text colour with the caption in the highlight colour; 100:
// the reverse; 50: the caption changes colour where the filled part ends, still centred.
TEST_F(GdiTest, TwoClippedHalvesOfABar) {
  HWND bar = MakeBar();
  struct Case {
    int position;
    const char* fg;
    const char* bg;
  };
  const Case cases[] = {
      {0, "11111111111111111111", "FFFFFFFFFFFFFFFFFFFF"},
      {50, "FFFFFFFFFF1111111111", "1111111111FFFFFFFFFF"},
      {100, "FFFFFFFFFFFFFFFFFFFF", "11111111111111111111"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    Position = c.position;
    InvalidateRect(bar, nullptr, FALSE);
    Drain();
    std::string dump = headless::DumpRect(RECT{10, 2, 30, 4}, true);
    EXPECT_NE(dump.find("   Unzipping f.txt\n\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("-- foreground\n" + std::string(c.fg) + "\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("-- background\n" + std::string(c.bg) + "\n"), std::string::npos) << dump;
  }
}

TEST_F(GdiTest, OpaqueClippedAndAligned) {
  HWND bar = MakeBar();
  Drain();
  HDC dc = GetDC(bar);
  SetBkColor(dc, RGB(255, 0, 0));
  SetTextColor(dc, RGB(255, 255, 0));
  RECT r{2, 0, 8, 1};
  // Opaque without clipping: the rectangle is filled, the text runs past it.
  ExtTextOut(dc, 0, 0, ETO_OPAQUE, &r, "0123456789", 10, nullptr);
  // Clipped without opaque: only the cells inside the rectangle are written.
  RECT r2{3, 1, 5, 2};
  ExtTextOut(dc, 0, 1, ETO_CLIPPED, &r2, "abcdefgh", 8, nullptr);
  // Right alignment ends the text at the reference point.
  SetTextAlign(dc, TA_RIGHT);
  TextOut(dc, 20, 1, "end", 3);
  ReleaseDC(bar, dc);
  std::string dump = headless::DumpRect(RECT{10, 2, 30, 4}, true);
  EXPECT_EQ(dump.substr(0, 10), "0123456789");
  EXPECT_NE(dump.find("\n   de            end\n"), std::string::npos) << dump;
  EXPECT_NE(dump.find("-- background\nCCCCCCCCCC"), std::string::npos) << dump;
}

TEST_F(GdiTest, DrawingStaysInTheWindowsOwnCells) {
  HWND bar = MakeBar();
  HWND top = CreateWindow("Bar", "", WS_POPUP | WS_VISIBLE, 15, 2, 5, 1, 0, 0, 0, nullptr);
  Drain();
  HDC dc = GetDC(bar);
  SetBkColor(dc, RGB(255, 0, 0));
  RECT all{0, 0, 20, 2};
  ExtTextOut(dc, 0, 0, ETO_OPAQUE, &all, "xxxxxxxxxxxxxxxxxxxx", 20, nullptr);
  ReleaseDC(bar, dc);
  // The window on top keeps its five cells; the bar does not reach outside itself either.
  std::string dump = headless::DumpRect(RECT{9, 2, 31, 3});
  EXPECT_EQ(dump.substr(0, 22), " xxxxxping xxxxxxxxxx\n");
  RECT filled{0, 0, 5, 1};
  HDC topDc = GetDC(top);
  EXPECT_EQ(FillRect(topDc, &filled, HBRUSH(COLOR_HIGHLIGHT + 1)), 1);
  EXPECT_EQ(FillRect(topDc, &filled, GetSysColorBrush(COLOR_WINDOW)), 1);
  EXPECT_EQ(FillRect(topDc, &filled, 0x7777), 0);
  ReleaseDC(top, topDc);
}

}  // namespace
}  // namespace win16::testing
