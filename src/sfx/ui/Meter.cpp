// The progress meter, window class "Meter": a bar that fills from the left with one centred
// caption whose letters change colour where the filled part ends. Range and position live in
// the window's 4 extra bytes (word 0 the range, word 2 the position). Also the entry status
// text ("Unzipping " and the entry's base name) and its place in the main dialog's status line.
// Start-up registers the class; the main dialog and the output stream drive the control.
#include "SfxState.h"
#include "SfxShared.h"
#include "image/Image.h"
#include "ui/Ui.h"

namespace sfx {

namespace {

LRESULT MeterWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

constexpr int RangeOffset = 0;     // window word: the value that stands for a full bar
constexpr int PositionOffset = 2;  // window word: 0 to the range
constexpr UINT CaptionSize = 100;  // the meter's caption holds 99 characters and a NUL
constexpr UINT StatusSize = 290;   // the status line's copy of the same text
constexpr int CaptionPoints = 6;

// The caption font, 6-point "Helv" at the display's vertical resolution; 0 when it cannot be
// made. The height is negative: a character height, not a cell height.
HFONT CreateCaptionFont() {
  HDC display = CreateDC(DisplayDeviceText, nullptr, nullptr, nullptr);
  int pixelsPerInch = GetDeviceCaps(display, LOGPIXELSY);
  DeleteDC(display);
  LOGFONT font{};
  font.lfHeight = pixelsPerInch * CaptionPoints / -72;  // rounds toward zero: -8 at 96
  lstrcpy(font.lfFaceName, MeterFontFace);
  return CreateFontIndirect(&font);
}

// The text colour becomes the background colour and the other way round.
void SwapColours(HDC dc) {
  COLORREF background = GetBkColor(dc);
  COLORREF text = SetTextColor(dc, background);
  SetBkColor(dc, text);
}

int FloorDiv(int value, int divisor) {
  int quotient = value / divisor;
  return (value % divisor != 0 && value < 0) ? quotient - 1 : quotient;
}

// The caption is drawn twice at one reference point, each time clipped to (and filling) one of
// the two rectangles that together cover the client area: no erase is needed and a letter that
// straddles the edge is drawn in both colour pairs.
void DrawCaptionIn(HDC dc, const RECT& part, int width, int height, const char* caption) {
  DWORD extent = GetTextExtent(dc, MeterProbeText, 1);
  int x = width / 2;
  int y = FloorDiv(height - int(HIWORD(extent)), 4);  // a quarter of the free height, not half
  ExtTextOut(dc, x, y, ETO_OPAQUE | ETO_CLIPPED, &part, caption, UINT(lstrlen(caption)), nullptr);
}

void PaintMeter(HWND window) {
  UINT range = UINT(SendMessage(window, MTM_GETRANGE, 0, 0));
  UINT position = UINT(SendMessage(window, MTM_GETPOS, 0, 0));
  if (range == 0) {  // never divide: an empty bar
    range = 1;
    position = 0;
  }
  char caption[CaptionSize];
  FormatEntryStatus(caption, CaptionSize);

  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  HFONT font = CreateCaptionFont();
  HGDIOBJ kept = font ? SelectObject(dc, font) : 0;

  SetBkColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
  SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHT));
  SetTextAlign(dc, TA_CENTER);
  SwapColours(dc);  // highlight-text letters on the highlight colour for the filled part

  RECT client;
  GetClientRect(window, &client);
  int width = client.right;
  int height = client.bottom;
  // A position above the range paints a full bar; the rest is then empty.
  uint32_t filled = uint32_t(position) * uint32_t(width > 0 ? width : 0) / range;
  if (filled > uint32_t(width > 0 ? width : 0)) filled = uint32_t(width > 0 ? width : 0);
  RECT done{0, 0, int(filled), height};
  DrawCaptionIn(dc, done, width, height, caption);

  SwapColours(dc);  // highlight letters on the highlight-text colour for the rest
  RECT rest{int(filled), 0, width, height};
  DrawCaptionIn(dc, rest, width, height, caption);

  if (font) DeleteObject(SelectObject(dc, kept));
  EndPaint(window, &paint);
}

}  // namespace

void RegisterMeterClass(HINSTANCE instance) {
  WNDCLASS meterClass{};
  meterClass.style = CS_HREDRAW | CS_VREDRAW;
  meterClass.lpfnWndProc = MeterWndProc;
  meterClass.cbClsExtra = 0;
  meterClass.cbWndExtra = 4;
  meterClass.hInstance = instance;
  meterClass.hIcon = 0;
  meterClass.hCursor = LoadCursor(0, IDC_ARROW);
  meterClass.hbrBackground = 0;  // never erased: the paint covers the whole client area
  meterClass.lpszMenuName = nullptr;
  meterClass.lpszClassName = MeterClassName;
  RegisterClass(&meterClass);  // the result is not needed: the template finds the class or not
}

namespace {

// Results that the meter produces itself have a zero high word.
LRESULT MeterWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case MTM_SETRANGE:
    case MTM_SETPOS:
      SetWindowWord(window, message == MTM_SETRANGE ? RangeOffset : PositionOffset, wParam);
      InvalidateRect(window, nullptr, FALSE);
      UpdateWindow(window);
      return 0;
    case MTM_GETRANGE:
      return LRESULT(GetWindowWord(window, RangeOffset));
    case MTM_GETPOS:
      return LRESULT(GetWindowWord(window, PositionOffset));
    case WM_CREATE:
      SendMessage(window, MTM_SETRANGE, 100, 0);
      SendMessage(window, MTM_SETPOS, 50, 0);
      return 0;
    case WM_PAINT:
      PaintMeter(window);
      return 0;
    case WM_GETDLGCODE:
      return LRESULT(DLGC_STATIC);  // the focus never moves to the meter
    default:
      return DefWindowProc(window, message, wParam, lParam);
  }
}

}  // namespace

// MessageUnzipping with the base name of DisplayPath, cut to the buffer (the meter's 99 characters,
// the status line's 289).
void FormatEntryStatus(char* buffer, UINT size) {
  wsnprintf(buffer, size, MessageText(MessageUnzipping), BaseName(State.DisplayPath));
}

// The entry status in the main dialog's status line, unless the meter is on screen and names
// the entry in its own caption.
void ShowEntryStatus() {
  char status[StatusSize];
  FormatEntryStatus(status, StatusSize);
  if (State.MeterVisible) return;
  SetDlgItemText(State.MainDialogHandle, IDC_STATUS_TEXT, status);
  InvalidateRect(GetDlgItem(State.MainDialogHandle, IDC_STATUS_TEXT), nullptr, FALSE);
}

}  // namespace sfx
