// The contract between the window system and the drivers that present it. The window system
// draws into a screen of cells and takes input events; a driver shows the cells somewhere (in
// memory for tests and unattended runs, on a real terminal) and produces the events. Drivers
// are chosen by name from one table (src/win16/drivers/Drivers.cpp); the window system never
// talks to a terminal itself.
#pragma once

#include <vector>

#include "win16/types.h"

namespace win16::driver {

// How a cell's character is drawn beyond its colours (Cell::attr), where the device can.
constexpr BYTE CellMnemonic = 0x01;  // the mnemonic letter of a control: underlined
constexpr BYTE CellDim = 0x02;       // the text and frame of a disabled control

// Line-drawing cells (Cell::line): the neighbours a frame's line runs on to. A device that has
// line-drawing characters shows the matching one; ch holds the stand-in for plain text, '-' or
// '|' for a straight line and '+' for a corner, a joint or an end.
constexpr BYTE LineLeft = 0x01;
constexpr BYTE LineRight = 0x02;
constexpr BYTE LineUp = 0x04;
constexpr BYTE LineDown = 0x08;

// The right half of a character two cells wide (CharCells): the cell before holds the character.
constexpr char32_t WideTail = 0;

// One character cell: a character (a Unicode code point, or WideTail), its colours and how it
// is drawn.
struct Cell {
  char32_t ch = ' ';
  COLORREF fg = RGB(0, 0, 0);
  COLORREF bg = RGB(192, 192, 192);
  BYTE attr = 0;  // CellMnemonic, CellDim
  BYTE line = 0;  // 0, or LineLeft... for a piece of a frame
  bool operator==(const Cell&) const = default;
};

struct Screen {
  int cols = 80;
  int rows = 25;
  std::vector<Cell> cells;  // rows * cols, row by row
  bool caretVisible = false;
  POINT caret{0, 0};        // cell of the caret while visible
  bool busy = false;        // the current cursor is the hourglass
  // Where the top-left of the screen sits when the terminal is smaller than the dialogs
  // (the driver may scroll); informational for drivers.
  POINT origin{0, 0};
  // The cells the visible top-level windows cover (empty when none): what a smaller device
  // must show for the program to be usable.
  RECT used{0, 0, 0, 0};
};

constexpr unsigned ModShift = 1;
constexpr unsigned ModCtrl = 2;
constexpr unsigned ModAlt = 4;

struct InputEvent {
  enum class Kind { None, Key, Mouse, Resize, Quit } kind = Kind::None;
  // Key: a press (the window system makes the release itself when the device reports none).
  // vk is the virtual key; ch the character it types (Unicode), 0 when none; mods ModShift etc.
  int vk = 0;
  char32_t ch = 0;
  unsigned mods = 0;
  bool down = true;
  // Mouse: the cell under the pointer, button 1 left, 2 right, 3 middle, 0 for a move; with a
  // button, down is the press and !down the release (a device that reports only clicks sends
  // both, one after the other).
  int x = 0;
  int y = 0;
  int button = 0;
  // Resize: the new size in cols/rows.
  int cols = 0;
  int rows = 0;
};

struct Driver {
  const char* name;
  // Takes the device; fills the screen size it offers. False when the device is not there.
  bool (*Start)(int* cols, int* rows);
  // Gives the device back as it was found. Safe to call twice.
  void (*Stop)();
  // Waits at most timeoutMs (-1: without limit) for one input event. False on time-out.
  bool (*WaitInput)(InputEvent* event, int timeoutMs);
  // Shows the screen (called when it changed, before waiting for input).
  void (*Present)(const Screen& screen);
  // Milliseconds on the driver's clock (the headless driver's is virtual).
  DWORD (*Now)();
  // Lends the device to a started program and takes it back.
  void (*Suspend)();
  void (*Resume)();
  // True when a person can answer (a terminal, or a headless script with input queued).
  bool (*Interactive)();
  // Called for each PeekMessage the program makes (the headless driver's virtual clock may
  // advance per call, and scripted input may be due at a given call).
  void (*NotePeek)();
  // True when the programs the program starts share the device with it (a terminal): the
  // layer waits for them before it ends, so that the shell does not take the terminal back
  // from under them.
  bool (*SharesTerminal)();
};

// The drivers of the table: in memory (drivers/headless) and on a terminal (drivers/tty).
extern const Driver HeadlessDriver;
extern const Driver TtyDriver;

// The driver in use (chosen at layer start-up: WIN16_DRIVER, else tty when standard input and
// output are a terminal, else headless).
const Driver& Current();

// Layer-internal (src/win16/drivers/Drivers.cpp): makes driver the current one (before it is
// started); starts the current driver once, falling back to the headless driver when the
// device is not there, and gives the window system the screen size; stops it (safe twice).
void Select(const Driver& driver);
void EnsureStarted();
void StopCurrent();
// Called by PeekMessage for each call the program makes: the current driver's NotePeek.
void NotePeekMessage();

}  // namespace win16::driver
