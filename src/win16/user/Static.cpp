// The STATIC control (SS_LEFT, SS_CENTER, SS_RIGHT with word wrap, SS_NOPREFIX, SS_ICON as a
// small glyph) and the text helpers the controls share: '&' prefixes and word wrapping. Also the
// plain placeholder procedure of the predefined classes the layer does not implement in full
// (LISTBOX, SCROLLBAR, COMBOBOX): they paint their background and text and take no input.
#include <algorithm>
#include <cstdlib>

#include "user/UserInternal.h"
#include "win16/keyboard.h"

namespace win16::user {

std::string StripPrefix(const std::string& text, char* mnemonic, size_t* at) {
  std::string out;
  char letter = 0;
  if (at) *at = std::string::npos;
  for (size_t i = 0; i < text.size(); i++) {
    if (text[i] == '&' && i + 1 < text.size()) {
      i++;
      if (text[i] != '&' && !letter) {
        letter = text[i];
        if (at) *at = out.size();
      }
    }
    out += text[i];
  }
  if (mnemonic) *mnemonic = letter;
  return out;
}

bool FindInWrap(const std::string& text, const std::vector<std::string>& lines, size_t at,
                int* row, int* column) {
  // The lines are pieces of the text in order, apart from the blanks and line ends that the
  // wrap used up between them.
  size_t from = 0;
  for (size_t i = 0; i < lines.size() && at != std::string::npos; i++) {
    size_t start = text.find(lines[i], from);
    if (start == std::string::npos || start > at) return false;
    if (at < start + lines[i].size()) {
      *row = int(i);
      *column = TextCells(std::string_view(text).substr(start, at - start));
      return true;
    }
    from = start + lines[i].size();
  }
  return false;
}

std::vector<std::string> WrapText(const std::string& text, int width) {
  std::vector<std::string> lines;
  if (width < 1) width = 1;
  size_t start = 0;
  for (;;) {
    size_t end = text.find('\n', start);
    std::string para = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!para.empty() && para.back() == '\r') para.pop_back();
    // Greedy fill: break at the last blank that fits; a word longer than a line is cut, between
    // characters. Widths count screen cells.
    std::string line;
    size_t i = 0;
    while (i < para.size()) {
      size_t j = para.find(' ', i);
      std::string word = para.substr(i, j == std::string::npos ? std::string::npos : j - i);
      i = j == std::string::npos ? para.size() : j + 1;
      while (TextCells(word) > width) {
        if (!line.empty()) {
          lines.push_back(line);
          line.clear();
        }
        size_t cut = std::max<size_t>(FitCells(word, width), 1);
        while (cut < word.size() && (BYTE(word[cut]) & 0xC0) == 0x80) ++cut;  // a whole character
        lines.push_back(word.substr(0, cut));
        word = word.substr(cut);
      }
      if (line.empty())
        line = word;
      else if (TextCells(line) + 1 + TextCells(word) <= width)
        line += " " + word;
      else {
        lines.push_back(line);
        line = word;
      }
    }
    lines.push_back(line);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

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
