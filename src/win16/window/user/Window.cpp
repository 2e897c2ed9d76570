// Window classes and window records: RegisterClass, CreateWindow, DestroyWindow, the visible and
// enabled state, texts, rectangles, extra bytes, parent and owner, focus and activation.
// Owns the handle table, the class list and the z-order of the top-level windows; the records
// are reached through Find(). Called by the stub, the dialog manager and the controls.
#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "window/user/UserInternal.h"
#include "win16/kernel.h"

namespace win16::user {
namespace {

// All state of the window system in this file, held in a single instance behind Table(). The
// records sit in unique_ptr, so a Window* keeps its address while the map grows. It dies when the
// record is erased, which is why code that has called a window procedure looks the handle up
// again.
struct WindowTable {
  std::unordered_map<HWND, std::unique_ptr<Window>> Windows;  // every lookup of a window goes here
  std::vector<std::unique_ptr<WindowClass>> Classes;
  std::vector<HWND> TopLevel;  // z-order, top first
  HWND Focus = 0;
  HWND Active = 0;
  // The next candidate, not yet known to be free; NewHandle tests it against the table.
  HWND NextHandle = 0x0100;
  bool SystemClassesRegistered = false;
};

WindowTable& Table() {
  static WindowTable table;
  return table;
}

// Handles run upwards from 0x0100, wrapping inside 16 bits and skipping handles in use.
HWND NewHandle() {
  WindowTable& t = Table();
  for (;;) {
    // After 0xFFFF the increment wraps to 0, which the next test lifts to 0x0100. So 0 is not
    // handed out and can stand for "no window".
    HWND h = t.NextHandle;
    t.NextHandle = HWND(t.NextHandle + 1);
    if (t.NextHandle < 0x0100) t.NextHandle = 0x0100;
    if (!t.Windows.count(h)) return h;
  }
}

// Folds a to z by hand, so "Button" matches "BUTTON" whatever the locale; other bytes must be
// equal. The length test comes first and keeps b[i] inside the string.
bool SameName(const std::string& a, LPCSTR b) {
  if (a.size() != std::strlen(b)) return false;
  for (size_t i = 0; i < a.size(); i++) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = char(x - 32);
    if (y >= 'a' && y <= 'z') y = char(y - 32);
    if (x != y) return false;
  }
  return true;
}

// Tokens for host pointers in a 32-bit lParam: a ring of slots, each token valid while the
// message that carries it is handled (the slots are reused only 64 tokens later).
constexpr LPARAM PointerTokenBase = 0x7E000000;
const void* PointerSlots[64];
unsigned NextPointerSlot = 0;

}  // namespace

// The first call returns 0x7E000000, the 64th 0x7E00003F, and the 65th reuses the first slot. A
// token must therefore be consumed while its message is handled and not be stored. Null maps to 0,
// which lies outside the token range and comes back as null.
LPARAM PointerParam(const void* pointer) {
  if (!pointer) return 0;
  unsigned slot = NextPointerSlot++ % 64;
  PointerSlots[slot] = pointer;
  return PointerTokenBase + LPARAM(slot);
}

// Values outside the 64 tokens give null instead of an index outside the array. The const is cast
// away because one token type serves both the text read by WM_SETTEXT and the buffer filled by
// WM_GETTEXT; a handler must know which one it holds.
void* ParamPointer(LPARAM lParam) {
  if (lParam < PointerTokenBase || lParam >= PointerTokenBase + 64) return nullptr;
  return const_cast<void*>(PointerSlots[lParam - PointerTokenBase]);
}

// Also returns windows whose destruction has begun; callers that care test Destroying. The pointer
// is good until DestroyWindow erases the record, so look it up again after anything that can run a
// window procedure.
Window* Find(HWND window) {
  if (!window) return nullptr;
  auto& windows = Table().Windows;
  auto it = windows.find(window);
  return it == windows.end() ? nullptr : it->second.get();
}

// Hands out the live list. DestroyWindow and ActivateWindow change it, so copy the handles before
// calling either of them in a loop.
std::vector<HWND>& TopLevelWindows() { return Table().TopLevel; }

bool AnyPaintPending() {
  for (const auto& [handle, w] : Table().Windows) {
    if (w->NcPaint || w->HasUpdate) return true;
  }
  return false;
}
HWND& FocusRef() { return Table().Focus; }
HWND& ActiveRef() { return Table().Active; }

// Registers the predefined classes on first use, so no separate start-up call is needed. The
// returned pointer survives later registrations, because the vector holds pointers to the classes,
// and ends with ResetWindowSystem.
WindowClass* FindClass(LPCSTR name) {
  if (!name) return nullptr;
  RegisterSystemClasses();
  for (auto& c : Table().Classes)
    if (SameName(c->Name, name)) return c.get();
  return nullptr;
}

// A child's Rect is relative to its parent's client area, so moving a parent needs no update of
// its children. With the parent's client area at (10, 5), a child at {2, 1, 12, 2} yields {12, 6,
// 22, 7}.
RECT WindowRectOnScreen(const Window* w) {
  RECT r = w->Rect;
  if (w->Parent) {
    if (const Window* p = Find(w->Parent)) {
      RECT pc = ClientRectOnScreen(p);
      r.left += pc.left;
      r.right += pc.left;
      r.top += pc.top;
      r.bottom += pc.top;
    }
  }
  return r;
}

// One hidden or dying ancestor hides the whole branch. A parent handle that no longer resolves
// ends the loop and counts as not visible.
bool IsVisibleOnScreen(const Window* w) {
  while (w) {
    if (!(w->Style & WS_VISIBLE) || w->Destroying) return false;
    if (!w->Parent) return true;
    w = Find(w->Parent);
  }
  return false;
}

// Follows parents, not owners: a disabled owner does not make its owned windows count as disabled.
bool IsEnabledTree(const Window* w) {
  while (w) {
    if (w->Style & WS_DISABLED) return false;
    if (!w->Parent) return true;
    w = Find(w->Parent);
  }
  return false;
}

// Follows parent links and stops at the first window without one, which may be the window itself.
// An unknown handle gives 0.
HWND TopLevelOf(HWND window) {
  Window* w = Find(window);
  while (w && w->Parent) w = Find(w->Parent);
  return w ? w->Handle : 0;
}

// A window counts as its own descendant. Handle 0 gives false, so callers can pass an empty focus
// or capture without a test.
bool IsDescendant(HWND ancestor, HWND window) {
  for (Window* w = Find(window); w; w = Find(w->Parent))
    if (w->Handle == ancestor) return true;
  return false;
}

void RegisterSystemClasses() {
  WindowTable& t = Table();
  if (t.SystemClassesRegistered) return;
  // Set before the list is filled, so a nested call returns at once. ResetWindowSystem clears it,
  // and the next FindClass registers the classes anew.
  t.SystemClassesRegistered = true;
  struct SystemClass {
    const char* Name;
    WNDPROC Proc;
    int Extra;
    int Brush;  // system colour index + 1, 0 for none
  };
  // The predefined classes of dialog templates (0x80 to 0x85) and the dialog class.
  static const SystemClass Classes[] = {
      {"BUTTON", ButtonWndProc, 0, 0},
      {"EDIT", EditWndProc, 0, COLOR_WINDOW + 1},
      {"STATIC", StaticWndProc, 0, 0},
      {"LISTBOX", PlainControlWndProc, 0, COLOR_WINDOW + 1},
      {"SCROLLBAR", PlainControlWndProc, 0, COLOR_SCROLLBAR + 1},
      {"COMBOBOX", PlainControlWndProc, 0, COLOR_WINDOW + 1},
      {"#32770", DialogWndProc, DLGWINDOWEXTRA, COLOR_BTNFACE + 1},
  };
  for (const SystemClass& s : Classes) {
    auto c = std::make_unique<WindowClass>();
    c->Name = s.Name;
    c->Info.lpfnWndProc = s.Proc;
    c->Info.cbWndExtra = s.Extra;
    c->Info.hCursor = LoadCursor(0, IDC_ARROW);
    c->Info.hbrBackground = HBRUSH(s.Brush);
    t.Classes.push_back(std::move(c));
  }
}

void ResetWindowSystem() {
  WindowTable& t = Table();
  // Destroy top-level windows from the top down; each takes its children and owned windows.
  while (!t.TopLevel.empty()) {
    // DestroyWindow runs window procedures and edits the list, so the front is read again on each
    // pass. When it refuses a handle, the entry is removed by hand; otherwise the loop would not
    // end.
    HWND h = t.TopLevel.front();
    if (!DestroyWindow(h)) t.TopLevel.erase(t.TopLevel.begin());
  }
  // The windows go before the classes, since each record holds a plain pointer to its class.
  t.Windows.clear();
  t.Classes.clear();
  t.SystemClassesRegistered = false;
  t.Focus = 0;
  t.Active = 0;
  t.NextHandle = 0x0100;
  ClearQueue();
  ClearKeyState();
  SetCursor(LoadCursor(0, IDC_ARROW));
  RepaintAll();
}

// ---- Activation and focus -------------------------------------------------------------------

// True when window is owned by owner, directly or through other owned windows.
static bool IsOwnedBy(HWND window, HWND owner) {
  // The depth limit ends the walk even if the owner links should form a ring.
  int depth = 0;
  for (Window* w = Find(window); w && depth < 64; w = Find(w->Owner), depth++)
    if (w->Owner == owner) return true;
  return false;
}

// Changes the z-order first, then tells the old window (WM_ACTIVATE with 0) and the new one (with
// 1). Active is already set when the messages go out, so handlers see the new state and a nested
// call for the same window returns at once. The focus is not touched here.
void ActivateWindow(HWND window) {
  WindowTable& t = Table();
  if (window == t.Active) return;
  HWND old = t.Active;
  t.Active = window;
  if (Window* w = Find(window)) {
    // The window goes to the top, with the windows it owns (a message box, say) above it.
    auto& z = t.TopLevel;
    // Gathered in z-order, so owned windows keep their order among themselves. With z = A, M, W, B
    // and M owned by W, activating W gathers M, W and leaves M, W, A, B.
    std::vector<HWND> group;
    for (HWND h : z)
      if (h != window && IsOwnedBy(h, window)) group.push_back(h);
    group.push_back(window);
    z.erase(std::remove_if(z.begin(), z.end(),
                           [&](HWND h) { return std::find(group.begin(), group.end(), h) != group.end(); }),
            z.end());
    z.insert(z.begin(), group.begin(), group.end());
    // Each owner up the chain remembers this window; GetLastActivePopup reads it back.
    for (Window* o = Find(w->Owner); o; o = Find(o->Owner)) o->LastActivePopup = window;
    LayoutChanged();
  }
  if (Window* o = Find(old)) {
    o->NcPaint = true;
    CallProc(o, WM_ACTIVATE, 0, MAKELPARAM(window, 0));
  }
  // Looked up again, because the old window's procedure may have destroyed the new one.
  if (Window* w = Find(window)) {
    w->NcPaint = true;
    CallProc(w, WM_ACTIVATE, 1, MAKELPARAM(old, 0));
  }
}

}  // namespace win16::user

namespace win16 {
using namespace user;

HWND GetActiveWindow() { return Table().Active; }
HWND GetFocus() { return Table().Focus; }

// Returns the previous focus, or 0 when the window is unknown, being destroyed, or lies in a
// disabled top-level window. Passing 0 takes the focus away from every window.
HWND SetFocus(HWND window) {
  WindowTable& t = Table();
  HWND old = t.Focus;
  if (window == old) return old;
  Window* w = Find(window);
  if (window && (!w || w->Destroying)) return 0;
  if (w) {
    HWND top = TopLevelOf(window);
    // The focus has to lie in the active top-level window, so that one is activated first. Its
    // WM_ACTIVATE handler may set the focus itself: if it already chose this window the work is
    // done, otherwise the holder is read again so that WM_KILLFOCUS reaches the right window.
    if (top != t.Active) {
      Window* tw = Find(top);
      if (!tw || !IsEnabledTree(tw)) return 0;
      ActivateWindow(top);
      if (t.Focus == window) return old;
      old = t.Focus;
    }
  }
  t.Focus = window;
  if (Window* o = Find(old)) CallProc(o, WM_KILLFOCUS, window, 0);
  // The WM_KILLFOCUS handler may have moved the focus on; then this window must not be told that
  // it has it.
  if (t.Focus == window)
    if (Window* n = Find(window)) CallProc(n, WM_SETFOCUS, old, 0);
  // In a dialog the default push button follows the focus.
  if (Window* n = Find(window); n && n->Parent && t.Focus == window)
    if (Window* p = Find(n->Parent); p && p->Dialog) CheckDefaultButton(p->Handle, window);
  return old;
}

// ---- Classes --------------------------------------------------------------------------------

ATOM RegisterClass(const WNDCLASS* windowClass) {
  if (!windowClass || !windowClass->lpszClassName || !windowClass->lpfnWndProc) return 0;
  // FindClass registers the predefined classes first, so their names are taken, in any case of
  // letters.
  if (FindClass(windowClass->lpszClassName)) return 0;
  auto c = std::make_unique<WindowClass>();
  c->Name = windowClass->lpszClassName;
  c->Info = *windowClass;
  // The caller's string need not outlive this call.
  c->Info.lpszClassName = nullptr;  // the name lives in Name
  auto& classes = Table().Classes;
  classes.push_back(std::move(c));
  // Derived from the list size after the insertion: seven predefined classes come first, so the
  // first class registered here gets 0xC008.
  return ATOM(0xC000 + classes.size());
}

// ---- Creation and destruction ---------------------------------------------------------------

HWND CreateWindow(LPCSTR className, LPCSTR text, DWORD style, int x, int y, int width, int height,
                  HWND parent, HMENU idOrMenu, HINSTANCE, void*) {
  // Puts the record into the table, then sends WM_NCCREATE and WM_CREATE, and finally shows and
  // activates the window. A child needs an existing parent; for other windows the parent argument
  // names the owner.
  WindowClass* c = FindClass(className);
  if (!c) return 0;
  bool child = (style & WS_CHILD) != 0;
  if (child && !Find(parent)) return 0;
  auto record = std::make_unique<Window>();
  Window* w = record.get();
  w->Handle = NewHandle();
  w->Class = c;
  w->Proc = c->Info.lpfnWndProc;
  w->Style = style;
  // An integer resource value is not a pointer to text and must not be read as one.
  w->Text = text && !IS_INTRESOURCE(text) ? text : "";
  w->Rect = {x, y, x + std::max(width, 0), y + std::max(height, 0)};
  w->Extra.assign(size_t(std::max(c->Info.cbWndExtra, 0)), 0);
  if (child) {
    w->Parent = parent;
    w->Id = idOrMenu;
  } else {
    // An owner is a top-level window: when a control is passed, the window that holds it is used.
    w->Owner = TopLevelOf(parent);
  }
  HWND h = w->Handle;
  WindowTable& t = Table();
  // Must come before the first message, since window procedures reach the record through Find. The
  // move passes on ownership only, so w still points to the same record.
  t.Windows[h] = std::move(record);
  if (child)
    Find(parent)->Children.push_back(h);
  else
    t.TopLevel.insert(t.TopLevel.begin(), h);
  // WM_NCCREATE returning 0 or WM_CREATE returning -1 refuses the creation. Both messages carry 0
  // in wParam and lParam, so handlers take their data from the record.
  if (!CallProc(w, WM_NCCREATE, 0, 0) || CallProc(Find(h), WM_CREATE, 0, 0) == -1) {
    DestroyWindow(h);
    return 0;
  }
  // A create handler may have destroyed its own window without reporting failure.
  if ((w = Find(h)) == nullptr) return 0;
  if (w->Style & WS_VISIBLE) {
    LayoutChanged();
    if (!child && !(w->Style & WS_DISABLED)) ActivateWindow(h);
  }
  return h;
}

// Order matters: owned windows, WM_DESTROY to this window, its children, WM_NCDESTROY, then the
// links and the record, and last the activation. A parent thus still has its children during
// WM_DESTROY and has lost them at WM_NCDESTROY.
BOOL DestroyWindow(HWND window) {
  Window* w = Find(window);
  if (!w || w->Destroying) return FALSE;
  WindowTable& t = Table();
  // Owned top-level windows go first, as the platform does.
  if (!w->Parent) {
    // Copied first, because each nested call removes entries from TopLevel.
    std::vector<HWND> owned;
    for (HWND h : t.TopLevel)
      if (Window* o = Find(h); o && o->Owner == window) owned.push_back(h);
    for (HWND h : owned) DestroyWindow(h);
  }
  w = Find(window);
  if (!w) return FALSE;
  // From here IsWindow is false, SetFocus refuses the window and a nested DestroyWindow returns
  // FALSE. The last point keeps the record in the table while the handlers below run.
  w->Destroying = true;
  if (w->Style & WS_VISIBLE) LayoutChanged();
  // Cleared directly, so no WM_KILLFOCUS is sent.
  if (IsDescendant(window, t.Focus)) t.Focus = 0;
  if (IsDescendant(window, GetCapture())) ReleaseCapture();
  HideCaret(window);
  CallProc(w, WM_DESTROY, 0, 0);
  // A copy, since each child removes itself from the parent's list.
  std::vector<HWND> children = Find(window)->Children;
  for (HWND c : children) DestroyWindow(c);
  w = Find(window);
  // The last message to the window; StaticWndProc drops its icon entry on it.
  CallProc(w, WM_NCDESTROY, 0, 0);
  RemoveTimersOf(window);
  w = Find(window);
  HWND owner = w->Owner;
  if (Window* p = Find(w->Parent)) {
    auto& ch = p->Children;
    ch.erase(std::remove(ch.begin(), ch.end(), window), ch.end());
  }
  auto& z = t.TopLevel;
  z.erase(std::remove(z.begin(), z.end(), window), z.end());
  // Handles are reused after wrapping, so a remembered one could later name an unrelated window.
  for (auto& [h, other] : t.Windows)
    if (other->LastActivePopup == window) other->LastActivePopup = 0;
  t.Windows.erase(window);
  LayoutChanged();
  if (t.Active == window) {
    // Cleared first, so ActivateWindow finds no old window to notify.
    t.Active = 0;
    // The owner takes the activation back when it can; else the topmost window that can.
    Window* next = Find(owner);
    // A disabled owner is passed over, so a modal window's owner must be enabled before the modal
    // window is destroyed if it is to become active again.
    if (!next || !IsVisibleOnScreen(next) || (next->Style & WS_DISABLED)) {
      next = nullptr;
      for (HWND h : z)
        if (Window* c = Find(h); c && IsVisibleOnScreen(c) && !(c->Style & WS_DISABLED)) {
          next = c;
          break;
        }
    }
    if (next) ActivateWindow(next->Handle);
  }
  return TRUE;
}

// False as soon as destruction has begun, although Find still returns the record.
BOOL IsWindow(HWND window) {
  Window* w = Find(window);
  return w && !w->Destroying;
}

// ---- State ----------------------------------------------------------------------------------

BOOL ShowWindow(HWND window, int command) {
  Window* w = Find(window);
  if (!w) return FALSE;
  // The result tells the earlier state, not success. When nothing changes, no message is sent and
  // no activation follows.
  bool was = (w->Style & WS_VISIBLE) != 0;
  bool show = command != SW_HIDE;
  if (was == show) return was;
  // Sent before the style bit changes, so the handler still sees the old state.
  CallProc(w, WM_SHOWWINDOW, show, 0);
  if (!(w = Find(window))) return was;
  if (show)
    w->Style |= WS_VISIBLE;
  else
    w->Style &= ~WS_VISIBLE;
  LayoutChanged();
  if (!show) {
    HWND focus = Table().Focus;
    // The focus must not stay inside a hidden child, so the parent gets it.
    if (w->Parent && IsDescendant(window, focus)) SetFocus(w->Parent);
    if (!w->Parent && Table().Active == window) {
      Table().Active = 0;
      if (Window* o = Find(w->Owner); o && IsVisibleOnScreen(o) && !(o->Style & WS_DISABLED))
        ActivateWindow(o->Handle);
    }
  } else if (!w->Parent && !(w->Style & WS_DISABLED)) {
    ActivateWindow(window);
  }
  return was;
}

BOOL IsWindowVisible(HWND window) {
  Window* w = Find(window);
  return w && IsVisibleOnScreen(w);
}

// Returns whether the window was disabled before the call. Disabling an already disabled window
// returns TRUE and sends nothing.
BOOL EnableWindow(HWND window, BOOL enable) {
  Window* w = Find(window);
  if (!w) return FALSE;
  bool wasDisabled = (w->Style & WS_DISABLED) != 0;
  if (wasDisabled == !enable) return wasDisabled;
  if (enable)
    w->Style &= ~WS_DISABLED;
  else
    w->Style |= WS_DISABLED;
  // A disabled window must not keep the keyboard, nor may a control inside it; this happens before
  // WM_ENABLE is sent.
  if (!enable && IsDescendant(window, Table().Focus)) SetFocus(0);
  if ((w = Find(window))) {
    CallProc(w, WM_ENABLE, enable, 0);
    if ((w = Find(window)) && w->Parent) {
      // A control's border is drawn dim while it is disabled.
      if (w->Style & (WS_BORDER | WS_DLGFRAME)) w->NcPaint = true;
      InvalidateRect(window, nullptr, TRUE);
    }
  }
  return wasDisabled;
}

// Looks at the window's own bit alone; IsEnabledTree also takes the ancestors into account.
BOOL IsWindowEnabled(HWND window) {
  Window* w = Find(window);
  return w && !(w->Style & WS_DISABLED);
}

void SetWindowText(HWND window, LPCSTR text) {
  // Goes through the window procedure rather than writing Text, so that a control can react, as
  // the static does by repainting. Null sets an empty text.
  if (Window* w = Find(window)) CallProc(w, WM_SETTEXT, 0, PointerParam(text ? text : ""));
}

int GetWindowText(HWND window, LPSTR buffer, int size) {
  Window* w = Find(window);
  if (!w || !buffer || size <= 0) return 0;
  // Leaves a valid empty string should the procedure write nothing. The size is capped at 0xFFFF
  // below to stay within 16 bits.
  buffer[0] = 0;
  return int(CallProc(w, WM_GETTEXT, WPARAM(std::min(size, 0xFFFF)), PointerParam(buffer)));
}

int GetWindowTextLength(HWND window) {
  Window* w = Find(window);
  return w ? int(CallProc(w, WM_GETTEXTLENGTH, 0, 0)) : 0;
}

void GetWindowRect(HWND window, RECT* rect) {
  if (!rect) return;
  Window* w = Find(window);
  *rect = w ? WindowRectOnScreen(w) : RECT{0, 0, 0, 0};
}

// The origin is (0, 0), so right and bottom are the width and height in cells; the paint code
// relies on this.
void GetClientRect(HWND window, RECT* rect) {
  if (!rect) return;
  Window* w = Find(window);
  if (!w) {
    *rect = {0, 0, 0, 0};
    return;
  }
  RECT c = ClientRectOnScreen(w);
  *rect = {0, 0, c.right - c.left, c.bottom - c.top};
}

// The second handle, the platform's insert-after window, is ignored: the z-order changes here
// through activation alone.
BOOL SetWindowPos(HWND window, HWND, int x, int y, int width, int height, UINT flags) {
  Window* w = Find(window);
  if (!w) return FALSE;
  RECT old = w->Rect;
  RECT r = old;
  if (!(flags & SWP_NOMOVE)) {
    // Moving keeps the size: {2, 2, 12, 5} moved to (5, 3) becomes {5, 3, 15, 6}. The size step
    // then measures from the new corner.
    r.right = x + (old.right - old.left);
    r.bottom = y + (old.bottom - old.top);
    r.left = x;
    r.top = y;
  }
  if (!(flags & SWP_NOSIZE)) {
    r.right = r.left + std::max(width, 0);
    r.bottom = r.top + std::max(height, 0);
  }
  bool moved = r.left != old.left || r.top != old.top;
  bool sized = (r.right - r.left) != (old.right - old.left) ||
               (r.bottom - r.top) != (old.bottom - old.top);
  if (!moved && !sized) {
    // Even without a change of place or size, the call still activates a visible top-level window
    // unless SWP_NOACTIVATE is given.
    if (!(flags & SWP_NOACTIVATE) && !w->Parent && IsVisibleOnScreen(w)) ActivateWindow(window);
    return TRUE;
  }
  w->Rect = r;
  if (IsVisibleOnScreen(w)) {
    LayoutChanged();
    w->NcPaint = true;
    if (!(flags & SWP_NOREDRAW)) InvalidateRect(window, nullptr, TRUE);
  }
  RECT client;
  GetClientRect(window, &client);
  // WM_MOVE carries the corner of the whole window, WM_SIZE the size of the client area without
  // the frame. Either handler may destroy the window, hence the lookups that follow.
  if (moved) CallProc(w, WM_MOVE, 0, MAKELPARAM(WORD(r.left), WORD(r.top)));
  if (sized && (w = Find(window)))
    CallProc(w, WM_SIZE, 0, MAKELPARAM(WORD(client.right), WORD(client.bottom)));
  if ((w = Find(window)) && !(flags & SWP_NOACTIVATE) && !w->Parent && IsVisibleOnScreen(w))
    ActivateWindow(window);
  return TRUE;
}

// Does not activate. Without repaint the client area is not invalidated, but the frame of a
// visible window is still marked for painting.
void MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint) {
  SetWindowPos(window, 0, x, y, width, height,
               SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

int GetSystemMetrics(int index) {
  // Measures are in character cells, so captions and borders are one cell thick.
  const driver::Screen& s = TheScreen();
  switch (index) {
    case SM_CXSCREEN: return s.cols;
    case SM_CYSCREEN: return s.rows;
    case 4:  // SM_CYCAPTION
    case 5:  // SM_CXBORDER
    case 6:  // SM_CYBORDER
    case 7:  // SM_CXDLGFRAME
    case 8:  // SM_CYDLGFRAME
      return 1;
    default: return 0;
  }
}

HWND GetParent(HWND window) {
  Window* w = Find(window);
  if (!w) return 0;
  // Top-level windows report their owner, so the result need not contain the window.
  return w->Parent ? w->Parent : w->Owner;
}

HWND GetLastActivePopup(HWND owner) {
  Window* w = Find(owner);
  if (!w) return 0;
  Window* p = Find(w->LastActivePopup);
  // The remembered popup counts while it is visible and enabled; otherwise the owner itself is the
  // answer.
  if (p && !p->Destroying && IsVisibleOnScreen(p) && !(p->Style & WS_DISABLED)) return p->Handle;
  return owner;
}

// ---- Extra bytes ----------------------------------------------------------------------------
// Negative offsets reach the record itself: GWL_STYLE (-16), GWW_ID (-12), GWW_HWNDPARENT (-8).

WORD GetWindowWord(HWND window, int offset) {
  Window* w = Find(window);
  if (!w) return 0;
  if (offset == -12) return w->Id;
  if (offset == -8) return GetParent(window);
  // The sign is tested before the cast to size_t. With a dialog's 30 extra bytes the last word
  // starts at offset 28; offset 30 gives 0.
  if (offset < 0 || size_t(offset) + 2 > w->Extra.size()) return 0;
  return WORD(w->Extra[size_t(offset)] | (w->Extra[size_t(offset) + 1] << 8));
}

WORD SetWindowWord(HWND window, int offset, WORD value) {
  Window* w = Find(window);
  if (!w) return 0;
  WORD old = GetWindowWord(window, offset);
  if (offset == -12) {
    w->Id = value;
  } else if (offset >= 0 && size_t(offset) + 2 <= w->Extra.size()) {
    w->Extra[size_t(offset)] = BYTE(value);
    w->Extra[size_t(offset) + 1] = BYTE(value >> 8);
  }
  // The old value is returned even when the offset matched nothing and nothing was stored.
  return old;
}

LONG GetWindowLong(HWND window, int offset) {
  Window* w = Find(window);
  if (!w) return 0;
  if (offset == -16) return LONG(w->Style);
  if (offset < 0 || size_t(offset) + 4 > w->Extra.size()) return 0;
  // The low word comes first: the bytes 78 56 34 12 read as 0x12345678.
  return LONG(MAKELONG(GetWindowWord(window, offset), GetWindowWord(window, offset + 2)));
}

LONG SetWindowLong(HWND window, int offset, LONG value) {
  Window* w = Find(window);
  if (!w) return 0;
  LONG old = GetWindowLong(window, offset);
  if (offset == -16) {
    w->Style = DWORD(value);
    InvalidateRect(window, nullptr, TRUE);
  } else if (offset >= 0 && size_t(offset) + 4 <= w->Extra.size()) {
    // All four bytes were checked above, so a value is not stored by half.
    SetWindowWord(window, offset, LOWORD(DWORD(value)));
    SetWindowWord(window, offset + 2, HIWORD(DWORD(value)));
  }
  return old;
}

int GetDlgCtrlID(HWND window) {
  Window* w = Find(window);
  return w ? w->Id : 0;
}

// Adds the client area's screen corner: with the corner at (10, 5), the point (2, 1) becomes (12,
// 6). ScreenToClient subtracts the same corner.
void ClientToScreen(HWND window, POINT* point) {
  Window* w = Find(window);
  if (!w || !point) return;
  RECT c = ClientRectOnScreen(w);
  point->x += c.left;
  point->y += c.top;
}

void ScreenToClient(HWND window, POINT* point) {
  Window* w = Find(window);
  if (!w || !point) return;
  RECT c = ClientRectOnScreen(w);
  point->x -= c.left;
  point->y -= c.top;
}

// Calls the procedure directly, not through CallProc; a null procedure yields 0.
LRESULT CallWindowProc(WNDPROC proc, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return proc ? proc(window, message, wParam, lParam) : 0;
}

}  // namespace win16
