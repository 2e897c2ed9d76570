// USER services of the platform layer: window classes and windows, the message queue and
// timers, the dialog manager and the standard controls, message boxes, cursors and the keyboard
// state. Implemented in src/win16/window/user.
#pragma once

#include "win16/types.h"

namespace win16 {

// ---- Classes and windows ----------------------------------------------------------------------
ATOM RegisterClass(const WNDCLASS* windowClass);  // class names match without regard to case
HWND CreateWindow(LPCSTR className, LPCSTR text, DWORD style, int x, int y, int width, int height,
                  HWND parent, HMENU idOrMenu, HINSTANCE instance, void* createParam);
BOOL DestroyWindow(HWND window);
BOOL IsWindow(HWND window);
BOOL ShowWindow(HWND window, int command);
BOOL IsWindowVisible(HWND window);
BOOL EnableWindow(HWND window, BOOL enable);  // result: TRUE when it was disabled before
BOOL IsWindowEnabled(HWND window);
void SetWindowText(HWND window, LPCSTR text);
int GetWindowText(HWND window, LPSTR buffer, int size);
int GetWindowTextLength(HWND window);
void GetWindowRect(HWND window, RECT* rect);  // screen coordinates
void GetClientRect(HWND window, RECT* rect);  // (0, 0, width, height)
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags);
void MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
int GetSystemMetrics(int index);
HWND GetParent(HWND window);
HWND GetLastActivePopup(HWND owner);
HWND GetFocus();
HWND SetFocus(HWND window);
HWND GetActiveWindow();
WORD GetWindowWord(HWND window, int offset);
WORD SetWindowWord(HWND window, int offset, WORD value);
LONG GetWindowLong(HWND window, int offset);
LONG SetWindowLong(HWND window, int offset, LONG value);
int GetDlgCtrlID(HWND window);
void InvalidateRect(HWND window, const RECT* rect, BOOL erase);
void UpdateWindow(HWND window);
HDC BeginPaint(HWND window, PAINTSTRUCT* paint);
void EndPaint(HWND window, const PAINTSTRUCT* paint);
LRESULT DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CallWindowProc(WNDPROC proc, HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void ClientToScreen(HWND window, POINT* point);
void ScreenToClient(HWND window, POINT* point);

// ---- Messages and timers ----------------------------------------------------------------------
LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
BOOL PeekMessage(MSG* msg, HWND window, UINT first, UINT last, UINT remove);
BOOL GetMessage(MSG* msg, HWND window, UINT first, UINT last);
BOOL TranslateMessage(const MSG* msg);
LONG DispatchMessage(const MSG* msg);
UINT SetTimer(HWND window, UINT id, UINT milliseconds, TIMERPROC proc);  // 0 on failure
BOOL KillTimer(HWND window, UINT id);
DWORD GetTickCount();
DWORD GetCurrentTime();

// ---- Dialogs ----------------------------------------------------------------------------------
// template: a global block holding a 16-bit in-memory dialog template. Returns the value given
// to EndDialog, or -1 when the dialog cannot be created.
int DialogBoxIndirect(HINSTANCE instance, HGLOBAL dialogTemplate, HWND owner, DLGPROC proc);
void EndDialog(HWND dialog, int result);
HWND GetDlgItem(HWND dialog, int id);
void SetDlgItemText(HWND dialog, int id, LPCSTR text);
int GetDlgItemText(HWND dialog, int id, LPSTR buffer, int size);
LRESULT SendDlgItemMessage(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);
void CheckDlgButton(HWND dialog, int id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int id);
LRESULT DefDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// A modal message box; returns the id of the button pressed, or 0 when it cannot be shown.
int MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT style);
void MessageBeep(UINT type);

// ---- Cursors and keyboard state ---------------------------------------------------------------
HCURSOR LoadCursor(HINSTANCE instance, LPCSTR name);  // null instance: IDC_ARROW, IDC_WAIT
HCURSOR SetCursor(HCURSOR cursor);
// Negative (bit 15 set) while the key is down; from the driver's modifier state.
int16_t GetKeyState(int virtualKey);

}  // namespace win16
