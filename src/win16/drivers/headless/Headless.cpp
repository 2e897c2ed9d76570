// The headless driver: a screen of cells in memory (WIN16_SCREEN, default 80x25), a virtual
// clock (WIN16_TICKS_PER_PEEK adds to it on every PeekMessage), input from a script
// (WIN16_SCRIPT file, WIN16_SCRIPT_TEXT inline; see README.md), and the in-process interface of
// win16/headless.h for tests and tools: start, script, clock, dumps, the window list and the
// message recorder.
#include <cstdio>
#include <cstdlib>

#include "drivers/headless/HeadlessInternal.h"
#include "window/gdi/GdiInternal.h"
#include "posix/HostFile.h"
#include "window/user/UserInternal.h"
#include "win16/keyboard.h"

namespace win16::headless {

// The one state object behind the driver operations, the script runner and the test interface. It
// is built on the first call and lives until the process exits, so values last from one run to the
// next unless Start or DriverStart resets them.
HeadlessState& H() {
  static HeadlessState state;
  return state;
}

namespace {

// The whole value must be digits that strtoul consumes: "15" gives 15, while "15ms" leaves end at
// 'm' and yields the fallback with a message. Unset and empty both mean the fallback, silently.
DWORD ReadNumber(const char* name, DWORD fallback) {
  const char* v = std::getenv(name);
  if (!v || !*v) return fallback;
  char* end;
  unsigned long n = std::strtoul(v, &end, 10);
  if (*end) {
    std::fprintf(stderr, "win16: %s=%s is not a number, using %lu\n", name, v, (unsigned long)fallback);
    return fallback;
  }
  return DWORD(n);
}

// Writes the sizes only when the variable is accepted, so the caller must fill in the defaults
// first; the message prints them too.
void ReadScreenSize(int* cols, int* rows) {
  const char* v = std::getenv("WIN16_SCREEN");
  if (!v || !*v) return;
  int c = 0, r = 0;
  if (std::sscanf(v, "%dx%d", &c, &r) == 2 && c >= 20 && r >= 5 && c <= 1000 && r <= 1000) {
    *cols = c;
    *rows = r;
  } else {
    std::fprintf(stderr, "win16: WIN16_SCREEN=%s is not COLSxROWS (20x5 at least), using %dx%d\n",
                 v, *cols, *rows);
  }
}

// ParseScript appends, so with both variables set the file's commands run before the inline ones.
// Its result is ignored: bad commands are reported and skipped, the rest still run.
void LoadScriptFromEnvironment() {
  HeadlessState& h = H();
  if (const char* file = std::getenv("WIN16_SCRIPT"); file && *file) {
    std::string text;
    if (!ReadHostFile(file, &text)) {
      std::fprintf(stderr, "win16: cannot read WIN16_SCRIPT file %s\n", file);
    } else {
      ParseScript(text, 1, &h.Script);
    }
  }
  if (const char* text = std::getenv("WIN16_SCRIPT_TEXT"); text && *text)
    ParseScript(text, 1, &h.Script);
}

bool DriverStart(int* cols, int* rows) {
  HeadlessState& h = H();
  // Returns before the clearing below, so commands that a test queued between Start and the
  // driver's first use survive.
  if (h.TestMode) {
    *cols = h.TestOptions.Cols;
    *rows = h.TestOptions.Rows;
    return true;
  }
  *cols = 80;
  *rows = 25;
  ReadScreenSize(cols, rows);
  h.TicksPerPeek = ReadNumber("WIN16_TICKS_PER_PEEK", 0);
  h.Script.clear();
  h.Pending.clear();
  LoadScriptFromEnvironment();
  return true;
}

void DriverStop() {}

bool WaitInput(driver::InputEvent* event, int timeoutMs) {
  HeadlessState& h = H();
  // One command can queue several events (a click gives a move, a press and a release), handed out
  // one per call. A poll takes them too; only a real wait runs further commands.
  if (!h.Pending.empty()) {
    *event = h.Pending.front();
    h.Pending.pop_front();
    return true;
  }
  if (timeoutMs == 0) return false;  // a poll takes only what is already due
  return RunScriptAtWait(event, timeoutMs);
}

void Present(const driver::Screen& screen) { H().Last = screen; }
// Real time plays no part: the clock moves only through peeks, script waits, the advance command
// and Advance.
DWORD DriverNow() { return H().Clock; }
void Suspend() {}
void Resume() {}
bool Interactive() { return !H().Script.empty() || !H().Pending.empty(); }
// The screen is in memory: a started program has a device of its own.
bool SharesTerminal() { return false; }

// The 16 standard colours, in the order of their digits.
const COLORREF Palette[16] = {
    RGB(0, 0, 0),     RGB(0, 0, 128),   RGB(0, 128, 0),   RGB(0, 128, 128),
    RGB(128, 0, 0),   RGB(128, 0, 128), RGB(128, 128, 0), RGB(192, 192, 192),
    RGB(128, 128, 128), RGB(0, 0, 255), RGB(0, 255, 0),   RGB(0, 255, 255),
    RGB(255, 0, 0),   RGB(255, 0, 255), RGB(255, 255, 0), RGB(255, 255, 255),
};

// Fills out and, recursively, its children. For a handle that Find does not know, out keeps its
// defaults.
void Describe(HWND h, WindowInfo* out) {
  user::Window* w = user::Find(h);
  if (!w) return;
  out->Handle = h;
  out->ClassName = w->Class ? w->Class->Name : "";
  out->Text = w->Text;
  out->Id = w->Id;
  out->Style = w->Style;
  out->Rect = user::WindowRectOnScreen(w);
  out->Visible = user::IsVisibleOnScreen(w);
  out->Enabled = !(w->Style & WS_DISABLED);
  out->Focus = GetFocus() == h;
  for (HWND c : w->Children) {
    WindowInfo child;
    Describe(c, &child);
    out->Children.push_back(std::move(child));
  }
}

}  // namespace

// Picks the palette entry with the smallest squared RGB distance. RGB(64, 0, 0) is 4096 away from
// both entry 0 and entry 4; the strict comparison keeps the earlier one, so it gives '0'.
char ColourDigit(COLORREF colour) {
  int best = 0;
  long bestDistance = -1;
  for (int i = 0; i < 16; i++) {
    long dr = long(GetRValue(colour)) - GetRValue(Palette[i]);
    long dg = long(GetGValue(colour)) - GetGValue(Palette[i]);
    long db = long(GetBValue(colour)) - GetBValue(Palette[i]);
    long d = dr * dr + dg * dg + db * db;
    if (bestDistance < 0 || d < bestDistance) {
      best = i;
      bestDistance = d;
    }
  }
  return "0123456789ABCDEF"[best];
}

std::string DumpRect(const RECT& rect, bool colours) {
  user::PresentIfDirty();
  // Nothing has been presented yet while Last has no cells, so the window system's own screen is
  // read instead.
  const driver::Screen& s = H().Last.cells.empty() ? user::TheScreen() : H().Last;
  // Clips to the screen, right and bottom exclusive: on 80x25, {-5, 0, 200, 3} becomes columns 0
  // to 79 of rows 0 to 2.
  RECT r{std::max(rect.left, 0), std::max(rect.top, 0), std::min(rect.right, s.cols),
         std::min(rect.bottom, s.rows)};
  std::string out;
  for (int y = r.top; y < r.bottom; y++) {
    std::string line;
    for (int x = r.left; x < r.right; x++) {
      const char32_t ch = s.cells[size_t(y * s.cols + x)].ch;
      if (ch != driver::WideTail) AppendUtf8(line, ch);  // the wide character before covers it
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line + "\n";
  }
  if (!colours) return out;
  // Colour rows hold one digit per cell and are not trimmed, so a digit's position gives its
  // column even where the text row is shorter.
  for (int pass = 0; pass < 2; pass++) {
    out += pass == 0 ? "-- foreground\n" : "-- background\n";
    for (int y = r.top; y < r.bottom; y++) {
      for (int x = r.left; x < r.right; x++) {
        const driver::Cell& c = s.cells[size_t(y * s.cols + x)];
        out += ColourDigit(pass == 0 ? c.fg : c.bg);
      }
      out += "\n";
    }
  }
  return out;
}

std::string Dump(bool colours) {
  const driver::Screen& s = user::TheScreen();
  return DumpRect(RECT{0, 0, s.cols, s.rows}, colours);
}

const driver::Screen& Screen() {
  user::PresentIfDirty();
  return user::TheScreen();
}

void Start(const Options& options) {
  HeadlessState& h = H();
  driver::Select(driver::HeadlessDriver);
  // From here DriverStart takes its size from TestOptions. Stop leaves the flag set.
  h.TestMode = true;
  h.TestOptions = options;
  user::ResetWindowSystem();
  gdi::ResetGdi();
  h.Clock = 0;
  h.TicksPerPeek = options.TicksPerPeek;
  h.Script.clear();
  // The script runners compare this number around each step and, if it changed, do not pop the
  // front step, which would belong to another script.
  h.Generation++;
  h.Pending.clear();
  h.BusyCount = 0;
  h.WaitElapsed = 0;
  h.LastError.clear();
  user::SetScreenSize(options.Cols, options.Rows);
  user::RepaintAll();
}

void Stop() {
  user::ResetWindowSystem();
  gdi::ResetGdi();
  H().Script.clear();
  H().Pending.clear();
  driver::StopCurrent();
}

// Appends to the commands still queued. False means some command was skipped, but the good ones
// are queued all the same.
bool Script(std::string_view text) { return ParseScript(text, 1, &H().Script); }

// The runners recognise a callback by its non-empty Fn, not by its name. An empty fn would be
// looked up as a command, fail as unknown and drop the script.
void AtIdle(std::function<void()> fn) {
  Step s;
  s.Command = "(callback)";
  s.Fn = std::move(fn);
  H().Script.push_back(std::move(s));
}

// Also becomes true after a failed command has dropped the script, once its queued events are
// taken; LastScriptError tells the two apart, though it does not record parse errors.
bool ScriptDone() { return H().Script.empty() && H().Pending.empty(); }
std::string LastScriptError() { return H().LastError; }
DWORD Now() { return H().Clock; }
void Advance(DWORD ms) { H().Clock += ms; }
void SetTicksPerPeek(DWORD ms) { H().TicksPerPeek = ms; }

std::vector<WindowInfo> Windows() {
  std::vector<WindowInfo> out;
  for (HWND h : user::TopLevelWindows()) {
    WindowInfo info;
    Describe(h, &info);
    out.push_back(std::move(info));
  }
  return out;
}

void SetMessageRecorder(std::function<void(HWND, UINT, WPARAM, LPARAM)> recorder) {
  user::SetMessageHook(std::move(recorder));
}

}  // namespace win16::headless

namespace win16::driver {
// The initialisers are positional, so their order must follow the members of Driver.
const Driver HeadlessDriver = {
    "headless",           headless::DriverStart, headless::DriverStop, headless::WaitInput,
    headless::Present,    headless::DriverNow,   headless::Suspend,    headless::Resume,
    headless::Interactive, headless::NotePeek,   headless::SharesTerminal,
};
}  // namespace win16::driver
