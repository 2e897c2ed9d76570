// The BUTTON control: push buttons, the default push button and the auto checkbox (plain and
// 3-state checkboxes draw the same way and leave the check to the program). Clicks by mouse
// (press, release inside) and by Space; BM_GETCHECK, BM_SETCHECK, BM_GETSTATE, BM_SETSTATE,
// BM_SETSTYLE; WM_COMMAND with BN_CLICKED to the parent, the button's handle in the low word of
// lParam. Owns the per-button state.
#include <algorithm>

#include "window/user/UserInternal.h"

namespace win16::user {
namespace {

// Runs the BUTTON control as a small state machine keyed by window handle. ButtonWndProc turns
// mouse, Space and focus messages into changes of the per-window record and invalidates the
// window; drawing waits for WM_PAINT, where PaintButton reads the record back. A completed press
// goes through Click, which may change the check and then tells the parent. WM_CREATE starts a
// fresh record and WM_NCDESTROY drops it.
struct ButtonState {
  int Check = 0;
  bool Pressed = false;  // drawn pushed in: mouse held over it, or Space held
  bool Focus = false;
  bool SpaceDown = false;
};

// Looking up a handle with [] adds a default record when there is none, so a lookup after
// WM_NCDESTROY would leave an entry behind.
std::map<HWND, ButtonState>& States() {
  static std::map<HWND, ButtonState> states;
  return states;
}

DWORD Type(const Window* w) { return w->Style & 0x0F; }
bool IsCheckbox(DWORD type) { return type >= BS_CHECKBOX && type <= 6; }

bool Inside(HWND window, LPARAM lParam) {
  RECT c;
  GetClientRect(window, &c);
  // The casts keep the sign: under capture the mouse can be left of or above the client area, and
  // 0xFFFF must read as -1, not 65535.
  int x = int16_t(LOWORD(DWORD(lParam))), y = int16_t(HIWORD(DWORD(lParam)));
  return x >= 0 && y >= 0 && x < c.right && y < c.bottom;
}

void Notify(HWND window) {
  Window* w = Find(window);
  if (!w || !w->Parent) return;
  SendMessage(w->Parent, WM_COMMAND, w->Id, MAKELPARAM(window, BN_CLICKED));
}

// The user's click: an auto checkbox toggles, then the parent hears of it.
void Click(HWND window) {
  Window* w = Find(window);
  if (!w) return;
  if (Type(w) == BS_AUTOCHECKBOX) {
    ButtonState& s = States()[window];
    // Both 1 and 2 go back to 0, so a click never produces the third state.
    s.Check = s.Check ? 0 : 1;
    InvalidateRect(window, nullptr, FALSE);
  }
  // Comes last because SendMessage runs the parent's handler before it returns, and that handler
  // may destroy this button.
  Notify(window);
}

void PaintButton(HWND window) {
  Window* w = Find(window);
  ButtonState& s = States()[window];
  PAINTSTRUCT ps;
  BeginPaint(window, &ps);
  RECT c;
  GetClientRect(window, &c);
  COLORREF face = GetSysColor(COLOR_BTNFACE);
  bool disabled = (w->Style & WS_DISABLED) != 0;
  COLORREF fg = GetSysColor(disabled ? COLOR_GRAYTEXT : COLOR_BTNTEXT);
  BYTE attr = disabled ? driver::CellDim : 0;
  FillCells(window, c, ' ', fg, face, attr);
  // The middle row, the upper one for even heights: height 3 gives row 1, height 4 also row 1.
  int row = (c.bottom - 1) / 2;
  // Stays npos when the text marks no letter, so the size tests below skip MarkCell.
  size_t at = std::string::npos;
  std::string label = StripPrefix(w->Text, nullptr, &at);
  // The focused control shows its label in the highlight colours (no dotted frame on cells).
  COLORREF lf = s.Focus ? GetSysColor(COLOR_HIGHLIGHTTEXT) : fg;
  COLORREF lb = s.Focus ? GetSysColor(COLOR_HIGHLIGHT) : face;
  DWORD type = Type(w);
  if (IsCheckbox(type)) {
    std::string box = s.Check == 1 ? "[X]" : s.Check == 2 ? "[#]" : "[ ]";
    DrawCells(window, 0, row, box, fg, s.Pressed ? GetSysColor(COLOR_BTNSHADOW) : face, attr);
    // The box fills columns 0 to 2 and column 3 stays blank.
    DrawCells(window, 4, row, label, lf, lb, attr);
    if (at < label.size()) MarkCell(window, 4 + TextCells(std::string_view(label).substr(0, at)), row, driver::CellMnemonic);
  } else {
    int width = c.right;
    bool isDefault = type == BS_DEFPUSHBUTTON;
    COLORREF bb = s.Pressed ? GetSysColor(COLOR_BTNSHADOW) : face;
    std::string frame(size_t(std::max(width, 0)), ' ');
    if (width >= 2) {
      frame.front() = isDefault ? '<' : '[';
      frame.back() = isDefault ? '>' : ']';
    }
    DrawCells(window, 0, row, frame, fg, bb, attr);
    int room = std::max(width - 2, 0);
    if (TextCells(label) > room) label.resize(FitCells(label, room));
    // Centres the label between the brackets: width 10 leaves room 8, so a two-cell label starts
    // at column 4.
    int x = 1 + (room - TextCells(label)) / 2;
    DrawCells(window, x, row, label, lf, s.Pressed ? bb : lb, attr);
    // The test also fails when trimming has cut off the marked letter.
    if (at < label.size()) MarkCell(window, x + TextCells(std::string_view(label).substr(0, at)), row, driver::CellMnemonic);
  }
  EndPaint(window, &ps);
}

}  // namespace

// Entry for the dialog code's mnemonics: clicks without passing through the pressed state.
void ClickButton(HWND button) { Click(button); }

LRESULT ButtonWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* w = Find(window);
  if (!w) return 0;
  switch (message) {
    case WM_CREATE:
      States()[window] = ButtonState{};
      return 0;
    case WM_NCDESTROY:
      States().erase(window);
      return 0;
    // The dialog code relies on these answers: DLGC_BUTTON makes a control eligible for mnemonics,
    // and DLGC_DEFPUSHBUTTON lets Enter find the default button.
    case WM_GETDLGCODE: {
      DWORD type = Type(w);
      if (type == BS_PUSHBUTTON) return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
      if (type == BS_DEFPUSHBUTTON) return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
      return DLGC_BUTTON;
    }
    case BM_GETCHECK:
      return States()[window].Check;
    case BM_SETCHECK:
      if (IsCheckbox(Type(w))) {
        // Values above 2 become 2, which keeps the check within the low two bits that BM_GETSTATE
        // returns.
        States()[window].Check = std::min<int>(wParam, 2);
        InvalidateRect(window, nullptr, FALSE);
      }
      return 0;
    case BM_GETSTATE: {
      ButtonState& s = States()[window];
      // A checked box that is pressed and has the focus gives 1 + 4 + 8 = 13.
      return s.Check | (s.Pressed ? 4 : 0) | (s.Focus ? 8 : 0);
    }
    case BM_SETSTATE:
      States()[window].Pressed = wParam != 0;
      InvalidateRect(window, nullptr, FALSE);
      return 0;
    case BM_SETSTYLE:
      // Replaces only the type bits; WS_VISIBLE, WS_DISABLED and the other style bits survive.
      w->Style = (w->Style & ~DWORD(0x0F)) | (wParam & 0x0F);
      if (lParam) InvalidateRect(window, nullptr, FALSE);
      return 0;
    case WM_LBUTTONDOWN:
    // Treated as a plain press, so the second of two quick clicks counts too.
    case WM_LBUTTONDBLCLK:
      if (GetFocus() != window) SetFocus(window);
      SetCapture(window);
      States()[window].Pressed = true;
      InvalidateRect(window, nullptr, FALSE);
      return 0;
    case WM_MOUSEMOVE:
      if (GetCapture() == window) {
        bool in = Inside(window, lParam);
        // Repaints only when the pointer crosses the edge, not on every move.
        if (States()[window].Pressed != in) {
          States()[window].Pressed = in;
          InvalidateRect(window, nullptr, FALSE);
        }
      }
      return 0;
    case WM_LBUTTONUP:
      if (GetCapture() == window) {
        // Capture and pressed state are cleared before Click, since the parent's handler may run
        // for long or destroy the window.
        ReleaseCapture();
        States()[window].Pressed = false;
        InvalidateRect(window, nullptr, FALSE);
        if (Inside(window, lParam)) Click(window);
      }
      return 0;
    case WM_KEYDOWN:
      // SpaceDown filters out the repeated key-down messages of a held key.
      if (wParam == VK_SPACE && !States()[window].SpaceDown) {
        States()[window].SpaceDown = true;
        States()[window].Pressed = true;
        InvalidateRect(window, nullptr, FALSE);
      }
      return 0;
    case WM_KEYUP:
      // A release counts only if the press arrived here and the focus has not left since.
      if (wParam == VK_SPACE && States()[window].SpaceDown) {
        States()[window].SpaceDown = false;
        States()[window].Pressed = false;
        InvalidateRect(window, nullptr, FALSE);
        Click(window);
      }
      return 0;
    case WM_SETFOCUS:
      States()[window].Focus = true;
      InvalidateRect(window, nullptr, FALSE);
      return 0;
    case WM_KILLFOCUS: {
      ButtonState& s = States()[window];
      s.Focus = false;
      s.Pressed = false;
      s.SpaceDown = false;
      // Losing the focus cancels a press: without capture, the later WM_LBUTTONUP does not click.
      if (GetCapture() == window) ReleaseCapture();
      InvalidateRect(window, nullptr, FALSE);
      return 0;
    }
    case WM_ENABLE:
      InvalidateRect(window, nullptr, FALSE);
      return 0;
    case WM_SETTEXT:
      // The default procedure stores the new text in the window, where PaintButton reads it.
      DefWindowProc(window, message, wParam, lParam);
      InvalidateRect(window, nullptr, FALSE);
      return TRUE;
    case WM_PAINT:
      PaintButton(window);
      return 0;
    case WM_ERASEBKGND:
      // Reports the background as erased, because PaintButton fills the whole client area itself.
      return 1;
    default:
      return DefWindowProc(window, message, wParam, lParam);
  }
}

}  // namespace win16::user
