// The Win32 side of USER and GDI: the layer's 16-bit handles for windows, device contexts and
// GDI objects; the thunks through which the system reaches the stub's dialog and window
// procedures (messages converted to their 16-bit form, aborts caught and carried on after the
// system call returns); control messages converted by the class of the window they go to;
// message boxes, unattended runs and the device contexts the meter paints with.
#include "win32/Host.h"

#include <windows.h>
// The names of this side that the system's headers define as macros of their own.
#undef CreateFont
#undef ExtTextOut
#undef MessageBox
#undef SetWindowText

#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace w32host {
namespace {

// ---- Handle tables: a 16-bit number for each system handle seen --------------------------------
template <typename H>
struct HandleTable {
  // Entries only grows, so a number once given out keeps meaning the same system handle, even
  // after the window or object behind it is gone.
  std::vector<H> Entries;  // number n is Entries[n - 1]
  // The reverse map makes a handle seen twice come back under its first number, so 16-bit code can
  // compare numbers for equality.
  std::unordered_map<H, uint16_t> Numbers;
  uint16_t Number(H h) {
    if (h == nullptr) return 0;
    auto it = Numbers.find(h);
    if (it != Numbers.end()) return it->second;
    // Numbers run from 1 to 65535, the last that fits in 16 bits; after that a new handle gets 0,
    // the same answer as for a null handle.
    if (Entries.size() >= 0xFFFF) return 0;
    Entries.push_back(h);
    uint16_t n = uint16_t(Entries.size());
    Numbers[h] = n;
    return n;
  }
  // 0 and numbers not yet given out both yield null, so callers pass the result on or test it
  // without a range check of their own.
  H Get(uint16_t n) const { return n == 0 || n > Entries.size() ? nullptr : Entries[n - 1]; }
};

// The tables are local statics, built at first use, so they don't depend on the order in which
// globals are initialised.
HandleTable<HWND>& Windows() {
  static HandleTable<HWND> table;
  return table;
}
HandleTable<HDC>& DCs() {
  static HandleTable<HDC> table;
  return table;
}
HandleTable<HGDIOBJ>& Objects() {
  static HandleTable<HGDIOBJ> table;
  return table;
}

uint16_t W16(HWND h) { return Windows().Number(h); }
HWND W32(uint16_t n) { return Windows().Get(n); }

// ---- Aborts ---------------------------------------------------------------------------------------
std::exception_ptr PendingAbort;
// CallStub raises it before entering a stub procedure and lowers it on both ways out; DialogThunk
// compares it with ModalDialog::Depth.
int StubDepth = 0;                 // stub procedures on the stack, entered through a thunk
// The modal dialogs running, innermost last, each with the stub procedures that were on the
// stack when its loop began: while that many are, the dialog's own loop is waiting.
struct ModalDialog {
  HWND Dialog;
  // Example: a dialog opened from the main program records 0. While its procedure runs StubDepth
  // is 1, so the two differ; once the procedure has returned they are equal again and the dialog
  // is idle.
  int Depth;
};
// DialogThunk adds an entry at WM_INITDIALOG and DialogBox16 cuts the list back once the system
// call has returned.
std::vector<ModalDialog> ModalDialogs;

// Calls into the stub; an abort (or any exception) is kept and the innermost modal dialog is
// ended so that the system's loop returns to the caller, which goes on with the abort.
template <typename F>
auto CallStub(F&& call, decltype(call()) fallback) -> decltype(call()) {
  // While an abort is waiting to be rethrown the stub isn't entered again; messages sent during
  // the unwinding get the fallback answer.
  if (PendingAbort) return fallback;
  ++StubDepth;
  try {
    auto result = call();
    --StubDepth;
    return result;
  } catch (...) {
    --StubDepth;
    // The exception must not travel through the system's own stack frames, so it is parked here
    // until RethrowPendingAbort runs on the caller's side of the system call.
    PendingAbort = std::current_exception();
    if (!ModalDialogs.empty()) ::EndDialog(ModalDialogs.back().Dialog, -1);
    return fallback;
  }
}

// ---- Message conversion ---------------------------------------------------------------------------
enum class ControlKind { Other, Button, Edit };

ControlKind KindOf(HWND window) {
  // Sixteen characters are enough: a longer class name arrives cut short at 15 and can't equal
  // either of the two names compared.
  wchar_t name[16] = L"";
  if (GetClassNameW(window, name, 16) == 0) return ControlKind::Other;
  if (lstrcmpiW(name, L"Button") == 0) return ControlKind::Button;
  if (lstrcmpiW(name, L"Edit") == 0) return ControlKind::Edit;
  return ControlKind::Other;
}

struct Message32 {
  UINT Message;
  WPARAM WParam;
  LPARAM LParam;
};

constexpr UINT User16 = 0x0400;

// A 16-bit message to a window, in the system's numbering and packing. The control messages
// that are WM_USER based on the 16-bit system have numbers of their own here, and only for the
// class they belong to: our own classes keep their WM_USER messages as they are.
Message32 Up(HWND target, uint16_t message, uint16_t wParam, int32_t lParam) {
  // Going through uint32_t keeps a negative lParam from being sign-extended where LPARAM has 64
  // bits: -1 becomes 0xFFFFFFFF with the upper half zero.
  Message32 m{message, wParam, LPARAM(uint32_t(lParam))};
  if (message == WM_COMMAND) {
    // The 16-bit form has the notification code in the high word of lParam and the control in the
    // low one. With wParam 1 and lParam 0x00050003 the result is WParam 0x00050001 and, in LParam,
    // the window numbered 3.
    m.WParam = MAKEWPARAM(wParam, HIWORD(uint32_t(lParam)));
    m.LParam = reinterpret_cast<LPARAM>(W32(LOWORD(uint32_t(lParam))));
    return m;
  }
  // The class is looked up only for numbers 0x400 to 0x420, which hold the control messages
  // handled below; others leave as they came.
  if (message < User16 || message > User16 + 0x20) return m;
  switch (KindOf(target)) {
    case ControlKind::Button:
      // The five button messages keep their order, so an offset is enough: 0x401 becomes 0xF1,
      // BM_SETCHECK.
      if (message <= User16 + 4) m.Message = BM_GETCHECK + (message - User16);  // 0xF0 on
      break;
    case ControlKind::Edit:
      if (message == User16 + 0) {
        m.Message = EM_GETSEL;
        // Both parameters are pointers to results in Win32. Null ones leave only the return value,
        // which packs start and end as the 16-bit caller expects.
        m.WParam = 0;
        m.LParam = 0;
      } else if (message == User16 + 1) {
        m.Message = EM_SETSEL;
        // The 16-bit message packs both ends into lParam, Win32 takes one in each parameter:
        // 0x00050002 selects from 2 to 5.
        m.WParam = LOWORD(uint32_t(lParam));
        m.LParam = HIWORD(uint32_t(lParam));
      } else if (message == User16 + 21) {
        m.Message = EM_LIMITTEXT;
      }
      break;
    case ControlKind::Other:
      break;
  }
  return m;
}

// A system message in its 16-bit form (the message number and packing the stub expects).
Msg16 Down(const MSG& m) {
  Msg16 d{};
  d.hwnd = W16(m.hwnd);
  d.message = uint16_t(m.message);
  // Only the low 16 bits survive here, and 32 of lParam below. That loss is why PeekMessage16 also
  // keeps the system's message for Original to find.
  d.wParam = uint16_t(m.wParam);
  d.lParam = int32_t(uint32_t(m.lParam));
  if (m.message == WM_COMMAND) {
    d.wParam = LOWORD(m.wParam);
    // The reverse of the WM_COMMAND case in Up: the control's handle becomes its number in the low
    // word, and the notification code moves to the high word.
    d.lParam = int32_t(MAKELONG(W16(reinterpret_cast<HWND>(m.lParam)), HIWORD(m.wParam)));
  }
  d.time = m.time;
  d.pt = {m.pt.x, m.pt.y};
  return d;
}

// ---- Dialogs -----------------------------------------------------------------------------------------
constexpr UINT_PTR UnattendedTimer = 0x7E57;

// Lives on the stack of DialogBox16 for as long as the modal loop runs; the dialog holds a pointer
// to it in DWLP_USER.
struct DialogRun {
  DlgProc16 Proc;
  int EscapesSent = 0;
};

// The window icon of the program's dialogs, big (title bar of Alt+Tab, the taskbar) and small
// (caption), from the program file's own icon group 1 at the sizes the system uses, so that a
// publisher's icon (sfxpack --icon) shows wherever the system shows the program.
void SetDialogIcons(HWND dialog) {
  HINSTANCE self = GetModuleHandleW(nullptr);
  const struct {
    WPARAM Which;
    int Width, Height;
  } icons[] = {{ICON_BIG, SM_CXICON, SM_CYICON}, {ICON_SMALL, SM_CXSMICON, SM_CYSMICON}};
  for (const auto& icon : icons) {
    HANDLE h = LoadImageW(self, MAKEINTRESOURCEW(1), IMAGE_ICON, GetSystemMetrics(icon.Width),
                          GetSystemMetrics(icon.Height), LR_SHARED);
    if (h != nullptr) SendMessageW(dialog, WM_SETICON, icon.Which, reinterpret_cast<LPARAM>(h));
  }
}

// The stub's dialog procedure sees WM_INITDIALOG, WM_COMMAND, WM_TIMER, WM_HELP, WM_CLOSE and
// WM_DESTROY; everything else gets the dialog manager's own handling.
INT_PTR CALLBACK DialogThunk(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrW(dialog, DWLP_USER, lParam);
    SetDialogIcons(dialog);
  }
  auto* run = reinterpret_cast<DialogRun*>(GetWindowLongPtrW(dialog, DWLP_USER));
  if (run == nullptr) return FALSE;
  uint16_t w16 = 0;
  int32_t l16 = 0;
  switch (message) {
    case WM_INITDIALOG:
      // The innermost modal dialog from here on: an abort ends it, the unattended rule
      // watches it.
      ModalDialogs.push_back({dialog, StubDepth});
      w16 = W16(reinterpret_cast<HWND>(wParam));
      if (Unattended()) ::SetTimer(dialog, UnattendedTimer, 100, nullptr);
      break;
    case WM_COMMAND:
      w16 = LOWORD(wParam);
      l16 = int32_t(MAKELONG(W16(reinterpret_cast<HWND>(lParam)), HIWORD(wParam)));
      break;
    case WM_TIMER:
      if (wParam == UnattendedTimer) {
        // Only a dialog waiting in its own modal loop, not one running the stub's code.
        if (!ModalDialogs.empty() && ModalDialogs.back().Dialog == dialog &&
            ModalDialogs.back().Depth == StubDepth) {
          if (run->EscapesSent++ == 0) {
            HWND cancel = GetDlgItem(dialog, IDCANCEL);
            PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                         reinterpret_cast<LPARAM>(cancel));
          } else {
            ::EndDialog(dialog, IDCANCEL);
          }
        }
        return TRUE;
      }
      w16 = uint16_t(wParam);
      break;
    case WM_CLOSE:
    case WM_DESTROY:
    case WM_HELP:  // its HELPINFO stays here: the stub's dialogs look at no more than the message
      break;
    default:
      return FALSE;
  }
  uint16_t d16 = W16(dialog);
  return CallStub([&] { return INT_PTR(run->Proc(d16, uint16_t(message), w16, l16)); }, INT_PTR(FALSE));
}

// ---- Window classes ----------------------------------------------------------------------------------
std::map<ATOM, WndProc16>& ClassProcs() {
  // Filled by RegisterClass16. Since all classes share WindowThunk, the class atom is what leads
  // from a window back to its procedure.
  static std::map<ATOM, WndProc16> procs;
  return procs;
}

// The stub's window procedure sees creation, destruction, painting, focus, timers, the dialog
// code query and its own WM_USER messages; the rest goes to the system's default handling.
LRESULT CALLBACK WindowThunk(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto it = ClassProcs().find(ATOM(GetClassLongPtrW(window, GCW_ATOM)));
  if (it == ClassProcs().end()) return DefWindowProcW(window, message, wParam, lParam);
  uint16_t w16 = 0;
  // Stays 0 for the messages listed first, so at WM_CREATE the stub gets no pointer to the
  // creation data.
  int32_t l16 = 0;
  switch (message) {
    case WM_CREATE:
    case WM_DESTROY:
    case WM_PAINT:
    case WM_GETDLGCODE:
      break;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      w16 = W16(reinterpret_cast<HWND>(wParam));
      break;
    case WM_TIMER:
    case WM_ENABLE:
      w16 = uint16_t(wParam);
      break;
    default:
      // WM_USER up to 0x7FFF is passed through with the number unchanged, matching Up, which
      // leaves such messages alone for windows other than buttons and edit fields.
      if (message >= WM_USER && message < 0x8000) {
        w16 = uint16_t(wParam);
        l16 = int32_t(uint32_t(lParam));
        break;
      }
      return DefWindowProcW(window, message, wParam, lParam);
  }
  // Default handling is chosen over CallStub's fallback because of WM_PAINT: DefWindowProcW
  // validates the update region, while merely returning 0 would leave it invalid and the message
  // would keep coming.
  if (PendingAbort) return DefWindowProcW(window, message, wParam, lParam);
  WndProc16 proc = it->second;
  uint16_t h16 = W16(window);
  // If the procedure aborts in WM_CREATE, the fallback 0 lets the creation finish; the abort goes
  // on once the system call is over.
  return CallStub([&] { return LRESULT(proc(h16, uint16_t(message), w16, l16)); }, LRESULT(0));
}

// ---- The last message taken from the queue, for TranslateMessage and DispatchMessage ----------------
MSG LastTaken{};
// The converted copy of LastTaken, kept to recognise the message when the program hands it back.
Msg16 LastTaken16{};
bool HaveLastTaken = false;

// The cursor position isn't compared; the other five fields decide.
bool Same(const Msg16& a, const Msg16& b) {
  return a.hwnd == b.hwnd && a.message == b.message && a.wParam == b.wParam &&
         a.lParam == b.lParam && a.time == b.time;
}

MSG Original(const Msg16& msg) {
  // An unchanged message goes back exactly as the system delivered it, with the bits that Down cut
  // off. One that the program has altered or built itself is converted anew through Up.
  if (HaveLastTaken && Same(msg, LastTaken16)) return LastTaken;
  MSG m{};
  m.hwnd = W32(msg.hwnd);
  Message32 up = Up(m.hwnd, msg.message, msg.wParam, msg.lParam);
  m.message = up.Message;
  m.wParam = up.WParam;
  m.lParam = up.LParam;
  m.time = msg.time;
  m.pt = {msg.pt.x, msg.pt.y};
  return m;
}

// ---- Painting ------------------------------------------------------------------------------------------
std::map<HWND, PAINTSTRUCT>& Paints() {
  // EndPaint needs the structure that BeginPaint filled, but the 16-bit side gets only the
  // rectangle and the erase flag, so it waits here under its window.
  static std::map<HWND, PAINTSTRUCT> paints;
  return paints;
}

RECT ToRect(const Rect& r) { return RECT{r.left, r.top, r.right, r.bottom}; }
Rect FromRect(const RECT& r) { return Rect{r.left, r.top, r.right, r.bottom}; }

}  // namespace

bool Unattended() {
  // -1 means not read yet. The environment is asked once, and later changes to the variable have
  // no effect.
  static int value = -1;
  if (value < 0) {
    const char* v = std::getenv("WIN16_UNATTENDED");
    // Unset, empty, "0", "off", "no" and "false" mean attended, the words in upper or lower case;
    // other values turn unattended runs on.
    value = v != nullptr && *v != '\0' && std::strcmp(v, "0") != 0 && lstrcmpiA(v, "off") != 0 &&
                    lstrcmpiA(v, "no") != 0 && lstrcmpiA(v, "false") != 0
                ? 1
                : 0;
  }
  return value == 1;
}

// Called after system calls that may have run stub procedures. With nothing pending it does
// nothing.
void RethrowPendingAbort() {
  if (!PendingAbort) return;
  std::exception_ptr abort = PendingAbort;
  // Cleared before the throw, since CallStub refuses to enter the stub as long as an abort is
  // recorded.
  PendingAbort = nullptr;
  std::rethrow_exception(abort);
}

uint16_t RegisterClass16(const std::wstring& name, unsigned style, WndProc16 proc, int windowExtra,
                         int cursor) {
  WNDCLASSW c{};
  c.style = style;
  c.lpfnWndProc = WindowThunk;
  c.cbWndExtra = windowExtra;
  c.hInstance = GetModuleHandleW(nullptr);
  c.hCursor = LoadCursorW(nullptr, cursor == 2 ? IDC_WAIT : IDC_ARROW);
  c.lpszClassName = name.c_str();
  ATOM atom = ::RegisterClassW(&c);
  // Recorded only on success. A failed registration returns 0 and leaves the table alone.
  if (atom != 0) ClassProcs()[atom] = proc;
  return atom;
}

// F1 in one of the stub's dialogs, taken from the dialog's modal loop before the system sees
// it: WM_HELP to the dialog, the same on every system (some send WM_HELP to the control with
// the focus, others nothing). Message boxes keep their own handling.
LRESULT CALLBACK DialogKeys(int code, WPARAM wParam, LPARAM lParam) {
  auto* m = reinterpret_cast<MSG*>(lParam);
  if (code == MSGF_DIALOGBOX && m->message == WM_KEYDOWN && m->wParam == VK_F1 && !ModalDialogs.empty()) {
    HWND dialog = ModalDialogs.back().Dialog;
    if (m->hwnd == dialog || IsChild(dialog, m->hwnd)) {
      SendMessageW(dialog, WM_HELP, 0, 0);
      return TRUE;
    }
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

int DialogBox16(const std::vector<uint8_t>& dialogTemplate, uint16_t owner, DlgProc16 proc) {
  if (dialogTemplate.empty()) return -1;
  DialogRun run{proc};
  size_t depth = ModalDialogs.size();
  static HHOOK keys = SetWindowsHookExW(WH_MSGFILTER, DialogKeys, nullptr, GetCurrentThreadId());
  (void)keys;
  INT_PTR result = DialogBoxIndirectParamW(GetModuleHandleW(nullptr),
                                           reinterpret_cast<LPCDLGTEMPLATEW>(dialogTemplate.data()),
                                           W32(owner), DialogThunk, reinterpret_cast<LPARAM>(&run));
  ModalDialogs.resize(depth);
  RethrowPendingAbort();
  return int(result);
}

void EndDialog(uint16_t dialog, int result) { ::EndDialog(W32(dialog), result); }

uint16_t DlgItem(uint16_t dialog, int id) { return W16(GetDlgItem(W32(dialog), id)); }

int32_t SendMessage16(uint16_t window, uint16_t message, uint16_t wParam, int32_t lParam) {
  HWND target = W32(window);
  if (target == nullptr) return 0;
  Message32 m = Up(target, message, wParam, lParam);
  LRESULT r = SendMessageW(target, m.Message, m.WParam, m.LParam);
  // Sending runs the receiver's procedure before SendMessageW returns, so its abort surfaces here.
  RethrowPendingAbort();
  return int32_t(r);
}

bool PostMessage16(uint16_t window, uint16_t message, uint16_t wParam, int32_t lParam) {
  HWND target = W32(window);
  // Number 0 is let through and posts to the thread's own queue. An unknown number is refused,
  // because as a null handle it would turn into such a thread message.
  if (target == nullptr && window != 0) return false;
  Message32 m = Up(target, message, wParam, lParam);
  return PostMessageW(target, m.Message, m.WParam, m.LParam) != FALSE;
}

bool PeekMessage16(Msg16* msg, uint16_t window, unsigned first, unsigned last, unsigned remove) {
  MSG m;
  BOOL got = PeekMessageW(&m, W32(window), first, last, remove);
  // Peeking also delivers messages sent from elsewhere, so stub procedures may have run even if
  // nothing was found.
  RethrowPendingAbort();
  if (!got) return false;
  *msg = Down(m);
  // Only a message really taken off the queue is remembered; a mere look leaves the earlier one in
  // place.
  if (remove & PM_REMOVE) {
    LastTaken = m;
    LastTaken16 = *msg;
    HaveLastTaken = true;
  }
  return true;
}

bool TranslateMessage16(const Msg16& msg) {
  MSG m = Original(msg);
  return TranslateMessage(&m) != FALSE;
}

int32_t DispatchMessage16(const Msg16& msg) {
  MSG m = Original(msg);
  LRESULT r = DispatchMessageW(&m);
  RethrowPendingAbort();
  return int32_t(r);
}

int32_t DefWindowProc16(uint16_t window, uint16_t message, uint16_t wParam, int32_t lParam) {
  return int32_t(DefWindowProcW(W32(window), message, wParam, LPARAM(uint32_t(lParam))));
}

void PostQuit(int code) { PostQuitMessage(code); }
bool SetTimer16(uint16_t window, unsigned id, unsigned ms) { return ::SetTimer(W32(window), id, ms, nullptr) != 0; }
bool KillTimer16(uint16_t window, unsigned id) { return ::KillTimer(W32(window), id) != FALSE; }

// A number outlives its window in the table, so a known number isn't enough and the system is
// asked as well.
bool IsWindow(uint16_t window) { return W32(window) != nullptr && ::IsWindow(W32(window)); }
bool ShowWindow(uint16_t window, int command) {
  bool was = ::ShowWindow(W32(window), command) != FALSE;
  RethrowPendingAbort();
  return was;
}
bool IsWindowVisible(uint16_t window) { return ::IsWindowVisible(W32(window)) != FALSE; }
bool EnableWindow(uint16_t window, bool enable) {
  // The system reports whether the window was disabled before the call, so true here means it was
  // disabled.
  bool was = ::EnableWindow(W32(window), enable) != FALSE;
  RethrowPendingAbort();
  return was;
}
bool IsWindowEnabled(uint16_t window) { return ::IsWindowEnabled(W32(window)) != FALSE; }
void SetWindowText(uint16_t window, const std::wstring& text) {
  SetWindowTextW(W32(window), text.c_str());
  RethrowPendingAbort();
}
std::wstring WindowText(uint16_t window) {
  HWND h = W32(window);
  int n = GetWindowTextLengthW(h);
  // One extra character for the terminator, which the resize below removes again. The reported
  // length may exceed the text, so the count actually copied decides.
  std::wstring text(size_t(n) + 1, L'\0');
  n = GetWindowTextW(h, text.data(), n + 1);
  text.resize(size_t(n > 0 ? n : 0));
  return text;
}
Rect WindowRect(uint16_t window) {
  // Starts as zeros, so a failed call gives an empty rectangle.
  RECT r{};
  GetWindowRect(W32(window), &r);
  return FromRect(r);
}
Rect ClientRect(uint16_t window) {
  RECT r{};
  GetClientRect(W32(window), &r);
  return FromRect(r);
}
bool SetWindowPos(uint16_t window, uint16_t after, int x, int y, int cx, int cy, unsigned flags) {
  // An after of 0 becomes the null handle, which is HWND_TOP.
  bool ok = ::SetWindowPos(W32(window), W32(after), x, y, cx, cy, flags) != FALSE;
  RethrowPendingAbort();
  return ok;
}
int SystemMetrics(int index) { return GetSystemMetrics(index); }
uint16_t Parent(uint16_t window) { return W16(GetParent(W32(window))); }
uint16_t LastActivePopup(uint16_t window) { return W16(GetLastActivePopup(W32(window))); }
uint16_t Focus() { return W16(GetFocus()); }
uint16_t SetFocus(uint16_t window) {
  uint16_t was = W16(::SetFocus(W32(window)));
  RethrowPendingAbort();
  return was;
}
uint16_t ActiveWindow() { return W16(GetActiveWindow()); }
// Offsets from 0 up address the extra bytes that RegisterClass16 reserved through windowExtra.
uint16_t WindowWord(uint16_t window, int offset) { return ::GetWindowWord(W32(window), offset); }
uint16_t SetWindowWord(uint16_t window, int offset, uint16_t value) {
  return ::SetWindowWord(W32(window), offset, value);
}
int ControlId(uint16_t window) { return GetDlgCtrlID(W32(window)); }
void InvalidateRect(uint16_t window, const Rect* rect, bool erase) {
  RECT r{};
  // Without a rectangle the null pointer goes through, and the whole client area is invalidated.
  if (rect != nullptr) r = ToRect(*rect);
  ::InvalidateRect(W32(window), rect != nullptr ? &r : nullptr, erase);
}
void UpdateWindow(uint16_t window) {
  ::UpdateWindow(W32(window));
  // UpdateWindow sends WM_PAINT straight to the window procedure, so an abort while painting comes
  // out here.
  RethrowPendingAbort();
}
void ClientToScreen(uint16_t window, int* x, int* y) {
  POINT p{*x, *y};
  ::ClientToScreen(W32(window), &p);
  *x = p.x;
  *y = p.y;
}
void ScreenToClient(uint16_t window, int* x, int* y) {
  POINT p{*x, *y};
  ::ScreenToClient(W32(window), &p);
  *x = p.x;
  *y = p.y;
}

int MessageBox(uint16_t owner, const std::wstring& text, const std::wstring& caption, unsigned style) {
  int answer = MessageBoxW(W32(owner), text.c_str(), caption.c_str(), style);
  RethrowPendingAbort();
  return answer;
}

void MessageBeep(unsigned type) { ::MessageBeep(type); }

void SetCursorShape(int shape) { SetCursor(LoadCursorW(nullptr, shape == 2 ? IDC_WAIT : IDC_ARROW)); }

int16_t KeyState(int virtualKey) { return GetKeyState(virtualKey); }

// ---- GDI ------------------------------------------------------------------------------------------------
uint16_t BeginPaint(uint16_t window, Rect* paintRect, bool* erase) {
  HWND h = W32(window);
  // Map entries don't move, so the reference holds even if other windows start painting before
  // this one ends.
  PAINTSTRUCT& p = Paints()[h];
  HDC dc = ::BeginPaint(h, &p);
  *paintRect = FromRect(p.rcPaint);
  *erase = p.fErase != FALSE;
  return DCs().Number(dc);
}
void EndPaint(uint16_t window, uint16_t) {
  HWND h = W32(window);
  // The device context number passed in isn't needed, as the stored structure holds the handle.
  // Without a matching BeginPaint nothing happens.
  auto it = Paints().find(h);
  if (it == Paints().end()) return;
  ::EndPaint(h, &it->second);
  Paints().erase(it);
}
uint16_t DisplayDC() { return DCs().Number(CreateDCW(L"DISPLAY", nullptr, nullptr, nullptr)); }
uint16_t WindowDC(uint16_t window) { return DCs().Number(GetDC(W32(window))); }
void ReleaseDC(uint16_t dc) {
  HDC h = DCs().Get(dc);
  if (h == nullptr) return;
  // Tells the two origins apart: a context from GetDC belongs to a window and is released, one
  // that DisplayDC created has no window and is deleted.
  if (WindowFromDC(h) != nullptr) {
    ::ReleaseDC(WindowFromDC(h), h);
  } else {
    DeleteDC(h);
  }
}
int DeviceCaps(uint16_t dc, int index) { return GetDeviceCaps(DCs().Get(dc), index); }
uint16_t CreateFont(const Font16& f, const std::wstring& face) {
  LOGFONTW lf{};
  lf.lfHeight = f.lfHeight;
  lf.lfWidth = f.lfWidth;
  lf.lfEscapement = f.lfEscapement;
  lf.lfOrientation = f.lfOrientation;
  lf.lfWeight = f.lfWeight;
  lf.lfItalic = f.lfItalic;
  lf.lfUnderline = f.lfUnderline;
  lf.lfStrikeOut = f.lfStrikeOut;
  lf.lfCharSet = f.lfCharSet;
  lf.lfOutPrecision = f.lfOutPrecision;
  lf.lfClipPrecision = f.lfClipPrecision;
  lf.lfQuality = f.lfQuality;
  lf.lfPitchAndFamily = f.lfPitchAndFamily;
  // Copies at most 31 characters and the terminator, so a longer face name is cut.
  lstrcpynW(lf.lfFaceName, face.c_str(), LF_FACESIZE);
  return Objects().Number(CreateFontIndirectW(&lf));
}
uint16_t CreateSolidBrush(uint32_t colour) { return Objects().Number(::CreateSolidBrush(colour)); }
// The system owns these brushes; the caller has nothing to delete.
uint16_t SysColorBrush(int index) { return Objects().Number(GetSysColorBrush(index)); }
uint16_t SelectObject(uint16_t dc, uint16_t object) {
  // The object selected before gets a number even if the program didn't create it, such as a stock
  // font, so that it can be selected back later.
  return Objects().Number(::SelectObject(DCs().Get(dc), Objects().Get(object)));
}
bool DeleteObject(uint16_t object) { return ::DeleteObject(Objects().Get(object)) != FALSE; }
uint32_t SetBkColor(uint16_t dc, uint32_t colour) { return ::SetBkColor(DCs().Get(dc), colour); }
uint32_t BkColor(uint16_t dc) { return GetBkColor(DCs().Get(dc)); }
uint32_t SetTextColor(uint16_t dc, uint32_t colour) { return ::SetTextColor(DCs().Get(dc), colour); }
uint32_t TextColor(uint16_t dc) { return GetTextColor(DCs().Get(dc)); }
unsigned SetTextAlign(uint16_t dc, unsigned align) { return ::SetTextAlign(DCs().Get(dc), align); }
uint32_t SysColor(int index) { return GetSysColor(index); }
void TextExtent(uint16_t dc, const std::wstring& text, int* width, int* height) {
  SIZE s{};
  GetTextExtentPoint32W(DCs().Get(dc), text.c_str(), int(text.size()), &s);
  *width = s.cx;
  *height = s.cy;
}
bool ExtTextOut(uint16_t dc, int x, int y, unsigned options, const Rect* rect, const std::wstring& text) {
  RECT r{};
  if (rect != nullptr) r = ToRect(*rect);
  // The null at the end stands for the spacing array, so characters get their default widths.
  return ExtTextOutW(DCs().Get(dc), x, y, options, rect != nullptr ? &r : nullptr, text.c_str(),
                     UINT(text.size()), nullptr) != FALSE;
}
int FillRect(uint16_t dc, const Rect& rect, uint16_t brush) {
  RECT r = ToRect(rect);
  return ::FillRect(DCs().Get(dc), &r, static_cast<HBRUSH>(Objects().Get(brush)));
}
int FrameRect(uint16_t dc, const Rect& rect, uint16_t brush) {
  RECT r = ToRect(rect);
  return ::FrameRect(DCs().Get(dc), &r, static_cast<HBRUSH>(Objects().Get(brush)));
}

}  // namespace w32host
