// The single-line EDIT control: the text (kept as the window text), the caret and selection,
// typing, Backspace, Delete, Home, End and the arrows (Shift extends the selection), mouse
// placement of the caret, ES_AUTOHSCROLL scrolling, ES_PASSWORD shown as '*', EM_LIMITTEXT,
// EM_SETSEL, EM_GETSEL and EN_CHANGE to the parent. Owns the per-field state, and the storage
// rules of an ES_PASSWORD field's text: never freed or left behind without being wiped.
#include <algorithm>
#include <cstring>

#include "posix/System.h"
#include "window/user/UserInternal.h"

namespace win16::user {
namespace {

constexpr size_t DefaultLimit = 30000;  // the platform's default for a single-line field
constexpr size_t SecretReserve = 64;    // a password field's first buffer; grown by doubling

struct EditState {
  size_t Caret = 0;
  size_t Anchor = 0;   // the other end of the selection; equal to Caret when none
  size_t Scroll = 0;   // first character shown
  size_t Limit = DefaultLimit;
  bool Focus = false;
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

void KeepCaretVisible(HWND window, EditState& s) {
  int width = Width(window);
  if (s.Caret < s.Scroll) s.Scroll = s.Caret;
  if (s.Caret >= s.Scroll + size_t(width)) s.Scroll = s.Caret - size_t(width) + 1;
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

// Typing replaces the selection; a character past the limit, or past the visible width of a
// field without ES_AUTOHSCROLL, is refused with a beep.
void Insert(HWND window, char ch) {
  Window* w = Find(window);
  EditState& s = States()[window];
  size_t selected = std::max(s.Caret, s.Anchor) - std::min(s.Caret, s.Anchor);
  size_t after = w->Text.size() - selected + 1;
  bool scrolls = (w->Style & ES_AUTOHSCROLL) != 0;
  if (after > s.Limit || (!scrolls && after >= size_t(Width(window)))) {
    MessageBeep(0);
    return;
  }
  DeleteSelection(w, s);
  if (IsSecret(w)) ReserveSecret(w->Text, w->Text.size() + 1);
  w->Text.insert(s.Caret, 1, ch);
  s.Caret++;
  s.Anchor = s.Caret;
  KeepCaretVisible(window, s);
  Changed(window);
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
        MoveCaret(window, s.Caret ? s.Caret - 1 : 0, shift);
      break;
    case VK_RIGHT:
      if (!shift && s.Caret != s.Anchor)
        MoveCaret(window, std::max(s.Caret, s.Anchor), false);
      else
        MoveCaret(window, std::min(s.Caret + 1, n), shift);
      break;
    case VK_HOME: MoveCaret(window, 0, shift); break;
    case VK_END: MoveCaret(window, n, shift); break;
    case VK_DELETE:
      if (!DeleteSelection(w, s)) {
        if (s.Caret >= n) return;
        EraseText(w, s.Caret, 1);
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
    EraseText(w, s.Caret - 1, 1);
    s.Caret--;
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
  for (int x = 0; x < c.right; x++) {
    size_t i = s.Scroll + size_t(x);
    if (i >= w->Text.size()) break;
    bool selected = s.Focus && i >= a && i < b;
    std::string ch(1, password ? '*' : w->Text[i]);
    DrawCells(window, x, row, ch, selected ? GetSysColor(COLOR_HIGHLIGHTTEXT) : fg,
              selected ? GetSysColor(COLOR_HIGHLIGHT) : bg, attr);
  }
  if (s.Focus) ShowCaretAt(window, int(s.Caret - s.Scroll), row);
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
      size_t n = w->Text.size();
      size_t start = std::min<size_t>(LOWORD(DWORD(lParam)), n);
      size_t end = std::min<size_t>(HIWORD(DWORD(lParam)), n);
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
      else if (wParam >= 0x20 && wParam != 0x7F && wParam <= 0xFF)
        Insert(window, char(wParam));
      return 0;
    case WM_KEYDOWN:
      HandleKeyDown(window, wParam);
      return 0;
    case WM_LBUTTONDOWN: {
      if (GetFocus() != window) SetFocus(window);
      EditState& s = States()[window];
      size_t x = size_t(std::max<int>(int16_t(LOWORD(DWORD(lParam))), 0));
      MoveCaret(window, std::min(s.Scroll + x, w->Text.size()), false);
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
