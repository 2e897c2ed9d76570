// The single-line EDIT control: the text (kept as the window text), the caret and selection,
// typing, Backspace, Delete, Home, End and the arrows (Shift extends the selection), mouse
// placement of the caret, ES_AUTOHSCROLL scrolling, ES_PASSWORD shown as '*', EM_LIMITTEXT,
// EM_SETSEL, EM_GETSEL and EN_CHANGE to the parent. Owns the per-field state, and the storage
// rules of an ES_PASSWORD field's text: never freed or left behind without being wiped. The text
// is UTF-8: positions are byte offsets that always lie between characters, the caret and the
// erasing keys move by whole characters, and the field is laid out in screen cells.
#include <algorithm>
#include <cstring>

#include "posix/System.h"
#include "window/user/UserInternal.h"
#include "win16/keyboard.h"

namespace win16::user {
namespace {

constexpr size_t DefaultLimit = 30000;  // the platform's default for a single-line field
constexpr size_t SecretReserve = 64;    // a password field's first buffer; grown by doubling

struct EditState {
  size_t Caret = 0;
  size_t Anchor = 0;   // the other end of the selection; equal to Caret when none
  size_t Scroll = 0;   // first character shown
  size_t Limit = DefaultLimit;  // in bytes
  bool Focus = false;
  char16_t HighSurrogate = 0;   // the first half of a character typed in two WM_CHARs
};

std::map<HWND, EditState>& States() {
  static std::map<HWND, EditState> states;
  return states;
}

int Width(HWND window) {
  RECT c;
  GetClientRect(window, &c);
  return std::max(c.right, 1);
}

// ---- A password field's text ----------------------------------------------------------------
// The text is the window text (w->Text). In an ES_PASSWORD field it never moves to a new buffer
// by itself: room is made ahead of every insertion by allocate-copy-wipe, characters that an
// erase moves down are cleared at their old places, and the whole buffer is wiped when the text
// is replaced (WM_SETTEXT) and when the field goes (WM_NCDESTROY).

bool IsSecret(const Window* w) { return (w->Style & ES_PASSWORD) != 0; }

// Zeros the bytes [from, to) of text's buffer (to at most its capacity) through a volatile
// pointer, so that the stores are not dropped as dead when the buffer is freed right after.
// The text keeps its first min(size, from) characters; the buffer stays where it is.
void WipeRange(std::string& text, size_t from, size_t to) {
  size_t size = text.size();
  if (to > size) text.resize(to);  // within the capacity: no new buffer
  volatile char* p = text.data();
  for (size_t i = from; i < to; i++) p[i] = 0;
  text.resize(std::min(size, from));
}

// Wipes every byte of the buffer, up to its capacity, and leaves the text empty (same buffer).
void WipeText(std::string& text) { WipeRange(text, 0, text.capacity()); }

// Makes room for needed characters without leaving a copy behind: the text goes to a larger
// buffer and the old one is wiped before it is freed.
void ReserveSecret(std::string& text, size_t needed) {
  if (text.capacity() >= needed) return;
  std::string larger;
  larger.reserve(std::max({needed, text.capacity() * 2, SecretReserve}));
  larger.append(text);
  WipeText(text);
  text.swap(larger);  // larger now holds the old, wiped buffer and frees it
  ExcludeFromCoreDumps(text.data(), text.capacity() + 1);
}

// Erases count characters at at; in a password field the places the tail moved from are wiped.
void EraseText(Window* w, size_t at, size_t count) {
  size_t size = w->Text.size();
  w->Text.erase(at, count);
  if (IsSecret(w)) WipeRange(w->Text, w->Text.size(), size);
}

// WM_SETTEXT of a password field: the old text is wiped and the new one copied into the same
// buffer (or into a larger one made without a copy left behind).
void ReplaceSecret(Window* w, const char* text) {
  size_t n = text ? std::strlen(text) : 0;
  WipeText(w->Text);
  ReserveSecret(w->Text, n);
  w->Text.append(text ? text : "", n);
}

size_t NextChar(const std::string& text, size_t at) {
  if (at >= text.size()) return text.size();
  NextUtf8(text, at);
  return at;
}

// The cells the field shows from byte from to byte to: a '*' for each character of a password.
int CellsBetween(const Window* w, size_t from, size_t to) {
  if (!IsSecret(w)) return TextCells(std::string_view(w->Text).substr(from, to - from));
  int count = 0;
  for (size_t i = from; i < to; i = NextChar(w->Text, i)) ++count;
  return count;
}

void KeepCaretVisible(HWND window, EditState& s) {
  const Window* w = Find(window);
  int width = Width(window);
  if (s.Caret < s.Scroll) s.Scroll = s.Caret;
  while (s.Scroll < s.Caret && CellsBetween(w, s.Scroll, s.Caret) >= width) s.Scroll = NextChar(w->Text, s.Scroll);
}

void Changed(HWND window) {
  Window* w = Find(window);
  if (!w) return;
  InvalidateRect(window, nullptr, FALSE);
  if (w->Parent) SendMessage(w->Parent, WM_COMMAND, w->Id, MAKELPARAM(window, EN_CHANGE));
}

bool DeleteSelection(Window* w, EditState& s) {
  if (s.Caret == s.Anchor) return false;
  size_t a = std::min(s.Caret, s.Anchor), b = std::max(s.Caret, s.Anchor);
  EraseText(w, a, b - a);
  s.Caret = s.Anchor = a;
  return true;
}

// Typing replaces the selection; a character past the limit (in bytes), or past the visible
// width of a field without ES_AUTOHSCROLL, is refused with a beep.
void Insert(HWND window, char32_t ch) {
  Window* w = Find(window);
  EditState& s = States()[window];
  std::string bytes;
  AppendUtf8(bytes, ch);
  size_t a = std::min(s.Caret, s.Anchor), b = std::max(s.Caret, s.Anchor);
  size_t after = w->Text.size() - (b - a) + bytes.size();
  bool scrolls = (w->Style & ES_AUTOHSCROLL) != 0;
  int cells = CellsBetween(w, 0, w->Text.size()) - CellsBetween(w, a, b) + (IsSecret(w) ? 1 : CharCells(ch));
  if (after > s.Limit || (!scrolls && cells >= Width(window))) {
    MessageBeep(0);
    return;
  }
  DeleteSelection(w, s);
  if (IsSecret(w)) ReserveSecret(w->Text, w->Text.size() + bytes.size());
  w->Text.insert(s.Caret, bytes);
  s.Caret += bytes.size();
  s.Anchor = s.Caret;
  KeepCaretVisible(window, s);
  Changed(window);
}

// One UTF-16 unit of WM_CHAR: a character, or half of one beyond 16 bits. Control characters
// (C0 and C1) and a surrogate without its other half type nothing.
void TypeUnit(HWND window, char16_t unit) {
  EditState& s = States()[window];
  if (unit >= 0xD800 && unit < 0xDC00) {
    s.HighSurrogate = unit;
    return;
  }
  char32_t ch = unit;
  if (unit >= 0xDC00 && unit < 0xE000) {
    if (s.HighSurrogate == 0) return;
    ch = 0x10000 + ((char32_t(s.HighSurrogate) - 0xD800) << 10) + (unit - 0xDC00);
  }
  s.HighSurrogate = 0;
  if (IsControlChar(ch)) return;
  Insert(window, ch);
}

void MoveCaret(HWND window, size_t to, bool extend) {
  EditState& s = States()[window];
  s.Caret = to;
  if (!extend) s.Anchor = to;
  KeepCaretVisible(window, s);
  InvalidateRect(window, nullptr, FALSE);
}

void HandleKeyDown(HWND window, WPARAM vk) {
  Window* w = Find(window);
  EditState& s = States()[window];
  bool shift = user::KeyDown(VK_SHIFT);
  size_t n = w->Text.size();
  switch (vk) {
    case VK_LEFT:
      if (!shift && s.Caret != s.Anchor)
        MoveCaret(window, std::min(s.Caret, s.Anchor), false);
      else
        MoveCaret(window, PrevUtf8(w->Text, s.Caret), shift);
      break;
    case VK_RIGHT:
      if (!shift && s.Caret != s.Anchor)
        MoveCaret(window, std::max(s.Caret, s.Anchor), false);
      else
        MoveCaret(window, NextChar(w->Text, s.Caret), shift);
      break;
    case VK_HOME: MoveCaret(window, 0, shift); break;
    case VK_END: MoveCaret(window, n, shift); break;
    case VK_DELETE:
      if (!DeleteSelection(w, s)) {
        if (s.Caret >= n) return;
        EraseText(w, s.Caret, NextChar(w->Text, s.Caret) - s.Caret);
      }
      KeepCaretVisible(window, s);
      Changed(window);
      break;
    default: break;
  }
}

void Backspace(HWND window) {
  Window* w = Find(window);
  EditState& s = States()[window];
  if (!DeleteSelection(w, s)) {
    if (s.Caret == 0) return;
    const size_t start = PrevUtf8(w->Text, s.Caret);
    EraseText(w, start, s.Caret - start);
    s.Caret = start;
    s.Anchor = s.Caret;
  }
  KeepCaretVisible(window, s);
  Changed(window);
}

void PaintEdit(HWND window) {
  Window* w = Find(window);
  EditState& s = States()[window];
  PAINTSTRUCT ps;
  BeginPaint(window, &ps);
  RECT c;
  GetClientRect(window, &c);
  bool disabled = (w->Style & WS_DISABLED) != 0;
  COLORREF bg = GetSysColor(disabled ? COLOR_BTNFACE : COLOR_WINDOW);
  COLORREF fg = GetSysColor(disabled ? COLOR_GRAYTEXT : COLOR_WINDOWTEXT);
  BYTE attr = disabled ? driver::CellDim : 0;
  FillCells(window, c, ' ', fg, bg, attr);
  int row = (c.bottom - 1) / 2;
  size_t a = std::min(s.Caret, s.Anchor), b = std::max(s.Caret, s.Anchor);
  bool password = (w->Style & ES_PASSWORD) != 0;
  int x = 0;
  for (size_t i = s.Scroll; i < w->Text.size() && x < c.right;) {
    const size_t next = NextChar(w->Text, i);
    bool selected = s.Focus && i >= a && i < b;
    std::string ch = password ? std::string(1, '*') : w->Text.substr(i, next - i);
    DrawCells(window, x, row, ch, selected ? GetSysColor(COLOR_HIGHLIGHTTEXT) : fg,
              selected ? GetSysColor(COLOR_HIGHLIGHT) : bg, attr);
    x += CellsBetween(w, i, next);
    i = next;
  }
  if (s.Focus) ShowCaretAt(window, CellsBetween(w, s.Scroll, s.Caret), row);
  EndPaint(window, &ps);
}

}  // namespace

LRESULT EditWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* w = Find(window);
  if (!w) return 0;
  switch (message) {
    case WM_CREATE:
      States()[window] = EditState{};
      if (IsSecret(w)) {
        // Typed secrets are about to arrive: no core dump may hold them from now on.
        KeepSecretsOutOfCoreDumps();
        ReserveSecret(w->Text, SecretReserve);
      }
      return 0;
    case WM_NCDESTROY:
      if (IsSecret(w)) WipeText(w->Text);
      States().erase(window);
      return 0;
    case WM_GETDLGCODE:
      return DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
    case WM_SETTEXT: {
      if (IsSecret(w))
        ReplaceSecret(w, static_cast<const char*>(ParamPointer(lParam)));
      else
        DefWindowProc(window, message, wParam, lParam);
      EditState& s = States()[window];
      s.Caret = s.Anchor = s.Scroll = 0;
      Changed(window);
      return TRUE;
    }
    case EM_LIMITTEXT:
      States()[window].Limit = wParam ? wParam : 0xFFFF;
      return 0;
    case EM_SETSEL: {
      // lParam: the start in the low word, the end in the high word; an end past the text
      // (32767, 0xFFFF) means its end.
      EditState& s = States()[window];
      // A position inside a character means the start of that character.
      size_t start = Utf8Fit(w->Text, LOWORD(DWORD(lParam)));
      size_t end = Utf8Fit(w->Text, HIWORD(DWORD(lParam)));
      s.Anchor = start;
      s.Caret = end;
      KeepCaretVisible(window, s);
      InvalidateRect(window, nullptr, FALSE);
      return 0;
    }
    case EM_GETSEL: {
      EditState& s = States()[window];
      return LRESULT(MAKELONG(WORD(std::min(s.Caret, s.Anchor)), WORD(std::max(s.Caret, s.Anchor))));
    }
    case WM_SETFOCUS:
      States()[window].Focus = true;
      InvalidateRect(window, nullptr, FALSE);
      return 0;
    case WM_KILLFOCUS:
      States()[window].Focus = false;
      HideCaret(window);
      InvalidateRect(window, nullptr, FALSE);
      return 0;
    case WM_CHAR:
      if (wParam == 8)
        Backspace(window);
      else
        TypeUnit(window, char16_t(wParam));
      return 0;
    case WM_KEYDOWN:
      HandleKeyDown(window, wParam);
      return 0;
    case WM_LBUTTONDOWN: {
      if (GetFocus() != window) SetFocus(window);
      EditState& s = States()[window];
      int x = std::max<int>(int16_t(LOWORD(DWORD(lParam))), 0);
      size_t at = s.Scroll;
      for (int cells = 0; at < w->Text.size();) {
        const size_t next = NextChar(w->Text, at);
        cells += CellsBetween(w, at, next);
        if (cells > x) break;
        at = next;
      }
      MoveCaret(window, at, false);
      return 0;
    }
    case WM_ENABLE:
      InvalidateRect(window, nullptr, FALSE);
      return 0;
    case WM_PAINT:
      PaintEdit(window);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    default:
      return DefWindowProc(window, message, wParam, lParam);
  }
}

}  // namespace win16::user
