// The headless driver's interface for tests and tools (not platform API): start the layer on an
// in-memory screen, feed it scripted input, move the virtual clock, look at the windows and the
// screen, and record the messages that window procedures receive. Implemented in
// src/win16/drivers/headless. The script format is described in that folder's README.md.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "win16/driver.h"
#include "win16/types.h"

namespace win16::headless {

struct Options {
  int Cols = 80;
  int Rows = 25;
  DWORD TicksPerPeek = 0;  // virtual milliseconds added by every PeekMessage call
};

// Starts (or starts again) the layer on the headless driver with an empty script and the clock
// at 0: every window, class, timer, queued message and GDI object of an earlier start is gone.
// Settings of the environment (WIN16_SCRIPT and the like) are not read.
void Start(const Options& options = {});
// Gives the driver back; the windows are destroyed.
void Stop();

// Appends commands in the script format (newlines or ';' between commands). Errors in a line
// are reported on standard error and the line is skipped; the result is false then.
bool Script(std::string_view text);
// Appends a step that runs fn when the program next waits for input (after everything queued
// before it), e.g. to look at the screen while a modal dialog is open. The step is taken off the
// script before fn is called, so fn may open a modal loop of its own (MessageBox,
// DialogBoxIndirect): the waits in it go on with the steps after this one.
void AtIdle(std::function<void()> fn);
// True when every command has been consumed.
bool ScriptDone();
// The last failure of a command (a window not found, a wait-for that timed out); empty if none.
std::string LastScriptError();

// The virtual clock.
DWORD Now();
void Advance(DWORD ms);
void SetTicksPerPeek(DWORD ms);

// A window found by a selector of the script format: "id=106", "text=\"&Unzip\"" (the text as
// given, or with its '&' removed), "class=Button text=Yes"; the topmost visible match. 0 if none.
HWND FindWindowBySelector(std::string_view selector);

// The screen as text (UTF-8), one line per row, trailing blanks cut. With
// colours, two further blocks follow ("-- foreground", "-- background") with one hex digit per
// cell: the nearest of the 16 standard colours (0 black, 1 navy, 2 green, 3 teal, 4 maroon,
// 5 purple, 6 olive, 7 silver, 8 grey, 9 blue, A lime, B aqua, C red, D fuchsia, E yellow,
// F white).
std::string Dump(bool colours = false);
// The same for a rectangle of the screen (e.g. one window's GetWindowRect).
std::string DumpRect(const RECT& rect, bool colours = false);
const driver::Screen& Screen();
// The digit that Dump uses for a colour.
char ColourDigit(COLORREF colour);

struct WindowInfo {
  HWND Handle = 0;
  std::string ClassName;
  std::string Text;
  int Id = 0;
  DWORD Style = 0;
  RECT Rect{};           // screen cells
  bool Visible = false;  // it and its ancestors
  bool Enabled = false;
  bool Focus = false;
  std::vector<WindowInfo> Children;  // in z-order (= tab order for dialogs)
};
// The top-level windows, topmost first, with their controls.
std::vector<WindowInfo> Windows();

// Every call of a window procedure (sent or dispatched), as (window, message, wParam, lParam);
// an empty function turns recording off.
void SetMessageRecorder(std::function<void(HWND, UINT, WPARAM, LPARAM)> recorder);

}  // namespace win16::headless
