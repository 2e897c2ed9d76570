// Internal records and helpers of the window system (USER), shared by the files of src/win16/user,
// by GDI (which draws into the screen of cells kept here) and by the headless driver's
// inspection interface. Not platform API: nothing in the stub includes this.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/LabelText.h"
#include "win16/driver.h"
#include "win16/keyboard.h"
#include "win16/gdi.h"
#include "win16/user.h"

namespace win16::user {

// ---- Constants the platform has but the stub never names ------------------------------------
constexpr UINT MK_LBUTTON = 0x0001;
constexpr UINT MK_RBUTTON = 0x0002;
constexpr UINT MK_SHIFT = 0x0004;
constexpr UINT MK_CONTROL = 0x0008;
constexpr UINT MK_MBUTTON = 0x0010;
constexpr int VK_F4 = 0x73;
constexpr WORD DC_HASDEFID = 0x534B;
constexpr DWORD SS_ICON = 0x3;
constexpr WORD IDI_HAND = 32513;
constexpr WORD IDI_QUESTION = 32514;
constexpr WORD IDI_EXCLAMATION = 32515;
constexpr WORD IDI_ASTERISK = 32516;
constexpr int DLGWINDOWEXTRA = 30;
constexpr LRESULT MA_ACTIVATE = 1;

// ---- Records --------------------------------------------------------------------------------
struct WindowClass {
  std::string Name;  // as registered; compared without regard to case
  WNDCLASS Info{};
};

// What the dialog manager keeps for a window it made (DialogBoxIndirect, MessageBox).
struct DialogInfo {
  DLGPROC Proc = nullptr;
  int Result = 0;
  bool Ended = false;
  bool Shown = false;        // shown once the modal loop first went idle, or at creation
  WORD DefId = 0;            // DM_SETDEFID; 0 until a default button is known
  HWND SavedFocus = 0;       // the control that had the focus when the dialog was deactivated
  HFONT Font = 0;            // the template's font (DS_SETFONT), deleted with the dialog
  // Unattended handling of the modal loop: message boxes end with UnattendedResult at once;
  // other dialogs first get an Esc, then are ended with IDCANCEL.
  bool OwnerDisabled = false;  // the dialog manager disabled the owner and enables it again
  bool IsMessageBox = false;
  int UnattendedResult = 0;
  int UnattendedStage = 0;
  std::function<void(int)> OnUnattended;  // message boxes: writes the box to standard error
};

struct Window {
  HWND Handle = 0;
  WindowClass* Class = nullptr;
  WNDPROC Proc = nullptr;
  HWND Parent = 0;  // child windows: the parent; 0 for top-level windows
  HWND Owner = 0;   // top-level windows: the owner; 0 when none
  WORD Id = 0;
  DWORD Style = 0;
  std::string Text;
  RECT Rect{};                   // the whole window: parent client cells (top-level: screen)
  std::vector<BYTE> Extra;       // cbWndExtra bytes
  std::vector<HWND> Children;    // z-order, top first; creation order, which is the tab order
  RECT Update{};                 // client coordinates; meaningful while HasUpdate
  bool HasUpdate = false;
  bool Erase = false;
  bool NcPaint = false;
  HFONT Font = 0;
  HWND LastActivePopup = 0;
  std::unique_ptr<DialogInfo> Dialog;
  bool Destroying = false;
};

// ---- Window records (Window.cpp) ------------------------------------------------------------
Window* Find(HWND window);               // null when the handle names no window
RECT WindowRectOnScreen(const Window* w);
HWND& FocusRef();
HWND& ActiveRef();
// Host pointers passed in a 32-bit lParam (WM_SETTEXT, WM_GETTEXT): a token valid while the
// message is handled.
LPARAM PointerParam(const void* pointer);
void* ParamPointer(LPARAM lParam);
std::vector<HWND>& TopLevelWindows();   // z-order, top first
bool AnyPaintPending();                  // some window's frame or client area waits to be painted
WindowClass* FindClass(LPCSTR name);     // without regard to case
bool IsVisibleOnScreen(const Window* w); // it and every ancestor visible
bool IsEnabledTree(const Window* w);     // it and every ancestor enabled
HWND TopLevelOf(HWND window);
bool IsDescendant(HWND ancestor, HWND window);  // window is ancestor or lies below it
// The owner of a modal window (Dialog.cpp): its focus kept, then disabled while the modal window
// runs. True when this disabled it (it was enabled), and only then does EnableModalOwner give it
// back (when it still exists).
bool DisableModalOwner(HWND owner);
void EnableModalOwner(HWND owner, bool disabled);
void ActivateWindow(HWND window);               // top-level only; 0 deactivates
void RegisterSystemClasses();
// Destroys every window and class and clears the queue, timers and state (tests, shutdown).
void ResetWindowSystem();

// ---- Frames and the screen (Screen.cpp) ----------------------------------------------------
struct FrameSize {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool Caption = false;    // the top row is a caption bar
  bool Brackets = false;   // a border too low for a box: '[' and ']' at the sides only
};
FrameSize FrameOf(DWORD style, bool child, int height);
RECT ClientRectOnScreen(const Window* w);
driver::Screen& TheScreen();
// Resizes the screen (driver start, resize events).
void SetScreenSize(int cols, int rows);
// Rebuilds the map of which window shows in each cell when something moved, appeared or
// vanished; cells that changed hands are invalidated in their new window (or painted as the
// desktop). Cheap when nothing changed.
void EnsureLayout();
void LayoutChanged();
void RepaintAll();  // every cell is painted anew at the next layout
HWND CellOwner(int x, int y);             // 0: the desktop
HWND WindowFromPointInternal(POINT p);    // deepest visible window; disabled children skipped
void MarkScreenDirty();
// Writes one cell when window owner shows there (any owner: the "DISPLAY" context); attr holds
// driver::CellMnemonic and CellDim. A control character shows as a blank.
void PutCell(HWND owner, bool anyOwner, int x, int y, char32_t ch, COLORREF fg, COLORREF bg,
             BYTE attr = 0);
// Writes text (UTF-8) from cell x of row y, a character to a cell, two cells for a wide one
// (driver::WideTail in the second), which is written only where both cells lie in [left,
// right); characters of no width are passed over.
void PutText(HWND owner, bool anyOwner, int x, int y, std::string_view text, int left, int right,
             COLORREF fg, COLORREF bg, BYTE attr = 0);
// A piece of a frame: the line-drawing cell that reaches the neighbours in arms
// (driver::LineLeft...), with its plain-text stand-in.
void PutLine(HWND owner, bool anyOwner, int x, int y, BYTE arms, COLORREF fg, COLORREF bg,
             BYTE attr = 0);
void PresentIfDirty();
// The caret: a cell of the screen shown while a window owns it.
void ShowCaretAt(HWND window, int clientX, int clientY);
void HideCaret(HWND window);
// Paints the frame and caption of a window (DefWindowProc's WM_NCPAINT).
void PaintNonClient(HWND window);
// Invalidation in screen coordinates for a window and the children under the rectangle.
void InvalidateScreenRect(Window* w, const RECT& screenRect, bool erase, bool children);

// ---- Queue and timers (Queue.cpp) ------------------------------------------------------------
// Every window procedure call goes through here (the recorder hook sees it).
LRESULT CallProc(Window* w, UINT message, WPARAM wParam, LPARAM lParam);
// PeekMessage without the headless driver's per-call tick (the dialog manager's own loops).
BOOL PeekInternal(MSG* msg, HWND window, UINT first, UINT last, UINT remove);
// Presents the screen and waits for one input event or the next timer, whichever comes first.
void WaitForInput();
bool Interactive();
void ClearQueue();
void RemoveTimersOf(HWND window);
// Adds keys to the input as if typed (the unattended rule's Esc).
void InjectKey(int vk, char32_t ch);
// A press on a caption starts moving its window with the pointer until the button is released
// (the platform's move loop); the pointer's messages meanwhile move the window and go no further.
void BeginMoveTracking(HWND window, POINT pointer);
void SetCapture(HWND window);
HWND GetCapture();
void ReleaseCapture();
using MessageHook = std::function<void(HWND, UINT, WPARAM, LPARAM)>;
void SetMessageHook(MessageHook hook);
// Key state as of the messages taken from the queue (GetKeyState).
void SetKeyDown(int vk, bool down);
bool KeyDown(int vk);
void ClearKeyState();

// ---- Dialog manager (Dialog.cpp, DefDlg.cpp) ---------------------------------------------------
// One pass of the dialog manager's keyboard handling over a message; true when it was used.
bool IsDialogMessageInternal(HWND dialog, MSG* msg);
int RunModalLoop(HWND dialog);
// Creates a dialog from a template in memory; 0 when it cannot be created.
HWND CreateDialogFromTemplate(const BYTE* bytes, size_t size, HWND owner, DLGPROC proc,
                              bool messageBox);
LRESULT DialogWndProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
void DialogSetFocus(HWND dialog, HWND control);
void CheckDefaultButton(HWND dialog, HWND focus);
HWND NextTabItem(HWND dialog, HWND control, bool previous);
HWND NextGroupItem(HWND dialog, HWND control, bool previous);
int DialogUnitsToCellsX(int units);
int DialogUnitsToCellsY(int units);

// ---- Controls -------------------------------------------------------------------------------
LRESULT StaticWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT ButtonWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT EditWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT PlainControlWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Clicks a button as the user would (mnemonics): focus, check state, WM_COMMAND.
void ClickButton(HWND button);

// ---- Drawing helpers for the controls (over GDI) --------------------------------------------
// Writes text into the client area of a window at a cell, clipped to its client rectangle.
void DrawCells(HWND window, int x, int y, const std::string& text, COLORREF fg, COLORREF bg,
               BYTE attr = 0);
void FillCells(HWND window, const RECT& clientRect, char32_t ch, COLORREF fg, COLORREF bg,
               BYTE attr = 0);
// Adds attribute bits to one cell of a window's client area (the mnemonic of a wrapped text).
void MarkCell(HWND window, int x, int y, BYTE attr);

}  // namespace win16::user
