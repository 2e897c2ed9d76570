// The terminal itself, over ncurses: the only file of the layer that includes curses.h (whose
// macros, TRUE and FALSE among them, would collide with the platform's names). Everything here
// speaks in plain numbers: code points, colour numbers of the terminal, cells of the terminal.
// The driver (TtyDriver.cpp) turns the window system's cells and the platform's keys into these
// and back.
#pragma once

#include <cstdint>

namespace win16::driver::tty {

// How many colours the terminal offers: none (reverse video only), the 8 base colours (bright
// foregrounds by bold), 16, or the 256 of the xterm palette.
enum class ColourDepth { Mono, Eight, Sixteen, Full };

// How one cell is drawn: colour numbers of the terminal (0..15 in the classic order, 16..255 in
// the xterm cube and grey ramp), or in Mono depth only the reverse flag; and the attributes.
struct Look {
  int Fg = 0;
  int Bg = 7;
  bool Bold = false;
  bool Reverse = false;
  bool Underline = false;
  bool Dim = false;
  bool operator==(const Look&) const = default;
};

// What the terminal can show besides its colours (its description's smul, dim and bold).
struct Abilities {
  ColourDepth Depth = ColourDepth::Mono;
  bool Underline = false;
  bool Dim = false;
  bool Bold = false;
};

// Keys the terminal names (everything else arrives as a character).
enum class NamedKey {
  None, Left, Right, Up, Down, Home, End, Delete, Insert, PageUp, PageDown, BackTab, Enter,
  Backspace, F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12
};

// One thing read from the terminal, before it becomes a platform input event.
struct RawInput {
  enum class Kind { None, Char, Key, Mouse, Resize, Hangup } Kind = Kind::None;
  char32_t Ch = 0;                 // Char: the code point as typed (control codes included)
  NamedKey Key = NamedKey::None;   // Key
  unsigned Mods = 0;               // the driver's ModShift/ModCtrl/ModAlt bits
  int X = 0, Y = 0;                // Mouse: the terminal cell
  int Button = 0;                  // Mouse: 1 left, 2 right, 3 middle, 0 a move
  bool Down = true;                // Mouse: press or release
  int Cols = 0, Rows = 0;          // Resize: the terminal's new size
};

// Takes the controlling terminal (/dev/tty): raw mode (Ctrl+C is a key), no echo, keypad, xterm
// mouse reporting, colours. False (and nothing changed) when there is no usable terminal.
bool TermOpen(int* cols, int* rows);
// Gives the terminal back as it was found; safe to call at any time, any number of times.
void TermClose();
bool TermIsOpen();

ColourDepth TermDepth();
Abilities TermAbilities();
void TermSize(int* cols, int* rows);
// True when the terminal can show this code point in one cell.
bool TermCanShow(char32_t c);

void TermPut(int x, int y, char32_t c, const Look& look);
// A piece of a frame reaching the neighbours in arms (driver::LineLeft...): a box-drawing
// character on a UTF-8 terminal, else one of the terminal's alternate character set, else (a
// terminal that has neither) the ASCII stand-in.
void TermPutLine(int x, int y, unsigned arms, const Look& look);
// Text in one look from (x, y), cut at the terminal's right edge.
void TermText(int x, int y, const char* ascii, const Look& look);
void TermCaret(bool visible, int x, int y);
// Makes the next flush repaint the whole terminal (after a resize or a program that drew on it).
void TermRepaintAll();
void TermFlush();
void TermBeep();
// Milliseconds of the monotonic clock (the driver's time and every wait of the terminal).
long long TermNowMs();

// Waits at most timeoutMs (-1: without limit) for input. False on time-out.
bool TermRead(RawInput* in, int timeoutMs);

// Lends the terminal to another program (shell mode, screen as the program found it) and
// takes it back.
void TermSuspend();
void TermResume();

}  // namespace win16::driver::tty
