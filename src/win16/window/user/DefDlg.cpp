// The default dialog procedure (the window procedure of the dialog class, which calls the
// program's dialog procedure first) and the dialog manager's keyboard handling: Tab and
// Shift+Tab, the arrows inside a group, Enter to the default button, Esc to IDCANCEL, and
// mnemonics ('&' in control texts: Alt+letter anywhere, the bare letter where the focus control
// does not take characters). Called by the modal loop and for every message to a dialog.
#include "window/user/UserInternal.h"

namespace win16::user {
namespace {

constexpr UINT WM_CTLCOLOR = 0x0019;
constexpr UINT WM_CHARTOITEM = 0x002F;
constexpr UINT WM_QUERYDRAGICON = 0x0037;
constexpr UINT WM_COMPAREITEM = 0x0039;

char Upper(char c) {
  unsigned char u = BYTE(c);
  if ((u >= 'a' && u <= 'z') || (u >= 0xE0 && u <= 0xFE && u != 0xF7)) return char(u - 32);
  return c;
}

// The control after a static label that takes the focus for the label's mnemonic: the next
// visible, enabled control that is not a static.
HWND ControlAfterLabel(Window* dialog, HWND label) {
  auto& ch = dialog->Children;
  bool after = false;
  for (size_t k = 0; k < ch.size() * 2; k++) {
    HWND h = ch[k % ch.size()];
    if (h == label) {
      if (after) break;
      after = true;
      continue;
    }
    if (!after) continue;
    Window* w = Find(h);
    if (!w || !(w->Style & WS_VISIBLE) || (w->Style & WS_DISABLED)) continue;
    if (SendMessage(h, WM_GETDLGCODE, 0, 0) & DLGC_STATIC) continue;
    return h;
  }
  return 0;
}

// A mnemonic: the first control after the focus (wrapping) whose text marks the letter with '&'.
// A label moves the focus to the control after it; a button is focused and clicked.
bool Mnemonic(HWND dialog, char letter) {
  Window* d = Find(dialog);
  if (!d || d->Children.empty()) return false;
  auto& ch = d->Children;
  size_t n = ch.size(), start = 0;
  for (size_t i = 0; i < n; i++)
    if (IsDescendant(ch[i], GetFocus())) start = i + 1;
  for (size_t k = 0; k < n; k++) {
    HWND h = ch[(start + k) % n];
    Window* w = Find(h);
    if (!w || !(w->Style & WS_VISIBLE) || (w->Style & WS_DISABLED)) continue;
    UINT code = UINT(SendMessage(h, WM_GETDLGCODE, 0, 0));
    bool isStatic = (code & DLGC_STATIC) != 0;
    if (isStatic && ((w->Style & SS_NOPREFIX) || (w->Style & 0x0F) > SS_RIGHT)) continue;
    if (!isStatic && !(code & DLGC_BUTTON)) continue;
    char m;
    StripPrefix(w->Text, &m);
    if (!m || Upper(m) != Upper(letter)) continue;
    if (isStatic) {
      if (HWND next = ControlAfterLabel(d, h)) DialogSetFocus(dialog, next);
    } else {
      DialogSetFocus(dialog, h);
      ClickButton(h);
    }
    return true;
  }
  return false;
}

// Enter: the focused push button if it is the default one, else the dialog's default id, else
// IDOK (the platform's order).
void PressDefault(HWND dialog) {
  HWND focus = GetFocus();
  if (IsDescendant(dialog, focus) && focus != dialog &&
      (SendMessage(focus, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON)) {
    SendMessage(dialog, WM_COMMAND, WPARAM(GetDlgCtrlID(focus)), MAKELPARAM(focus, BN_CLICKED));
    return;
  }
  DWORD def = DWORD(SendMessage(dialog, DM_GETDEFID, 0, 0));
  if (HIWORD(def) == DC_HASDEFID) {
    HWND button = GetDlgItem(dialog, LOWORD(def));
    if (!button || IsWindowEnabled(button))
      SendMessage(dialog, WM_COMMAND, LOWORD(def), MAKELPARAM(button, BN_CLICKED));
    return;
  }
  SendMessage(dialog, WM_COMMAND, IDOK, MAKELPARAM(GetDlgItem(dialog, IDOK), BN_CLICKED));
}

// Activation gives the focus back to the control that had it, else to the first tab stop.
void RestoreFocus(HWND dialog) {
  Window* d = Find(dialog);
  if (!d || !d->Dialog) return;
  HWND saved = d->Dialog->SavedFocus;
  Window* s = Find(saved);
  if (s && saved != dialog && IsDescendant(dialog, saved) && IsVisibleOnScreen(s) &&
      IsEnabledTree(s)) {
    SetFocus(saved);
    return;
  }
  if (HWND first = NextTabItem(dialog, 0, false)) DialogSetFocus(dialog, first);
}

}  // namespace

bool IsDialogMessageInternal(HWND dialog, MSG* msg) {
  if (!msg->hwnd || !IsDescendant(dialog, msg->hwnd)) return false;
  switch (msg->message) {
    case WM_KEYDOWN: {
      UINT code = UINT(SendMessage(msg->hwnd, WM_GETDLGCODE, 0, 0));
      if (code & DLGC_WANTALLKEYS) return false;
      switch (msg->wParam) {
        case VK_TAB: {
          if (code & DLGC_WANTTAB) return false;
          HWND focus = IsDescendant(dialog, GetFocus()) ? GetFocus() : 0;
          while (focus && GetParent(focus) != dialog) focus = GetParent(focus);
          HWND next = NextTabItem(dialog, focus, KeyDown(VK_SHIFT));
          if (next) DialogSetFocus(dialog, next);
          return true;
        }
        case VK_LEFT:
        case VK_UP:
        case VK_RIGHT:
        case VK_DOWN: {
          if (code & DLGC_WANTARROWS) return false;
          HWND focus = GetFocus();
          if (!focus || GetParent(focus) != dialog) return true;
          HWND next = NextGroupItem(dialog, focus, msg->wParam == VK_LEFT || msg->wParam == VK_UP);
          if (next && next != focus) DialogSetFocus(dialog, next);
          return true;
        }
        case VK_ESCAPE:
          SendMessage(dialog, WM_COMMAND, IDCANCEL,
                      MAKELPARAM(GetDlgItem(dialog, IDCANCEL), BN_CLICKED));
          return true;
        case VK_RETURN:
          PressDefault(dialog);
          return true;
        case VK_F1:
          SendMessage(dialog, WM_HELP, 0, 0);
          return true;
        default:
          return false;
      }
    }
    case WM_CHAR: {
      UINT code = UINT(SendMessage(msg->hwnd, WM_GETDLGCODE, 0, 0));
      if (code & (DLGC_WANTCHARS | DLGC_WANTALLKEYS)) return false;
      if (msg->wParam == '\t' && (code & DLGC_WANTTAB)) return false;
      // Mnemonics are ASCII letters: a character of another script is never taken for one.
      return msg->wParam < 0x80 && Mnemonic(dialog, char(msg->wParam));
    }
    case WM_SYSCHAR:
      return msg->wParam < 0x80 && Mnemonic(dialog, char(msg->wParam));
    default:
      return false;
  }
}

LRESULT DialogWndProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* w = Find(dialog);
  if (!w) return 0;
  if (w->Dialog && w->Dialog->Proc) {
    BOOL handled = w->Dialog->Proc(dialog, message, wParam, lParam);
    if (!(w = Find(dialog))) return handled;
    if (handled) {
      switch (message) {
        case WM_INITDIALOG:
        case WM_CTLCOLOR:
        case WM_COMPAREITEM:
        case WM_VKEYTOITEM:
        case WM_CHARTOITEM:
        case WM_QUERYDRAGICON:
          return handled;
        default:
          return GetWindowLong(dialog, 0);  // DWL_MSGRESULT
      }
    }
  }
  DialogInfo* d = w->Dialog.get();
  switch (message) {
    case WM_ERASEBKGND: {
      RECT r;
      GetClientRect(dialog, &r);
      FillRect(HDC(wParam), &r, HBRUSH(COLOR_BTNFACE + 1));
      return 1;
    }
    case WM_ACTIVATE:
      if (!d) break;
      if (wParam) {
        RestoreFocus(dialog);
      } else if (IsDescendant(dialog, GetFocus()) && GetFocus() != dialog) {
        d->SavedFocus = GetFocus();
      }
      return 0;
    case WM_SETFOCUS:
      RestoreFocus(dialog);
      return 0;
    case WM_CLOSE:
      PostMessage(dialog, WM_COMMAND, IDCANCEL, MAKELPARAM(GetDlgItem(dialog, IDCANCEL), 0));
      return 0;
    case DM_SETDEFID:
      if (d) d->DefId = wParam;
      return TRUE;
    case DM_GETDEFID: {
      if (!d) return 0;
      if (d->DefId) return LRESULT(MAKELONG(d->DefId, DC_HASDEFID));
      for (HWND h : w->Children)
        if (SendMessage(h, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON)
          return LRESULT(MAKELONG(WORD(GetDlgCtrlID(h)), DC_HASDEFID));
      return 0;
    }
    case WM_GETFONT:
      return d ? d->Font : 0;
    case WM_NCDESTROY:
      if (d && d->Font) {
        DeleteObject(d->Font);
        d->Font = 0;
      }
      return 0;
    case WM_INITDIALOG:
    case WM_COMMAND:
      return 0;
    default:
      break;
  }
  return DefWindowProc(dialog, message, wParam, lParam);
}

}  // namespace win16::user
