// DefWindowProc: what every window does with a message its procedure leaves alone — hit tests
// and frames on the cell device, the text, background erase, cursor choice, activation, and
// closing through the system menu box or Alt+F4. Called by every window procedure.
#include <algorithm>
#include <cstring>

#include "window/user/UserInternal.h"

namespace win16::user {
namespace {

int HitTest(Window* w, POINT p) {
  RECT r = WindowRectOnScreen(w);
  if (p.x < r.left || p.x >= r.right || p.y < r.top || p.y >= r.bottom) return HTNOWHERE;
  RECT c = ClientRectOnScreen(w);
  if (p.x >= c.left && p.x < c.right && p.y >= c.top && p.y < c.bottom) return HTCLIENT;
  FrameSize f = FrameOf(w->Style, w->Parent != 0, r.bottom - r.top);
  if (f.Caption && p.y == r.top) {
    if ((w->Style & WS_SYSMENU) && p.x < r.left + 3) return HTSYSMENU;
    return HTCAPTION;
  }
  return HTBORDER;
}

void CloseTopLevel(HWND window) {
  HWND top = TopLevelOf(window);
  if (top) SendMessage(top, WM_SYSCOMMAND, SC_CLOSE, 0);
}

}  // namespace
}  // namespace win16::user

namespace win16 {
using namespace user;

LRESULT DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* w = Find(window);
  if (!w) return 0;
  switch (message) {
    case WM_NCCREATE:
      return TRUE;
    case WM_NCHITTEST:
      return HitTest(w, POINT{int16_t(LOWORD(DWORD(lParam))), int16_t(HIWORD(DWORD(lParam)))});
    case WM_NCPAINT:
      PaintNonClient(window);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      BeginPaint(window, &ps);
      EndPaint(window, &ps);
      return 0;
    }
    case WM_ERASEBKGND: {
      HBRUSH brush = w->Class ? w->Class->Info.hbrBackground : 0;
      if (!brush) return 0;
      RECT r;
      GetClientRect(window, &r);
      FillRect(HDC(wParam), &r, brush);
      return 1;
    }
    case WM_SETTEXT: {
      const char* text = static_cast<const char*>(ParamPointer(lParam));
      w->Text = text ? text : "";
      if (!w->Parent && (w->Style & WS_CAPTION) == WS_CAPTION) w->NcPaint = true;
      return TRUE;
    }
    case WM_GETTEXT: {
      char* buffer = static_cast<char*>(ParamPointer(lParam));
      if (!buffer || wParam == 0) return 0;
      size_t n = Utf8Fit(w->Text, size_t(wParam - 1));  // never cut inside a character
      std::memcpy(buffer, w->Text.data(), n);
      buffer[n] = 0;
      return LRESULT(n);
    }
    case WM_GETTEXTLENGTH:
      return LRESULT(w->Text.size());
    case WM_SETCURSOR: {
      int hit = int16_t(LOWORD(DWORD(lParam)));
      if (hit == HTERROR) return 0;
      // A child asks its parent first; the parent may choose the cursor for it.
      if (w->Parent && SendMessage(w->Parent, WM_SETCURSOR, wParam, lParam)) return TRUE;
      if (!(w = Find(window))) return 0;
      if (hit == HTCLIENT && w->Class && w->Class->Info.hCursor) {
        SetCursor(w->Class->Info.hCursor);
        return TRUE;
      }
      if (hit != HTCLIENT) SetCursor(LoadCursor(0, IDC_ARROW));
      return FALSE;
    }
    case WM_MOUSEACTIVATE:
      return MA_ACTIVATE;
    case WM_ACTIVATE:
      if (wParam && !w->Parent && !IsDescendant(window, GetFocus())) SetFocus(window);
      return 0;
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK:
      // No menus on the cell device: the system menu box closes the window, as the menu's
      // Close would.
      if (int16_t(wParam) == HTSYSMENU) SendMessage(window, WM_SYSCOMMAND, SC_CLOSE, lParam);
      if (int16_t(wParam) == HTCAPTION && message == WM_NCLBUTTONDOWN)
        BeginMoveTracking(window, POINT{int16_t(LOWORD(DWORD(lParam))), int16_t(HIWORD(DWORD(lParam)))});
      return 0;
    case WM_SYSCOMMAND:
      if ((wParam & 0xFFF0) == SC_CLOSE) SendMessage(window, WM_CLOSE, 0, 0);
      return 0;
    case WM_CLOSE:
      DestroyWindow(window);
      return 0;
    case WM_SYSKEYDOWN:
      if (wParam == VK_F4) CloseTopLevel(window);
      return 0;
    case WM_SETFONT:
      w->Font = HFONT(wParam);
      if (lParam) InvalidateRect(window, nullptr, TRUE);
      return 0;
    case WM_GETFONT:
      return w->Font;
    default:
      return 0;
  }
}

}  // namespace win16
