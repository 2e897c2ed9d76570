// The screen of cells and painting: frames and captions on the cell device, the map of which
// window shows in each cell (the clipping of every device context), exposure and invalid
// regions, InvalidateRect, UpdateWindow, BeginPaint and EndPaint, the caret, and presenting the
// screen through the driver. Owns the driver::Screen that windows draw into.
#include <algorithm>

#include "window/gdi/GdiInternal.h"
#include "window/user/UserInternal.h"
#include "win16/keyboard.h"

namespace win16::user {
namespace {

// Screen.cells and Owners both hold one entry per cell at index y * cols + x, so they have to be
// sized together. LayoutDirty asks EnsureLayout to rebuild Owners; Dirty asks PresentIfDirty to
// send the cells to the driver.
struct ScreenState {
  driver::Screen Screen;
  std::vector<HWND> Owners;  // cols * rows; 0 the desktop
  bool LayoutDirty = true;
  bool Dirty = true;
  HWND CaretOwner = 0;
  POINT CaretClient{0, 0};
  ScreenState() { Resize(80, 25); }
  void Resize(int cols, int rows) {
    Screen.cols = std::max(cols, 1);
    Screen.rows = std::max(rows, 1);
    Screen.cells.assign(size_t(Screen.cols * Screen.rows), driver::Cell{});
    // Every cell changes hands at the next layout, so everything is painted anew.
    Owners.assign(Screen.cells.size(), HWND(0xFFFF));
    LayoutDirty = true;
    Dirty = true;
  }
};

// The static is built before the driver is started, so a call back into State() during that start
// finds it already constructed.
ScreenState& State() {
  static ScreenState state;
  driver::EnsureStarted();  // the driver gives the screen its size
  return state;
}

// Rectangles are half-open. Inputs that do not meet give a zero extent, never a negative one:
// columns 0..5 and 8..10 give left 8 and right 5, and right is then raised to 8.
RECT Intersect(const RECT& a, const RECT& b) {
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
         std::min(a.bottom, b.bottom)};
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  return r;
}

bool Empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

// The bounding box of both. An empty side is skipped, so an accumulator that starts as {0,0,0,0}
// does not stretch the result to the screen's origin.
RECT Union(const RECT& a, const RECT& b) {
  if (Empty(a)) return b;
  if (Empty(b)) return a;
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
          std::max(a.bottom, b.bottom)};
}

// Gives the cells of a window (within clip) to it, then to its children, bottom child first.
void AssignCells(const Window* w, const RECT& clip, std::vector<HWND>& owners, int cols) {
  // The last writer of a cell keeps it, so a child written after its parent, and an upper sibling
  // after a lower one, ends up on top.
  RECT r = Intersect(WindowRectOnScreen(w), clip);
  for (int y = r.top; y < r.bottom; y++)
    for (int x = r.left; x < r.right; x++) owners[size_t(y * cols + x)] = w->Handle;
  // Children are confined to the part of the client area that survived the clip, so they can cover
  // neither the parent's frame nor cells outside an ancestor.
  RECT c = Intersect(ClientRectOnScreen(w), r);
  for (auto it = w->Children.rbegin(); it != w->Children.rend(); ++it) {
    // Skipping a hidden child skips its whole subtree.
    const Window* child = Find(*it);
    if (child && (child->Style & WS_VISIBLE) && !child->Destroying)
      AssignCells(child, c, owners, cols);
  }
}

}  // namespace

FrameSize FrameOf(DWORD style, bool child, int height) {
  FrameSize f;
  // WS_CAPTION is WS_BORDER and WS_DLGFRAME together, so the whole mask is compared; one of the
  // two bits alone means a plain border.
  if ((style & WS_CAPTION) == WS_CAPTION) {
    f.Left = f.Right = f.Bottom = f.Top = 1;
    f.Caption = true;
  } else if (child) {
    if (style & (WS_BORDER | WS_DLGFRAME)) {
      // A border on the cell device takes whole cells: a box where there is room for one,
      // else a bracket at each side of the first row.
      if (height >= 3) {
        f.Left = f.Right = f.Top = f.Bottom = 1;
      } else {
        // A bordered child 10 cells wide and one row high keeps its row, with 8 client cells
        // between the brackets.
        f.Left = f.Right = 1;
        f.Brackets = true;
      }
    }
  } else if (style & (WS_BORDER | WS_DLGFRAME | DS_MODALFRAME)) {
    f.Left = f.Right = f.Top = f.Bottom = 1;
  }
  return f;
}

RECT ClientRectOnScreen(const Window* w) {
  RECT r = WindowRectOnScreen(w);
  FrameSize f = FrameOf(w->Style, w->Parent != 0, r.bottom - r.top);
  RECT c{r.left + f.Left, r.top + f.Top, r.right - f.Right, r.bottom - f.Bottom};
  // A frame can be larger than its window. A boxed window over columns 5..6 gives left 6 and right
  // 5, which becomes an empty client area at 6.
  if (c.right < c.left) c.right = c.left;
  if (c.bottom < c.top) c.bottom = c.top;
  return c;
}

driver::Screen& TheScreen() { return State().Screen; }

// An unchanged size returns early and keeps the cells and their owners; a real change blanks the
// screen and has everything painted again.
void SetScreenSize(int cols, int rows) {
  ScreenState& s = State();
  if (cols == s.Screen.cols && rows == s.Screen.rows && !s.Screen.cells.empty()) return;
  s.Resize(cols, rows);
}

void LayoutChanged() { State().LayoutDirty = true; }

// The owner 0xFFFF matches no entry of the next map, so EnsureLayout treats each cell as changed.
// The cells keep their contents until they are painted over.
void RepaintAll() {
  ScreenState& s = State();
  s.Owners.assign(s.Screen.cells.size(), HWND(0xFFFF));
  s.LayoutDirty = true;
  s.Dirty = true;
}
void MarkScreenDirty() { State().Dirty = true; }

// Builds a new owner map from the visible windows, compares it with the old one and repaints or
// invalidates just the cells that differ. Moving, showing or hiding a window therefore needs only
// LayoutChanged.
void EnsureLayout() {
  ScreenState& s = State();
  if (!s.LayoutDirty) return;
  // Cleared before the work, so a layout change flagged meanwhile is kept for the next call.
  s.LayoutDirty = false;
  int cols = s.Screen.cols, rows = s.Screen.rows;
  std::vector<HWND> owners(size_t(cols * rows), 0);
  RECT screen{0, 0, cols, rows};
  auto& z = TopLevelWindows();
  RECT used{0, 0, 0, 0};
  // Walked from the back of the z-order to the front, so the topmost window claims its cells last.
  for (auto it = z.rbegin(); it != z.rend(); ++it) {
    const Window* w = Find(*it);
    if (!w || !(w->Style & WS_VISIBLE) || w->Destroying) continue;
    AssignCells(w, screen, owners, cols);
    used = Union(used, Intersect(WindowRectOnScreen(w), screen));
  }
  s.Screen.used = used;
  // Cells that changed hands: the desktop paints its own, windows get them invalidated.
  std::map<HWND, RECT> exposed;
  COLORREF desktop = GetSysColor(COLOR_BACKGROUND);
  for (int y = 0; y < rows; y++) {
    for (int x = 0; x < cols; x++) {
      size_t i = size_t(y * cols + x);
      if (owners[i] == s.Owners[i]) continue;
      if (owners[i] == 0) {
        s.Screen.cells[i] = driver::Cell{' ', desktop, desktop};
        s.Dirty = true;
      } else {
        RECT cell{x, y, x + 1, y + 1};
        auto it = exposed.find(owners[i]);
        // Each window gets one bounding box: exposed cells (2,1) and (5,3) become {2,1,6,4}, which
        // also takes in cells between them that did not change.
        exposed[owners[i]] = it == exposed.end() ? cell : Union(it->second, cell);
      }
    }
  }
  s.Owners = std::move(owners);
  // The children are left out of the invalidation because a child with changed cells has its own
  // entry here.
  for (auto& [h, r] : exposed) {
    if (Window* w = Find(h)) {
      w->NcPaint = true;
      InvalidateScreenRect(w, r, true, false);
    }
  }
}

// Brings the map up to date first, so an answer never comes from an old layout. 0 stands for the
// desktop and also for a point off the screen.
HWND CellOwner(int x, int y) {
  ScreenState& s = State();
  EnsureLayout();
  if (x < 0 || y < 0 || x >= s.Screen.cols || y >= s.Screen.rows) return 0;
  return s.Owners[size_t(y * s.Screen.cols + x)];
}

HWND WindowFromPointInternal(POINT p) {
  HWND h = CellOwner(p.x, p.y);
  // A disabled child passes the point to its parent, as the platform's WindowFromPoint does.
  Window* w = Find(h);
  while (w && w->Parent && (w->Style & WS_DISABLED)) w = Find(w->Parent);
  return w ? w->Handle : 0;
}

namespace {

// Writes one cell if the owner map gives it to the caller; anyOwner skips that test. Writes off
// the screen or to another window's cells are dropped silently, which is how drawing gets clipped.
void Store(HWND owner, bool anyOwner, int x, int y, const driver::Cell& cell) {
  ScreenState& s = State();
  if (x < 0 || y < 0 || x >= s.Screen.cols || y >= s.Screen.rows) return;
  if (!anyOwner && CellOwner(x, y) != owner) return;
  const size_t at = size_t(y * s.Screen.cols + x);
  driver::Cell& c = s.Screen.cells[at];
  // An identical cell leaves Dirty alone, so repainting the same contents does not cause another
  // Present.
  if (c == cell) return;
  // A wide character written over in part is gone: its other half becomes a blank.
  const bool wasTail = c.line == 0 && c.ch == driver::WideTail;
  const bool wasWide = c.line == 0 && CharCells(c.ch) == 2;
  c = cell;
  s.Dirty = true;
  // A new tail leaves the cell to its left alone, since PutText has just stored the lead there.
  const bool isTail = cell.line == 0 && cell.ch == driver::WideTail;
  if (wasTail && !isTail && x > 0) {
    driver::Cell& lead = s.Screen.cells[at - 1];
    if (lead.line == 0 && CharCells(lead.ch) == 2) lead.ch = ' ';
  }
  if (wasWide && x + 1 < s.Screen.cols) {
    driver::Cell& tail = s.Screen.cells[at + 1];
    if (tail.line == 0 && tail.ch == driver::WideTail) tail.ch = ' ';
  }
}

}  // namespace

void PutCell(HWND owner, bool anyOwner, int x, int y, char32_t ch, COLORREF fg, COLORREF bg,
             BYTE attr) {
  // A control character is stored as a blank.
  Store(owner, anyOwner, x, y, driver::Cell{IsControlChar(ch) ? char32_t(' ') : ch, fg, bg, attr, 0});
}

// left and right bound the screen columns that may be written, right excluded. The position
// advances over characters that are cut off too, so the visible part stays in place.
void PutText(HWND owner, bool anyOwner, int x, int y, std::string_view text, int left, int right,
             COLORREF fg, COLORREF bg, BYTE attr) {
  int cx = x;
  for (size_t i = 0; i < text.size();) {
    const char32_t ch = NextUtf8(text, i);
    const int cells = CharCells(ch);
    // Characters that take no cell of their own are dropped, not combined with the one before.
    if (cells == 0) continue;
    if (cells == 2) {
      if (cx >= left && cx + 1 < right) {
        PutCell(owner, anyOwner, cx, y, ch, fg, bg, attr);
        Store(owner, anyOwner, cx + 1, y, driver::Cell{driver::WideTail, fg, bg, attr, 0});
      } else if (cx >= left && cx < right) {
        PutCell(owner, anyOwner, cx, y, ' ', fg, bg, attr);  // half of it would be cut off
      } else if (cx + 1 >= left && cx + 1 < right) {
        // With left at 10, a wide character starting in column 9 has only its second half in view,
        // so column 10 gets a blank.
        PutCell(owner, anyOwner, cx + 1, y, ' ', fg, bg, attr);
      }
    } else if (cx >= left && cx < right) {
      PutCell(owner, anyOwner, cx, y, ch, fg, bg, attr);
    }
    cx += cells;
  }
}

// arms says which sides of the cell the line reaches. The cell also carries a plain character for
// it: '-' for across, '|' for down, '+' for corners and other joins.
void PutLine(HWND owner, bool anyOwner, int x, int y, BYTE arms, COLORREF fg, COLORREF bg,
             BYTE attr) {
  constexpr BYTE across = driver::LineLeft | driver::LineRight;
  constexpr BYTE down = driver::LineUp | driver::LineDown;
  BYTE standIn = arms == across ? '-' : arms == down ? '|' : '+';
  Store(owner, anyOwner, x, y, driver::Cell{standIn, fg, bg, attr, arms});
}

// Adds attribute bits to a cell already drawn and keeps its character and colours. It removes no
// bits; drawing the cell again replaces them.
void MarkCell(HWND window, int x, int y, BYTE attr) {
  Window* w = Find(window);
  if (!w) return;
  RECT c = ClientRectOnScreen(w);
  POINT p{c.left + x, c.top + y};
  if (p.x < c.left || p.x >= c.right || p.y < c.top || p.y >= c.bottom) return;
  if (CellOwner(p.x, p.y) != window) return;
  ScreenState& s = State();
  driver::Cell& cell = s.Screen.cells[size_t(p.y * s.Screen.cols + p.x)];
  if ((cell.attr & attr) != attr) {
    cell.attr |= attr;
    s.Dirty = true;
  }
}

void DrawCells(HWND window, int x, int y, const std::string& text, COLORREF fg, COLORREF bg,
               BYTE attr) {
  Window* w = Find(window);
  if (!w) return;
  RECT c = ClientRectOnScreen(w);
  int sy = c.top + y;
  if (sy < c.top || sy >= c.bottom) return;
  // A negative x starts the text left of the client area, and PutText cuts off that part.
  PutText(window, false, c.left + x, sy, text, c.left, c.right, fg, bg, attr);
}

void FillCells(HWND window, const RECT& clientRect, char32_t ch, COLORREF fg, COLORREF bg,
               BYTE attr) {
  Window* w = Find(window);
  if (!w) return;
  RECT c = ClientRectOnScreen(w);
  RECT r{c.left + clientRect.left, c.top + clientRect.top, c.left + clientRect.right,
         c.top + clientRect.bottom};
  r = Intersect(r, c);
  for (int y = r.top; y < r.bottom; y++)
    for (int x = r.left; x < r.right; x++) PutCell(window, false, x, y, ch, fg, bg, attr);
}

// The position is kept in client coordinates and converted at each present, so the caret follows
// its window when that moves. There is one caret; a new owner replaces the old.
void ShowCaretAt(HWND window, int clientX, int clientY) {
  ScreenState& s = State();
  s.CaretOwner = window;
  s.CaretClient = {clientX, clientY};
  s.Dirty = true;
}

void HideCaret(HWND window) {
  ScreenState& s = State();
  // Only the current owner can hide the caret, so a window that lost it cannot turn off another's.
  if (s.CaretOwner != window) return;
  s.CaretOwner = 0;
  s.Screen.caretVisible = false;
  s.Dirty = true;
}

void PresentIfDirty() {
  ScreenState& s = State();
  // The layout comes first because it may repaint desktop cells and set Dirty.
  EnsureLayout();
  bool caret = false;
  if (Window* w = Find(s.CaretOwner); w && IsVisibleOnScreen(w)) {
    RECT c = ClientRectOnScreen(w);
    POINT p{c.left + s.CaretClient.x, c.top + s.CaretClient.y};
    // The caret shows only where its window owns the cell, so it vanishes when another window
    // covers it or it lies off the screen.
    if (CellOwner(p.x, p.y) == s.CaretOwner) {
      caret = true;
      if (!s.Screen.caretVisible || p.x != s.Screen.caret.x || p.y != s.Screen.caret.y)
        s.Dirty = true;
      s.Screen.caret = p;
    }
  }
  if (caret != s.Screen.caretVisible) s.Dirty = true;
  s.Screen.caretVisible = caret;
  if (!s.Dirty) return;
  s.Dirty = false;
  driver::Current().Present(s.Screen);
}

// ---- Frames ---------------------------------------------------------------------------------

void PaintNonClient(HWND window) {
  // Draws with the window as owner, so frame cells covered by other windows are left alone.
  Window* w = Find(window);
  if (!w || !IsVisibleOnScreen(w)) return;
  RECT r = WindowRectOnScreen(w);
  int width = r.right - r.left, height = r.bottom - r.top;
  FrameSize f = FrameOf(w->Style, w->Parent != 0, height);
  if (!f.Left && !f.Top && !f.Right && !f.Bottom) return;
  COLORREF fg = GetSysColor(COLOR_WINDOWFRAME), bg = GetSysColor(COLOR_BTNFACE);
  // A disabled control's frame is dim with its text; a disabled dialog (the owner of a modal
  // one) keeps its looks.
  BYTE attr = w->Parent && (w->Style & WS_DISABLED) ? driver::CellDim : 0;
  auto put = [&](int x, int y, char ch, COLORREF cf, COLORREF cb) {
    PutCell(window, false, r.left + x, r.top + y, BYTE(ch), cf, cb, attr);
  };
  auto line = [&](int x, int y, BYTE arms) {
    PutLine(window, false, r.left + x, r.top + y, arms, fg, bg, attr);
  };
  if (f.Brackets) {
    put(0, 0, '[', fg, bg);
    put(width - 1, 0, ']', fg, bg);
    // FrameOf gives brackets only below a height of 3, so this blanks at most one further row at
    // the sides.
    for (int y = 1; y < height; y++) {
      put(0, y, ' ', fg, bg);
      put(width - 1, y, ' ', fg, bg);
    }
    return;
  }
  using namespace driver;
  for (int y = 1; y < height - 1; y++) {
    line(0, y, LineUp | LineDown);
    line(width - 1, y, LineUp | LineDown);
  }
  for (int x = 1; x < width - 1; x++) line(x, height - 1, LineLeft | LineRight);
  line(0, height - 1, LineUp | LineRight);
  line(width - 1, height - 1, LineUp | LineLeft);
  if (!f.Caption) {
    for (int x = 1; x < width - 1; x++) line(x, 0, LineLeft | LineRight);
    line(0, 0, LineDown | LineRight);
    line(width - 1, 0, LineDown | LineLeft);
    return;
  }
  // The caption bar: the system menu box at the left, the title centred in the rest.
  bool active = ActiveRef() == window;
  COLORREF cb = GetSysColor(active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION);
  COLORREF cf = GetSysColor(COLOR_CAPTIONTEXT);
  // The bar fills the whole top row, corners included, so a captioned frame has line corners only
  // at the bottom.
  for (int x = 0; x < width; x++) put(x, 0, ' ', cf, cb);
  int start = 0;
  if (w->Style & WS_SYSMENU) {
    put(0, 0, '[', cf, cb);
    put(1, 0, '-', cf, cb);
    put(2, 0, ']', cf, cb);
    start = 3;
  }
  // One blank cell is kept at each side of the title. Width 30 with a menu box gives start 3 and
  // room 25, so a title of 5 cells begins at 3 + 1 + 10 = 14.
  int room = width - start - 2;
  // Cut to the room by characters, never inside one.
  std::string title = w->Text.substr(0, FitCells(w->Text, std::max(room, 0)));
  int x = start + 1 + (room - TextCells(title)) / 2;
  PutText(window, false, r.left + x, r.top, title, r.left, r.left + width, cf, cb, attr);
}

// ---- Invalid regions ------------------------------------------------------------------------

void InvalidateScreenRect(Window* w, const RECT& screenRect, bool erase, bool children) {
  // A window that is not visible collects no invalid region; EnsureLayout invalidates its cells
  // once it shows.
  if (!w || !IsVisibleOnScreen(w)) return;
  RECT c = ClientRectOnScreen(w);
  RECT r = Intersect(c, screenRect);
  if (!Empty(r)) {
    RECT local{r.left - c.left, r.top - c.top, r.right - c.left, r.bottom - c.top};
    // The region is a single rectangle in client coordinates: {0,0,2,1} joined with {5,3,6,4}
    // becomes {0,0,6,4}.
    w->Update = w->HasUpdate ? Union(w->Update, local) : local;
    w->HasUpdate = true;
    // An erase request stays set until BeginPaint takes it, even if later calls ask for none.
    w->Erase = w->Erase || erase;
  }
  if (!children) return;
  for (HWND h : w->Children) {
    Window* child = Find(h);
    if (!child || !IsVisibleOnScreen(child)) continue;
    RECT cr = Intersect(WindowRectOnScreen(child), Intersect(screenRect, c));
    if (Empty(cr)) continue;
    child->NcPaint = true;
    InvalidateScreenRect(child, cr, erase, true);
  }
}

}  // namespace win16::user

namespace win16 {
using namespace user;

void InvalidateRect(HWND window, const RECT* rect, BOOL erase) {
  if (!window) {
    // Without a window, rect is ignored and all top-level windows are invalidated whole.
    for (HWND h : TopLevelWindows()) InvalidateRect(h, nullptr, erase);
    return;
  }
  Window* w = Find(window);
  if (!w) return;
  RECT c = ClientRectOnScreen(w);
  RECT r = c;
  if (rect) r = {c.left + rect->left, c.top + rect->top, c.left + rect->right, c.top + rect->bottom};
  InvalidateScreenRect(w, r, erase != 0, true);
}

// Paints at once by calling the window procedure, past the message queue, and then does the same
// for the children, so they draw after their parent.
void UpdateWindow(HWND window) {
  Window* w = Find(window);
  if (!w || !IsVisibleOnScreen(w)) return;
  EnsureLayout();
  if (w->NcPaint) {
    w->NcPaint = false;
    CallProc(w, WM_NCPAINT, 0, 0);
  }
  // The window is looked up again after each call, because a handler may destroy it.
  if ((w = Find(window)) && w->HasUpdate) CallProc(w, WM_PAINT, 0, 0);
  if (!(w = Find(window))) return;
  // A copy, since a paint handler may change the list during the loop.
  std::vector<HWND> children = w->Children;
  for (HWND c : children) UpdateWindow(c);
}

HDC BeginPaint(HWND window, PAINTSTRUCT* paint) {
  Window* w = Find(window);
  if (!w || !paint) return 0;
  EnsureLayout();
  *paint = PAINTSTRUCT{};
  RECT update = w->HasUpdate ? w->Update : RECT{0, 0, 0, 0};
  // Validated before any handler runs, so an invalidation made while erasing or painting remains
  // for the next WM_PAINT.
  w->HasUpdate = false;
  bool erased = false;
  bool requested = w->Erase;
  if (w->Erase) {
    w->Erase = false;
    HDC dc = gdi::OpenWindowDC(window, true, &update);
    erased = CallProc(w, WM_ERASEBKGND, dc, 0) != 0;
    ReleaseDC(window, dc);
    if (!Find(window)) return 0;
  }
  paint->hdc = gdi::OpenWindowDC(window, true, &update);
  paint->rcPaint = update;
  // fErase tells the program to erase by itself: it is set only when an erase was requested and
  // WM_ERASEBKGND returned 0.
  paint->fErase = requested && !erased ? TRUE : FALSE;
  return paint->hdc;
}

void EndPaint(HWND window, const PAINTSTRUCT* paint) {
  // Only the device context is released; BeginPaint has already validated the region.
  if (paint) ReleaseDC(window, paint->hdc);
}

}  // namespace win16
