// The STATIC control (SS_LEFT, SS_CENTER, SS_RIGHT with word wrap, SS_NOPREFIX, SS_ICON as a
// small glyph); the text helpers it shares with the other controls ('&' prefixes, word wrapping)
// are in common/LabelText.cpp. Also the plain placeholder procedure of the predefined classes the layer does not implement in full
// (LISTBOX, SCROLLBAR, COMBOBOX): they paint their background and text and take no input.
#include <algorithm>
#include <cstdlib>

#include "window/user/UserInternal.h"

namespace win16::user {

namespace {

struct IconGlyph {
  WORD Id;
  const char* Glyph;
  COLORREF Fg;
  COLORREF Bg;
};
// The message box icons as three cells each.
const IconGlyph Icons[] = {
    {IDI_HAND, "(X)", RGB(255, 255, 255), RGB(255, 0, 0)},
    {IDI_QUESTION, "(?)", RGB(255, 255, 255), RGB(0, 0, 255)},
    {IDI_EXCLAMATION, "(!)", RGB(0, 0, 0), RGB(255, 255, 0)},
    {IDI_ASTERISK, "(i)", RGB(255, 255, 255), RGB(0, 0, 255)},
};
static_assert(std::size(Icons) == 4);

// The icon of an SS_ICON static, named by its template text ("#32514" for an ordinal); the
// window text itself stays empty, as the platform's icon statics show no text.
std::map<HWND, WORD>& IconIds() {
  static std::map<HWND, WORD> ids;
  return ids;
}

void PaintStatic(HWND window) {
  Window* w = Find(window);
  PAINTSTRUCT ps;
  BeginPaint(window, &ps);
  RECT c;
  GetClientRect(window, &c);
  int width = c.right, height = c.bottom;
  COLORREF bg = GetSysColor(COLOR_BTNFACE);
  bool disabled = (w->Style & WS_DISABLED) != 0;
  COLORREF fg = GetSysColor(disabled ? COLOR_GRAYTEXT : COLOR_WINDOWTEXT);
  BYTE attr = disabled ? driver::CellDim : 0;
  FillCells(window, c, ' ', fg, bg, attr);
  DWORD type = w->Style & 0x0F;
  if (type == SS_ICON) {
    WORD id = IconIds()[window];
    for (const IconGlyph& g : Icons)
      if (g.Id == id) DrawCells(window, 0, 0, g.Glyph, g.Fg, g.Bg);
  } else if (type <= SS_RIGHT || type == 0x0B || type == 0x0C) {
    size_t at = std::string::npos;
    std::string text = (w->Style & SS_NOPREFIX) ? w->Text : StripPrefix(w->Text, nullptr, &at);
    bool wrap = type <= SS_RIGHT;
    std::vector<std::string> lines = wrap ? WrapText(text, width) : WrapText(text, 0x7FFF);
    int mnemonicRow = -1, mnemonicColumn = 0;
    if (!FindInWrap(text, lines, at, &mnemonicRow, &mnemonicColumn)) mnemonicRow = -1;
    // On the cell device a text often needs more rows than its rectangle has; blank lines
    // (paragraph gaps) go first so that the words stay visible.
    for (size_t i = lines.size(); int(lines.size()) > height && i-- > 0;) {
      if (!lines[i].empty()) continue;
      lines.erase(lines.begin() + long(i));
      if (mnemonicRow > int(i)) mnemonicRow--;
    }
    for (int y = 0; y < height && y < int(lines.size()); y++) {
      const std::string& line = lines[size_t(y)];
      int x = 0;
      if (type == SS_CENTER) x = (width - TextCells(line)) / 2;
      if (type == SS_RIGHT) x = width - TextCells(line);
      DrawCells(window, std::max(x, 0), y, line, fg, bg, attr);
      if (y == mnemonicRow) MarkCell(window, std::max(x, 0) + mnemonicColumn, y, driver::CellMnemonic);
    }
  }
  EndPaint(window, &ps);
}

}  // namespace

LRESULT StaticWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE: {
      Window* w = Find(window);
      if ((w->Style & 0x0F) == SS_ICON) {
        IconIds()[window] = w->Text.size() > 1 && w->Text[0] == '#' ? WORD(std::atoi(w->Text.c_str() + 1)) : 0;
        w->Text.clear();
      }
      return 0;
    }
    case WM_NCDESTROY:
      IconIds().erase(window);
      return 0;
    case WM_PAINT:
      PaintStatic(window);
      return 0;
    case WM_SETTEXT:
      DefWindowProc(window, message, wParam, lParam);
      InvalidateRect(window, nullptr, TRUE);
      return TRUE;
    case WM_ENABLE:
      InvalidateRect(window, nullptr, TRUE);
      return 0;
    case WM_GETDLGCODE:
      return DLGC_STATIC;
    case WM_NCHITTEST:
      return HTTRANSPARENT;
    case WM_ERASEBKGND:
      return 1;  // the paint covers the whole client area
    default:
      return DefWindowProc(window, message, wParam, lParam);
  }
}

LRESULT PlainControlWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PAINT) {
    Window* w = Find(window);
    PAINTSTRUCT ps;
    BeginPaint(window, &ps);
    RECT c;
    GetClientRect(window, &c);
    COLORREF bg = GetSysColor(COLOR_WINDOW), fg = GetSysColor(COLOR_WINDOWTEXT);
    FillCells(window, c, ' ', fg, bg);
    DrawCells(window, 0, 0, w->Text, fg, bg);
    EndPaint(window, &ps);
    return 0;
  }
  if (message == WM_SETTEXT) {
    DefWindowProc(window, message, wParam, lParam);
    InvalidateRect(window, nullptr, TRUE);
    return TRUE;
  }
  return DefWindowProc(window, message, wParam, lParam);
}

}  // namespace win16::user
