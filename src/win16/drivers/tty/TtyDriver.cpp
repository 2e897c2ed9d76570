// The terminal driver: the window system's screen of cells on a real terminal, its keys and
// mouse as input events.
//
// The screen the driver offers (Start, and every Resize event, in cols/rows) is the terminal's
// size, but never less than the classic 80x25 that the dialogs were laid out for. On a smaller
// terminal the driver shows the part of the screen around its centre, moved as needed to keep
// the caret in sight; when the windows on the screen do not fit the terminal, its bottom row
// says "terminal too small: 80x25 needed";
// mouse positions are always cells of the screen, not of the terminal. While Screen.busy is set
// a " busy " mark sits in the bottom right corner of the terminal.
//
// After a Resize event the driver has already redrawn the last screen clipped to the new size;
// it repaints fully at the next Present. A terminal that went away (hang-up) gives Quit events.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <time.h>

#include "drivers/tty/Keys.h"
#include "drivers/tty/Palette.h"
#include "drivers/tty/Terminal.h"
#include "win16/driver.h"
#include "win16/keyboard.h"

namespace win16::driver {
namespace {

using tty::Look;

constexpr char BusyMark[] = " busy ";
// The smallest screen offered.
constexpr int MinCols = 80;
constexpr int MinRows = 25;
// A cell that never equals a drawn one: forces its redraw.
constexpr Cell UnknownCell{0, 0xFFFFFFFFu, 0xFFFFFFFFu};
// Terminal cells beyond the window system's screen.
constexpr Cell BeyondCell{' ', RGB(192, 192, 192), RGB(0, 0, 0)};


struct DriverState {
  bool Started = false;
  bool Suspended = false;
  bool ExitHook = false;
  Screen Last;        // the screen as last presented
  bool HaveLast = false;
  std::vector<Cell> Shown;  // what each terminal cell shows now
  int ShownCols = 0, ShownRows = 0;
  int ViewX = 0, ViewY = 0, ViewRows = 0;  // the part of the screen on the terminal
};
DriverState Tty;

void ForgetShown() { Tty.Shown.assign(Tty.Shown.size(), UnknownCell); }

// left is the screen cell before this one (for the right half of a wide character).
void DrawCell(int x, int y, const Cell& cell, const Cell& left, const tty::Abilities& can) {
  Look look = tty::LookForCell(cell, can);
  if (cell.line != 0) {
    tty::TermPutLine(x, y, cell.line, look);
    return;
  }
  char32_t c = cell.ch;
  if (c == WideTail) {
    // The character before covers this cell, unless it could not be shown (or lies left of
    // the terminal): then the cell shows its half of the stand-in.
    if (x > 0 && left.line == 0 && CharCells(left.ch) == 2 && tty::TermCanShow(left.ch)) return;
    c = U'?';
  } else if (!tty::TermCanShow(c)) {
    c = IsControlChar(c) ? U' ' : U'?';
  }
  tty::TermPut(x, y, c, look);
}

int Clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

void Draw(const Screen& screen) {
  int cols = 0, rows = 0;
  tty::TermSize(&cols, &rows);
  if (cols <= 0 || rows <= 0) return;
  if (cols != Tty.ShownCols || rows != Tty.ShownRows) {
    Tty.ShownCols = cols;
    Tty.ShownRows = rows;
    Tty.Shown.assign(size_t(cols) * rows, UnknownCell);
  }
  // Too small only when the windows on the screen do not fit the terminal: an 80x24 terminal
  // shows a dialog of 24 rows or fewer whole, without the notice.
  // A screen without windows (drawn cell by cell) counts whole.
  const bool anyWindow = screen.used.right > screen.used.left && screen.used.bottom > screen.used.top;
  const RECT used = anyWindow ? screen.used : RECT{0, 0, screen.cols, screen.rows};
  bool tooSmall = used.right - used.left > cols || used.bottom - used.top > rows;
  int viewRows = tooSmall && rows > 1 ? rows - 1 : rows;
  int maxX = screen.cols > cols ? screen.cols - cols : 0;
  int maxY = screen.rows > viewRows ? screen.rows - viewRows : 0;
  int vx = maxX / 2, vy = maxY / 2;  // dialogs sit in the middle of the screen
  if (!tooSmall) {
    // The view moves as little as it must to hold the windows.
    if (used.left < vx) vx = used.left;
    if (used.right > vx + cols) vx = used.right - cols;
    if (used.top < vy) vy = used.top;
    if (used.bottom > vy + viewRows) vy = used.bottom - viewRows;
  }
  if (screen.caretVisible) {
    if (screen.caret.x < vx) vx = screen.caret.x;
    if (screen.caret.x >= vx + cols) vx = screen.caret.x - cols + 1;
    if (screen.caret.y < vy) vy = screen.caret.y;
    if (screen.caret.y >= vy + viewRows) vy = screen.caret.y - viewRows + 1;
  }
  vx = Clamp(vx, 0, maxX);
  vy = Clamp(vy, 0, maxY);
  if (vx != Tty.ViewX || vy != Tty.ViewY || viewRows != Tty.ViewRows) ForgetShown();
  Tty.ViewX = vx;
  Tty.ViewY = vy;
  Tty.ViewRows = viewRows;

  tty::Abilities can = tty::TermAbilities();
  tty::ColourDepth depth = can.Depth;
  size_t have = screen.cells.size();
  for (int y = 0; y < viewRows; ++y) {
    for (int x = 0; x < cols; ++x) {
      int sx = x + vx, sy = y + vy;
      size_t at = size_t(sy) * screen.cols + sx;
      const Cell& cell = sx < screen.cols && sy < screen.rows && at < have ? screen.cells[at] : BeyondCell;
      Cell& shown = Tty.Shown[size_t(y) * cols + x];
      if (shown == cell) continue;
      shown = cell;
      const Cell& left = sx > 0 && sx - 1 < screen.cols && at - 1 < have ? screen.cells[at - 1] : BeyondCell;
      DrawCell(x, y, cell, left, can);
      // A wide character's right half is drawn again with it (it may need its stand-in).
      if (x + 1 < cols && CharCells(cell.ch) == 2) Tty.Shown[size_t(y) * cols + x + 1] = UnknownCell;
    }
  }
  // The notice and the busy mark are drawn over the cells; their cells are redrawn from the
  // screen once they are gone.
  Look notice = tty::LookFor(RGB(255, 255, 255), RGB(128, 0, 0), depth);
  if (tooSmall) {
    char text[64];
    std::snprintf(text, sizeof text, "terminal too small: %dx%d needed", screen.cols, screen.rows);
    std::string line(text);
    line.resize(size_t(cols), ' ');
    tty::TermText(0, rows - 1, line.c_str(), notice);
    for (int x = 0; x < cols; ++x) Tty.Shown[size_t(rows - 1) * cols + x] = UnknownCell;
  }
  if (screen.busy) {
    int width = int(sizeof BusyMark) - 1;
    int x0 = cols > width ? cols - width : 0;
    tty::TermText(x0, rows - 1, BusyMark, tty::LookFor(RGB(255, 255, 255), RGB(0, 0, 128), depth));
    for (int x = x0; x < cols; ++x) Tty.Shown[size_t(rows - 1) * cols + x] = UnknownCell;
  }
  int cx = screen.caret.x - vx, cy = screen.caret.y - vy;
  tty::TermCaret(screen.caretVisible && cx >= 0 && cx < cols && cy >= 0 && cy < viewRows, cx, cy);
  tty::TermFlush();
}

void AtExit() {
  // exit() from anywhere (the start-up catch point among others) leaves the terminal sane.
  TtyDriver.Stop();
}

void Offer(int* cols, int* rows) {
  if (*cols < MinCols) *cols = MinCols;
  if (*rows < MinRows) *rows = MinRows;
}

bool Start(int* cols, int* rows) {
  if (Tty.Started) {
    tty::TermSize(cols, rows);
    Offer(cols, rows);
    return true;
  }
  if (!tty::TermOpen(cols, rows)) return false;
  Offer(cols, rows);
  if (!Tty.ExitHook) {
    Tty.ExitHook = true;
    std::atexit(AtExit);
  }
  Tty.Started = true;
  Tty.Suspended = false;
  Tty.HaveLast = false;
  Tty.ShownCols = Tty.ShownRows = 0;
  Tty.Shown.clear();
  return true;
}

void Stop() {
  if (!Tty.Started) return;
  Tty.Started = false;
  Tty.Suspended = false;
  tty::TermClose();
}

void Present(const Screen& screen) {
  Tty.Last = screen;
  Tty.HaveLast = true;
  if (!Tty.Started || Tty.Suspended) return;
  Draw(Tty.Last);
}

bool WaitInput(InputEvent* event, int timeoutMs) {
  long long deadline = timeoutMs < 0 ? -1 : tty::TermNowMs() + timeoutMs;
  for (;;) {
    long long left = deadline < 0 ? -1 : deadline - tty::TermNowMs();
    if (deadline >= 0 && left < 0) left = 0;
    tty::RawInput raw;
    if (!tty::TermRead(&raw, int(left))) return false;
    switch (raw.Kind) {
      case tty::RawInput::Kind::Char:
      case tty::RawInput::Kind::Key:
        if (tty::KeyEvent(raw, event)) return true;
        tty::TermBeep();
        break;
      case tty::RawInput::Kind::Mouse: {
        if (raw.Y >= Tty.ViewRows) break;  // the notice row
        int x = raw.X + Tty.ViewX, y = raw.Y + Tty.ViewY;
        if (Tty.HaveLast && (x >= Tty.Last.cols || y >= Tty.Last.rows)) break;
        *event = InputEvent{};
        event->kind = InputEvent::Kind::Mouse;
        event->x = x;
        event->y = y;
        event->button = raw.Button;
        event->down = raw.Down;
        event->mods = raw.Mods;
        return true;
      }
      case tty::RawInput::Kind::Resize:
        tty::TermRepaintAll();
        if (Tty.HaveLast) Draw(Tty.Last);  // clipped until the window system lays out anew
        *event = InputEvent{};
        event->kind = InputEvent::Kind::Resize;
        event->cols = raw.Cols;
        event->rows = raw.Rows;
        Offer(&event->cols, &event->rows);
        return true;
      case tty::RawInput::Kind::Hangup:
        *event = InputEvent{};
        event->kind = InputEvent::Kind::Quit;
        return true;
      case tty::RawInput::Kind::None:
        break;
    }
  }
}

DWORD Now() { return DWORD(tty::TermNowMs()); }

void Suspend() {
  if (!Tty.Started || Tty.Suspended) return;
  Tty.Suspended = true;
  tty::TermSuspend();
}

void Resume() {
  if (!Tty.Started || !Tty.Suspended) return;
  Tty.Suspended = false;
  tty::TermResume();
  // The started program may have written anywhere: everything is drawn anew.
  ForgetShown();
  if (Tty.HaveLast) Draw(Tty.Last);
}

bool Interactive() { return true; }

// The terminal keeps its own time: nothing to do per PeekMessage.
void NotePeek() {}

bool SharesTerminal() { return true; }

}  // namespace

const Driver TtyDriver = {"tty",   Start,  Stop,        WaitInput, Present,       Now,
                          Suspend, Resume, Interactive, NotePeek,  SharesTerminal};

}  // namespace win16::driver
