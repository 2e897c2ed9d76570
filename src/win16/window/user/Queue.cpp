// The program's message queue: posted messages, input made from the driver's events (keys to the
// focus window, mouse messages to the window under the pointer), WM_QUIT, WM_PAINT from invalid
// regions and WM_TIMER from due timers, in that order of priority; SendMessage, PostMessage,
// PeekMessage, GetMessage, TranslateMessage, DispatchMessage, the timers and the key state.
// Owns the queue, the timer list, the capture and the key state table.
#include <algorithm>

#include "window/user/UserInternal.h"
#include "win16/host.h"

namespace win16::user {
namespace {

constexpr UINT WM_NCMBUTTONDOWN = 0x00A7;
constexpr UINT WM_NCMBUTTONUP = 0x00A8;
constexpr UINT WM_NCRBUTTONDBLCLK = 0x00A6;
constexpr UINT WM_RBUTTONDBLCLK = 0x0206;
constexpr UINT CS_DBLCLKS = 0x0008;
constexpr DWORD DoubleClickMs = 500;
constexpr size_t MaxPosted = 4096;
constexpr size_t MaxTimers = 32;

// One key or mouse transition as the device produced it, not yet given to a window: the
// window is chosen when the program takes the message (so type-ahead after a Tab goes to the
// control that has the focus by then, as on the platform).
struct DeviceInput {
  bool Mouse = false;
  int Vk = 0;
  char32_t Ch = 0;
  bool Down = true;
  bool Alt = false;
  bool Ctrl = false;
  POINT Pos{0, 0};
  int Button = 0;  // 0 a move
};

struct Timer {
  HWND Window;
  UINT Id;
  UINT Period;
  DWORD Due;
  TIMERPROC Proc;
};

struct TypedKey {
  WPARAM Vk;
  LPARAM LParam;
  DWORD Time;
  char32_t Ch;
};

struct QueueState {
  std::deque<MSG> Posted;
  std::deque<DeviceInput> Raw;
  std::deque<MSG> Input;
  bool Quit = false;
  int QuitCode = 0;
  std::vector<Timer> Timers;
  UINT NextTimerId = 0x0100;
  HWND Capture = 0;
  MessageHook Hook;
  bool Keys[256] = {};
  bool DeviceHeld[256] = {};
  POINT Mouse{-1, -1};
  POINT RawMouse{-1, -1};  // where the last mouse event put the pointer (not yet converted)
  UINT Buttons = 0;
  std::deque<TypedKey> Typed;  // characters of recent key presses, for TranslateMessage
  struct {
    HWND Window = 0;  // the window being moved by its caption; 0 when none
    POINT Grab{0, 0}; // where the pointer holds it, from its top-left corner
  } Moving;
  struct {
    DWORD Time = 0;
    POINT Pos{-1, -1};
    int Button = 0;
    bool Valid = false;
  } LastPress;
};

QueueState& Q() {
  static QueueState q;
  return q;
}

// Set 1 scan codes of the keys the layer types; bit 8 marks an extended key.
int ScanCode(int vk) {
  static const char Row1[] = "QWERTYUIOP";
  static const char Row2[] = "ASDFGHJKL";
  static const char Row3[] = "ZXCVBNM";
  if (vk >= '1' && vk <= '9') return vk - '1' + 2;
  if (vk == '0') return 11;
  for (int i = 0; Row1[i]; i++) if (vk == Row1[i]) return 16 + i;
  for (int i = 0; Row2[i]; i++) if (vk == Row2[i]) return 30 + i;
  for (int i = 0; Row3[i]; i++) if (vk == Row3[i]) return 44 + i;
  if (vk >= 0x70 && vk <= 0x79) return 59 + (vk - 0x70);  // F1..F10
  switch (vk) {
    case VK_ESCAPE: return 1;
    case VK_BACK: return 14;
    case VK_TAB: return 15;
    case VK_RETURN: return 28;
    case VK_CONTROL: return 29;
    case VK_SHIFT: return 42;
    case VK_MENU: return 56;
    case VK_SPACE: return 57;
    case VK_HOME: return 0x100 | 71;
    case VK_UP: return 0x100 | 72;
    case VK_LEFT: return 0x100 | 75;
    case VK_RIGHT: return 0x100 | 77;
    case VK_END: return 0x100 | 79;
    case VK_DOWN: return 0x100 | 80;
    case VK_DELETE: return 0x100 | 83;
    default: return 0;
  }
}

// The lParam of a key message: repeat count 1, scan code in bits 16-23, the extended flag in
// bit 24, the context code (Alt held) in bit 29, the previous key state in bit 30 and the
// transition state in bit 31 (clear for a press, set for a release).
LPARAM KeyLParam(int vk, bool down, bool alt) {
  int scan = ScanCode(vk);
  DWORD l = 1;
  l |= DWORD(scan & 0xFF) << 16;
  if (scan & 0x100) l |= 1u << 24;
  if (alt) l |= 1u << 29;
  if (!down) l |= (1u << 30) | (1u << 31);
  return LPARAM(l);
}

BYTE DefaultChar(int vk, bool shift) {
  if (vk >= 'A' && vk <= 'Z') return BYTE(shift ? vk : vk + 32);
  if (vk >= '0' && vk <= '9') return BYTE(vk);
  switch (vk) {
    case VK_SPACE: return ' ';
    case VK_RETURN: return '\r';
    case VK_TAB: return '\t';
    case VK_BACK: return 8;
    case VK_ESCAPE: return 27;
    default: return 0;
  }
}

bool Matches(const MSG& m, HWND window, UINT first, UINT last) {
  if (window && m.hwnd != window && !IsDescendant(window, m.hwnd)) return false;
  if (first == 0 && last == 0) return true;
  return m.message >= first && m.message <= last;
}

bool RangeHas(UINT message, UINT first, UINT last) {
  return (first == 0 && last == 0) || (message >= first && message <= last);
}

UINT MouseFlags() {
  QueueState& q = Q();
  UINT f = q.Buttons;
  if (q.Keys[VK_SHIFT]) f |= MK_SHIFT;
  if (q.Keys[VK_CONTROL]) f |= MK_CONTROL;
  return f;
}

// A key transition becomes a message for the focus window (the active window when nothing has
// the focus); input for a disabled window is dropped.
bool ConvertKey(const DeviceInput& r, MSG* msg) {
  HWND target = FocusRef() ? FocusRef() : ActiveRef();
  Window* w = Find(target);
  if (!w || !IsEnabledTree(w)) return false;
  if (Window* top = Find(TopLevelOf(target)); !top || (top->Style & WS_DISABLED)) return false;
  bool sys = (r.Alt && !r.Ctrl) || r.Vk == VK_MENU;
  msg->hwnd = target;
  msg->message = r.Down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
  msg->wParam = WPARAM(r.Vk);
  msg->lParam = KeyLParam(r.Vk, r.Down, r.Alt);
  msg->time = GetTickCount();
  msg->pt = Q().Mouse;
  if (r.Down) {
    auto& typed = Q().Typed;
    typed.push_back({msg->wParam, msg->lParam, msg->time, r.Ch});
    if (typed.size() > 32) typed.pop_front();
  }
  return true;
}

UINT ButtonMessage(int button, bool down, bool nc, bool dbl) {
  switch (button) {
    case 1:
      if (nc) return down ? (dbl ? WM_NCLBUTTONDBLCLK : WM_NCLBUTTONDOWN) : WM_NCLBUTTONUP;
      return down ? (dbl ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN) : WM_LBUTTONUP;
    case 2:
      if (nc) return down ? (dbl ? WM_NCRBUTTONDBLCLK : WM_NCRBUTTONDOWN) : WM_NCRBUTTONUP;
      return down ? (dbl ? WM_RBUTTONDBLCLK : WM_RBUTTONDOWN) : WM_RBUTTONUP;
    default:
      if (nc) return down ? WM_NCMBUTTONDOWN : WM_NCMBUTTONUP;
      return down ? WM_MBUTTONDOWN : WM_MBUTTONUP;
  }
}

UINT ButtonFlag(int button) {
  return button == 1 ? MK_LBUTTON : button == 2 ? MK_RBUTTON : MK_MBUTTON;
}

// A mouse transition goes to the window under the pointer (or the capture): WM_NCHITTEST finds
// the part hit, WM_SETCURSOR lets the window pick the cursor, and the message is a client one
// (client coordinates) or a non-client one (the hit code, screen coordinates).
bool ConvertMouse(const DeviceInput& r, MSG* msg) {
  QueueState& q = Q();
  q.Mouse = r.Pos;
  if (r.Button) {
    if (r.Down)
      q.Buttons |= ButtonFlag(r.Button);
    else
      q.Buttons &= ~ButtonFlag(r.Button);
  }
  if (q.Moving.Window) {
    // Moving a window by its caption: the pointer moves it, the release ends the move.
    HWND moving = q.Moving.Window;
    if (r.Button && !r.Down) {
      q.Moving.Window = 0;
      ReleaseCapture();
    } else if (!r.Button && IsWindow(moving)) {
      SetWindowPos(moving, 0, r.Pos.x - q.Moving.Grab.x, r.Pos.y - q.Moving.Grab.y, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    if (!IsWindow(moving)) q.Moving.Window = 0;
    return false;
  }
  HWND target = q.Capture ? q.Capture : WindowFromPointInternal(r.Pos);
  Window* w = Find(target);
  if (!w) return false;
  int hit = HTCLIENT;
  if (!q.Capture) {
    // HTTRANSPARENT (static controls) hands the point to the window below: the parent.
    for (;;) {
      hit = int16_t(CallProc(w, WM_NCHITTEST, 0, MAKELPARAM(WORD(r.Pos.x), WORD(r.Pos.y))));
      if (!(w = Find(target))) return false;
      if (hit != HTTRANSPARENT || !w->Parent) break;
      target = w->Parent;
      if (!(w = Find(target))) return false;
    }
    if (hit == HTTRANSPARENT) hit = HTCLIENT;
  }
  bool nc = hit != HTCLIENT;
  bool dbl = false;
  if (r.Button && r.Down) {
    DWORD now = GetTickCount();
    auto& lp = q.LastPress;
    bool again = lp.Valid && lp.Button == r.Button && lp.Pos.x == r.Pos.x && lp.Pos.y == r.Pos.y &&
                 now - lp.Time <= DoubleClickMs;
    bool classWants = w->Class && (w->Class->Info.style & CS_DBLCLKS);
    dbl = again && r.Button != 3 && (nc || classWants);
    lp = {now, r.Pos, r.Button, !dbl};
  }
  UINT message = r.Button ? ButtonMessage(r.Button, r.Down, nc, dbl)
                          : (nc ? WM_NCMOUSEMOVE : WM_MOUSEMOVE);
  Window* top = Find(TopLevelOf(target));
  if (!IsEnabledTree(w) || !top || (top->Style & WS_DISABLED)) {
    // A disabled window (the owner of an open modal dialog) takes no input: a press beeps.
    CallProc(w, WM_SETCURSOR, target, MAKELPARAM(WORD(HTERROR), WORD(message)));
    if (r.Button && r.Down) MessageBeep(0);
    return false;
  }
  CallProc(w, WM_SETCURSOR, target, MAKELPARAM(WORD(hit), WORD(message)));
  if (!(w = Find(target))) return false;
  if (r.Button && r.Down && top->Handle != ActiveRef()) ActivateWindow(top->Handle);
  msg->hwnd = target;
  msg->message = message;
  msg->time = GetTickCount();
  msg->pt = r.Pos;
  if (nc) {
    msg->wParam = WPARAM(hit);
    msg->lParam = MAKELPARAM(WORD(r.Pos.x), WORD(r.Pos.y));
  } else {
    POINT p = r.Pos;
    ScreenToClient(target, &p);
    msg->wParam = WPARAM(MouseFlags());
    msg->lParam = MAKELPARAM(WORD(p.x), WORD(p.y));
  }
  return true;
}

// A driver event becomes raw transitions: a key press gets the presses and releases of the
// modifiers it names around it, and its own release (terminals report no releases).
void Expand(const driver::InputEvent& e) {
  QueueState& q = Q();
  switch (e.kind) {
    case driver::InputEvent::Kind::Key: {
      if (e.vk == VK_SHIFT || e.vk == VK_CONTROL || e.vk == VK_MENU) {
        q.DeviceHeld[e.vk] = e.down;
        DeviceInput r;
        r.Vk = e.vk;
        r.Down = e.down;
        r.Alt = e.vk == VK_MENU ? e.down : q.DeviceHeld[VK_MENU];
        r.Ctrl = q.DeviceHeld[VK_CONTROL];
        q.Raw.push_back(r);
        return;
      }
      if (!e.down) return;
      static const std::pair<unsigned, int> Mods[] = {
          {driver::ModShift, VK_SHIFT}, {driver::ModCtrl, VK_CONTROL}, {driver::ModAlt, VK_MENU}};
      std::vector<int> added;
      for (auto [mod, vk] : Mods) {
        if ((e.mods & mod) && !q.DeviceHeld[vk]) {
          added.push_back(vk);
          DeviceInput r;
          r.Vk = vk;
          r.Alt = vk == VK_MENU;
          q.Raw.push_back(r);
        }
      }
      bool alt = (e.mods & driver::ModAlt) || q.DeviceHeld[VK_MENU];
      bool ctrl = (e.mods & driver::ModCtrl) || q.DeviceHeld[VK_CONTROL];
      DeviceInput k;
      k.Vk = e.vk;
      k.Ch = e.ch;
      k.Alt = alt;
      k.Ctrl = ctrl;
      q.Raw.push_back(k);
      k.Down = false;
      q.Raw.push_back(k);
      for (auto it = added.rbegin(); it != added.rend(); ++it) {
        DeviceInput r;
        r.Vk = *it;
        r.Down = false;
        r.Alt = *it == VK_MENU || alt;
        q.Raw.push_back(r);
      }
      return;
    }
    case driver::InputEvent::Kind::Mouse: {
      DeviceInput r;
      r.Mouse = true;
      r.Pos = {e.x, e.y};
      if (e.x != q.RawMouse.x || e.y != q.RawMouse.y) {  // a move only where it moved
        q.RawMouse = r.Pos;
        DeviceInput move = r;
        move.Button = 0;
        q.Raw.push_back(move);
      }
      if (e.button) {
        r.Button = e.button;
        r.Down = e.down;
        q.Raw.push_back(r);
      }
      return;
    }
    case driver::InputEvent::Kind::Resize:
      SetScreenSize(e.cols, e.rows);
      return;
    case driver::InputEvent::Kind::Quit:
      q.Quit = true;
      return;
    case driver::InputEvent::Kind::None:
      return;
  }
}

// Takes every event the driver has ready, without waiting.
void PollDriver() {
  driver::InputEvent e;
  for (int i = 0; i < 256 && driver::Current().WaitInput(&e, 0); i++) Expand(e);
}

void ApplyKeyState(const MSG& m) {
  if (m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN)
    SetKeyDown(m.wParam, true);
  else if (m.message == WM_KEYUP || m.message == WM_SYSKEYUP)
    SetKeyDown(m.wParam, false);
}

void CollectWindows(HWND h, std::vector<HWND>& out) {
  Window* w = Find(h);
  if (!w) return;
  out.push_back(h);
  for (HWND c : w->Children) CollectWindows(c, out);
}

// The frames that wait to be painted are painted at once; then the first window in z-order
// (parents before children) whose client area is invalid gets a WM_PAINT.
HWND FindPaintWindow(HWND filter) {
  EnsureLayout();
  // Most passes of a busy program's message pump find nothing to paint: that is told without
  // the walk in z-order.
  if (!AnyPaintPending()) return 0;
  std::vector<HWND> all;
  for (HWND h : TopLevelWindows()) CollectWindows(h, all);
  for (HWND h : all) {
    Window* w = Find(h);
    if (w && w->NcPaint) {
      w->NcPaint = false;
      if (IsVisibleOnScreen(w)) CallProc(w, WM_NCPAINT, 0, 0);
    }
  }
  for (HWND h : all) {
    Window* w = Find(h);
    if (!w || !w->HasUpdate) continue;
    if (!IsVisibleOnScreen(w)) {
      w->HasUpdate = false;
      continue;
    }
    if (filter && h != filter && !IsDescendant(filter, h)) continue;
    return h;
  }
  return 0;
}

BOOL PeekCore(MSG* msg, HWND window, UINT first, UINT last, UINT remove) {
  QueueState& q = Q();
  PollDriver();
  for (auto it = q.Posted.begin(); it != q.Posted.end(); ++it) {
    bool threadMessage = it->hwnd == 0;
    if ((threadMessage && window) || !Matches(*it, threadMessage ? 0 : window, first, last))
      continue;
    *msg = *it;
    if (remove & PM_REMOVE) q.Posted.erase(it);
    return TRUE;
  }
  for (;;) {
    for (auto it = q.Input.begin(); it != q.Input.end(); ++it) {
      if (!Matches(*it, window, first, last)) continue;
      *msg = *it;
      if (remove & PM_REMOVE) {
        q.Input.erase(it);
        ApplyKeyState(*msg);
      }
      return TRUE;
    }
    if (q.Raw.empty()) break;
    DeviceInput r = q.Raw.front();
    q.Raw.pop_front();
    MSG m{};
    if (r.Mouse ? ConvertMouse(r, &m) : ConvertKey(r, &m))
      q.Input.push_back(m);
    else if (!r.Mouse)
      SetKeyDown(r.Vk, r.Down);  // the key state follows the keyboard even when dropped
  }
  if (q.Quit && RangeHas(WM_QUIT, first, last)) {
    *msg = MSG{0, WM_QUIT, WPARAM(q.QuitCode), 0, GetTickCount(), q.Mouse};
    if (remove & PM_REMOVE) q.Quit = false;
    return TRUE;
  }
  if (RangeHas(WM_PAINT, first, last)) {
    if (HWND h = FindPaintWindow(window)) {
      *msg = MSG{h, WM_PAINT, 0, 0, GetTickCount(), q.Mouse};
      return TRUE;
    }
  }
  if (RangeHas(WM_TIMER, first, last)) {
    DWORD now = GetTickCount();
    for (Timer& t : q.Timers) {
      if (LONG(now - t.Due) < 0) continue;
      if (window && t.Window != window && !IsDescendant(window, t.Window)) continue;
      *msg = MSG{t.Window, WM_TIMER, WPARAM(t.Id), 0, now, q.Mouse};
      if (remove & PM_REMOVE) t.Due = now + t.Period;
      return TRUE;
    }
  }
  return FALSE;
}

}  // namespace

LRESULT CallProc(Window* w, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!w || !w->Proc) return 0;
  HWND h = w->Handle;
  if (Q().Hook) Q().Hook(h, message, wParam, lParam);
  return w->Proc(h, message, wParam, lParam);
}

BOOL PeekInternal(MSG* msg, HWND window, UINT first, UINT last, UINT remove) {
  return PeekCore(msg, window, first, last, remove);
}

void WaitForInput() {
  PresentIfDirty();
  QueueState& q = Q();
  int timeout = -1;
  DWORD now = GetTickCount();
  for (const Timer& t : q.Timers) {
    LONG left = LONG(t.Due - now);
    int ms = left < 0 ? 0 : int(left);
    if (timeout < 0 || ms < timeout) timeout = ms;
  }
  driver::InputEvent e;
  if (driver::Current().WaitInput(&e, timeout)) Expand(e);
}

bool Interactive() {
  driver::EnsureStarted();  // the driver's script is read when it starts
  QueueState& q = Q();
  return !q.Raw.empty() || !q.Input.empty() || driver::Current().Interactive();
}

}  // namespace win16::user

namespace win16 {
// Nobody can answer when the driver has no person behind it and no input is queued.
bool HostUnattended() { return !user::Interactive(); }
}  // namespace win16

namespace win16::user {

void ClearQueue() {
  QueueState& q = Q();
  MessageHook hook = std::move(q.Hook);
  q = QueueState{};
  q.Hook = std::move(hook);
}

void RemoveTimersOf(HWND window) {
  auto& t = Q().Timers;
  t.erase(std::remove_if(t.begin(), t.end(), [&](const Timer& x) { return x.Window == window; }),
          t.end());
}

void InjectKey(int vk, char32_t ch) {
  driver::InputEvent e;
  e.kind = driver::InputEvent::Kind::Key;
  e.vk = vk;
  e.ch = ch;
  Expand(e);
}

void BeginMoveTracking(HWND window, POINT pointer) {
  QueueState& q = Q();
  Window* w = Find(window);
  if (!w || w->Parent || !(q.Buttons & MK_LBUTTON)) return;  // only while the button is held
  RECT r = WindowRectOnScreen(w);
  q.Moving.Window = window;
  q.Moving.Grab = {pointer.x - r.left, pointer.y - r.top};
  q.Capture = window;
}

void SetCapture(HWND window) { Q().Capture = window; }
HWND GetCapture() { return Q().Capture; }
void ReleaseCapture() { Q().Capture = 0; }
void SetMessageHook(MessageHook hook) { Q().Hook = std::move(hook); }
void SetKeyDown(int vk, bool down) {
  if (vk >= 0 && vk < 256) Q().Keys[vk] = down;
}
bool KeyDown(int vk) { return vk >= 0 && vk < 256 && Q().Keys[vk]; }
void ClearKeyState() {
  for (bool& k : Q().Keys) k = false;
  for (bool& k : Q().DeviceHeld) k = false;
}

}  // namespace win16::user

namespace win16 {
using namespace user;

LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* w = Find(window);
  return w ? CallProc(w, message, wParam, lParam) : 0;
}

BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (window && !IsWindow(window)) return FALSE;
  QueueState& q = Q();
  if (q.Posted.size() >= MaxPosted) return FALSE;
  q.Posted.push_back(MSG{window, message, wParam, lParam, GetTickCount(), q.Mouse});
  return TRUE;
}

void PostQuitMessage(int exitCode) {
  Q().Quit = true;
  Q().QuitCode = exitCode;
}

BOOL PeekMessage(MSG* msg, HWND window, UINT first, UINT last, UINT remove) {
  driver::NotePeekMessage();
  MSG m{};
  BOOL got = PeekCore(&m, window, first, last, remove);
  if (got && msg) *msg = m;
  if (!got) PresentIfDirty();
  return got;
}

BOOL GetMessage(MSG* msg, HWND window, UINT first, UINT last) {
  MSG m{};
  for (;;) {
    if (PeekCore(&m, window, first, last, PM_REMOVE)) break;
    // Nobody left to give input and nothing to wait for: the program is told to quit.
    if (!Interactive() && Q().Timers.empty()) {
      PostQuitMessage(0);
      continue;
    }
    WaitForInput();
  }
  if (msg) *msg = m;
  return m.message != WM_QUIT;
}

BOOL TranslateMessage(const MSG* msg) {
  if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) return FALSE;
  char32_t ch = 0;
  bool found = false;
  auto& typed = Q().Typed;
  for (auto it = typed.rbegin(); it != typed.rend(); ++it) {
    if (it->Vk == msg->wParam && it->LParam == msg->lParam && it->Time == msg->time) {
      ch = it->Ch;
      found = true;
      break;
    }
  }
  if (!found) ch = DefaultChar(msg->wParam, KeyDown(VK_SHIFT));
  if (!ch) return FALSE;
  UINT message = msg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
  QueueState& q = Q();
  // The character as UTF-16, as the platform's Unicode windows get it: one beyond the 16 bits
  // of a WPARAM comes as its two surrogates, one message each.
  if (ch > 0xFFFF) {
    const char32_t v = ch - 0x10000;
    q.Posted.push_back(MSG{msg->hwnd, message, WPARAM(0xD800 + (v >> 10)), msg->lParam, msg->time, msg->pt});
    ch = 0xDC00 + (v & 0x3FF);
  }
  q.Posted.push_back(MSG{msg->hwnd, message, WPARAM(ch), msg->lParam, msg->time, msg->pt});
  return TRUE;
}

LONG DispatchMessage(const MSG* msg) {
  if (!msg) return 0;
  if (msg->message == WM_TIMER) {
    for (const Timer& t : Q().Timers) {
      if (t.Window == msg->hwnd && t.Id == msg->wParam && t.Proc) {
        TIMERPROC proc = t.Proc;
        proc(msg->hwnd, WM_TIMER, t.Id, msg->time);
        return 0;
      }
    }
  }
  Window* w = Find(msg->hwnd);
  if (!w) return 0;  // a thread message, or a window that is gone
  LRESULT r = CallProc(w, msg->message, msg->wParam, msg->lParam);
  // A WM_PAINT handler that did not validate: the region is validated here so that the
  // message does not come back at once (the platform does the same).
  if (msg->message == WM_PAINT)
    if (Window* again = Find(msg->hwnd)) again->HasUpdate = false;
  return r;
}

UINT SetTimer(HWND window, UINT id, UINT milliseconds, TIMERPROC proc) {
  QueueState& q = Q();
  if (window && !IsWindow(window)) return 0;
  UINT period = std::max<UINT>(milliseconds, 1);
  DWORD due = GetTickCount() + period;
  if (window) {
    for (Timer& t : q.Timers) {
      if (t.Window == window && t.Id == id) {
        t.Period = period;
        t.Due = due;
        t.Proc = proc;
        return id ? id : 1;
      }
    }
  }
  if (q.Timers.size() >= MaxTimers) return 0;
  if (!window) {
    id = q.NextTimerId++;
    if (q.NextTimerId == 0) q.NextTimerId = 0x0100;
  }
  q.Timers.push_back({window, id, period, due, proc});
  return id ? id : 1;
}

BOOL KillTimer(HWND window, UINT id) {
  auto& t = Q().Timers;
  for (auto it = t.begin(); it != t.end(); ++it) {
    if (it->Window == window && it->Id == id) {
      t.erase(it);
      return TRUE;
    }
  }
  return FALSE;
}

DWORD GetTickCount() { return driver::Current().Now(); }
DWORD GetCurrentTime() { return GetTickCount(); }

}  // namespace win16
