// USER on Win32: the stub's classes, dialogs, messages, timers, window functions and message
// boxes, onto the system's own windows (src/win16/win32/HostUser.cpp). Dialog templates arrive
// in the 16-bit form and are converted before the system sees them.
#include <string>
#include <vector>

#include "common/MessageBoxes.h"
#include "win16/host.h"
#include "win16/kernel.h"
#include "win16/user.h"
#include "win32/Host.h"
#include "win32/TemplateConversion.h"
#include "win32/Text.h"

namespace win16 {
namespace {

// Cursor handles are plain numbers here: LoadCursor hands them out, while RegisterClass and
// SetCursor compare against CursorWait. 0 is kept for no cursor, so neither value may become 0.
constexpr WORD CursorArrow = 1;
constexpr WORD CursorWait = 2;

}  // namespace

ATOM RegisterClass(const WNDCLASS* c) {
  if (c == nullptr || c->lpszClassName == nullptr || c->lpfnWndProc == nullptr) return 0;
  // The host takes a shape number, 2 for the wait cursor and 1 for everything else, so a class
  // with hCursor 0 is registered with shape 1 too.
  return w32host::RegisterClass16(win32::Utf8ToWide(c->lpszClassName), c->style, c->lpfnWndProc,
                                  c->cbWndExtra, c->hCursor == CursorWait ? 2 : 1);
}

BOOL IsWindow(HWND window) { return w32host::IsWindow(window) ? TRUE : FALSE; }
BOOL ShowWindow(HWND window, int command) { return w32host::ShowWindow(window, command) ? TRUE : FALSE; }
BOOL IsWindowVisible(HWND window) { return w32host::IsWindowVisible(window) ? TRUE : FALSE; }
BOOL EnableWindow(HWND window, BOOL enable) { return w32host::EnableWindow(window, enable != 0) ? TRUE : FALSE; }
BOOL IsWindowEnabled(HWND window) { return w32host::IsWindowEnabled(window) ? TRUE : FALSE; }
// A null text counts as an empty one and so clears the window's text.
void SetWindowText(HWND window, LPCSTR text) { w32host::SetWindowText(window, win32::Utf8ToWide(text ? text : "")); }
// The result is the number of UTF-8 bytes copied without the NUL, and 0 for a null buffer or a
// size below 1. Text that is too long is cut between characters, so fewer than size - 1 bytes may
// be copied.
int GetWindowText(HWND window, LPSTR buffer, int size) {
  return win32::CopyOut(win32::WideToUtf8(w32host::WindowText(window)), buffer, size);
}
// Measured after conversion, because GetWindowText fills its buffer with UTF-8 bytes: a lone "é"
// is one UTF-16 unit but counts as 2 here. A buffer for the whole text needs one byte more for the
// NUL.
int GetWindowTextLength(HWND window) { return int(win32::WideToUtf8(w32host::WindowText(window)).size()); }
void GetWindowRect(HWND window, RECT* rect) { *rect = w32host::WindowRect(window); }
void GetClientRect(HWND window, RECT* rect) { *rect = w32host::ClientRect(window); }
BOOL SetWindowPos(HWND window, HWND after, int x, int y, int cx, int cy, UINT flags) {
  return w32host::SetWindowPos(window, after, x, y, cx, cy, flags) ? TRUE : FALSE;
}
void MoveWindow(HWND window, int x, int y, int cx, int cy, BOOL repaint) {
  // SWP_NOZORDER makes the 0 passed as the window to insert after meaningless, and SWP_NOACTIVATE
  // leaves the activation alone. A zero repaint adds SWP_NOREDRAW.
  w32host::SetWindowPos(window, 0, x, y, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}
int GetSystemMetrics(int index) { return w32host::SystemMetrics(index); }
HWND GetParent(HWND window) { return w32host::Parent(window); }
HWND GetLastActivePopup(HWND owner) { return w32host::LastActivePopup(owner); }
HWND GetFocus() { return w32host::Focus(); }
HWND SetFocus(HWND window) { return w32host::SetFocus(window); }
HWND GetActiveWindow() { return w32host::ActiveWindow(); }
WORD GetWindowWord(HWND window, int offset) { return w32host::WindowWord(window, offset); }
WORD SetWindowWord(HWND window, int offset, WORD value) { return w32host::SetWindowWord(window, offset, value); }
int GetDlgCtrlID(HWND window) { return w32host::ControlId(window); }
void InvalidateRect(HWND window, const RECT* rect, BOOL erase) {
  w32host::InvalidateRect(window, rect, erase != 0);
}
void UpdateWindow(HWND window) { w32host::UpdateWindow(window); }
HDC BeginPaint(HWND window, PAINTSTRUCT* paint) {
  RECT r{};
  bool erase = false;
  // Painting begins even when paint is null; the caller then gets only the DC, without the
  // rectangle and the erase flag.
  HDC dc = w32host::BeginPaint(window, &r, &erase);
  if (paint != nullptr) {
    *paint = PAINTSTRUCT{};
    paint->hdc = dc;
    paint->fErase = erase ? TRUE : FALSE;
    paint->rcPaint = r;
  }
  return dc;
}
void EndPaint(HWND window, const PAINTSTRUCT* paint) { w32host::EndPaint(window, paint ? paint->hdc : 0); }
LRESULT DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return w32host::DefWindowProc16(window, message, wParam, lParam);
}
LRESULT CallWindowProc(WNDPROC proc, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // A direct call that does not pass through the host, so proc must be a procedure with the
  // layer's own WNDPROC signature and message values.
  return proc != nullptr ? proc(window, message, wParam, lParam) : 0;
}
void ClientToScreen(HWND window, POINT* point) { w32host::ClientToScreen(window, &point->x, &point->y); }
void ScreenToClient(HWND window, POINT* point) { w32host::ScreenToClient(window, &point->x, &point->y); }

LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return w32host::SendMessage16(window, message, wParam, lParam);
}
BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return w32host::PostMessage16(window, message, wParam, lParam) ? TRUE : FALSE;
}
void PostQuitMessage(int exitCode) { w32host::PostQuit(exitCode); }
BOOL PeekMessage(MSG* msg, HWND window, UINT first, UINT last, UINT remove) {
  return w32host::PeekMessage16(msg, window, first, last, remove) ? TRUE : FALSE;
}
BOOL TranslateMessage(const MSG* msg) { return w32host::TranslateMessage16(*msg) ? TRUE : FALSE; }
LONG DispatchMessage(const MSG* msg) { return w32host::DispatchMessage16(*msg); }
UINT SetTimer(HWND window, UINT id, UINT milliseconds, TIMERPROC proc) {
  if (proc != nullptr) return 0;  // timer procedures are not used by the stub
  // 0 means failure to the caller, so a timer started with id 0 is reported as 1; any other id
  // comes back unchanged.
  return w32host::SetTimer16(window, id, milliseconds) ? (id != 0 ? id : 1) : 0;
}
BOOL KillTimer(HWND window, UINT id) { return w32host::KillTimer16(window, id) ? TRUE : FALSE; }
DWORD GetTickCount() { return w32host::TickCount(); }
DWORD GetCurrentTime() { return w32host::TickCount(); }

int DialogBoxIndirect(HINSTANCE, HGLOBAL dialogTemplate, HWND owner, DLGPROC proc) {
  const BYTE* bytes = static_cast<const BYTE*>(GlobalLock(dialogTemplate));
  if (bytes == nullptr) return -1;
  std::vector<uint8_t> converted;
  // The block's size is the limit for the parser, which fails rather than read past it. The result
  // is a copy of its own, so the block can be unlocked before the dialog runs, and is unlocked
  // whether or not the conversion succeeded.
  bool ok = win32::ConvertDialogTemplate(bytes, GlobalSize(dialogTemplate), &converted);
  GlobalUnlock(dialogTemplate);
  if (!ok) return -1;
  return w32host::DialogBox16(converted, owner, proc);
}
void EndDialog(HWND dialog, int result) { w32host::EndDialog(dialog, result); }
HWND GetDlgItem(HWND dialog, int id) { return w32host::DlgItem(dialog, id); }
void SetDlgItemText(HWND dialog, int id, LPCSTR text) { SetWindowText(GetDlgItem(dialog, id), text); }
int GetDlgItemText(HWND dialog, int id, LPSTR buffer, int size) {
  return GetWindowText(GetDlgItem(dialog, id), buffer, size);
}
LRESULT SendDlgItemMessage(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
  HWND item = GetDlgItem(dialog, id);
  // A control that does not exist gives 0 and nothing is sent, so IsDlgButtonChecked reports it as
  // unchecked and CheckDlgButton does nothing.
  return item != 0 ? SendMessage(item, message, wParam, lParam) : 0;
}
void CheckDlgButton(HWND dialog, int id, UINT check) { SendDlgItemMessage(dialog, id, BM_SETCHECK, check, 0); }
UINT IsDlgButtonChecked(HWND dialog, int id) { return UINT(SendDlgItemMessage(dialog, id, BM_GETCHECK, 0, 0)); }
LRESULT DefDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  // The same host call as DefWindowProc: this layer makes no distinction between dialogs and other
  // windows for default handling.
  return w32host::DefWindowProc16(dialog, message, wParam, lParam);
}

// Three ways out, tried in order: the report writer, the unattended report on standard error, and
// only then a real box that waits for the user. The first two take their answer from the style
// alone, so the same style gives the same answer in both.
int MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT style) {
  // Host mode: the program writes the box as a line of its own and nobody answers it.
  if (HostReportWriter writer = HostCurrentReportWriter()) {
    const int answer = UnattendedAnswer(style);
    // The writer gets the text and the answer but not the caption or the style, unlike the
    // unattended report below.
    writer(text != nullptr ? text : "", answer);
    return answer;
  }
  // Unattended: the box as the POSIX backend writes it, from the program's own text.
  if (w32host::Unattended()) {
    const int answer = UnattendedAnswer(style);
    w32host::WriteStandardError(UnattendedReport(caption ? caption : "Error", text ? text : "", style, answer));
    return answer;
  }
  return w32host::MessageBox(owner, win32::Utf8ToWide(text ? text : ""),
                             win32::Utf8ToWide(caption ? caption : "Error"), style);
}
void MessageBeep(UINT type) { w32host::MessageBeep(type); }

HCURSOR LoadCursor(HINSTANCE instance, LPCSTR name) {
  // Only the system's cursors named by number are known; a cursor from a module or one named by a
  // string gives 0.
  if (instance != 0 || !IS_INTRESOURCE(name)) return 0;
  // The pointer's value is the number itself, so it is converted and not read through.
  WORD id = WORD(reinterpret_cast<uintptr_t>(name));
  return id == IDC_WAIT_ID ? CursorWait : id == IDC_ARROW_ID ? CursorArrow : 0;
}
HCURSOR SetCursor(HCURSOR cursor) {
  // One cursor for the whole program, kept between calls and starting as the arrow, so the first
  // call returns CursorArrow.
  static HCURSOR current = CursorArrow;
  HCURSOR was = current;
  // Cursor 0 is remembered but leaves the host's shape as it was. From the start,
  // SetCursor(CursorWait) sends shape 2 and returns 1; SetCursor(0) then sends nothing and returns
  // 2.
  if (cursor != 0) w32host::SetCursorShape(cursor == CursorWait ? 2 : 1);
  current = cursor;
  return was;
}
int16_t GetKeyState(int virtualKey) { return w32host::KeyState(virtualKey); }

}  // namespace win16
