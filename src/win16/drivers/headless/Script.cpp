// The headless driver's script: reading the commands (README.md lists them) and running them.
// Commands are consumed when the program waits for input (a modal loop or GetMessage with an
// empty queue); after `busy-wait N` the following commands are delivered at the Nth PeekMessage
// call instead, for programs that pump without waiting. A command that cannot be carried out
// (no such window, a wait-for that times out) is reported on standard error and ends the
// script, so that the unattended rules take over and the run ends.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "drivers/headless/HeadlessInternal.h"
#include "posix/HostFile.h"
#include "window/user/UserInternal.h"
#include "win16/keyboard.h"

namespace win16::headless {
namespace {

constexpr DWORD DefaultWaitForMs = 10000;
constexpr DWORD WaitForStepMs = 100;

using Event = driver::InputEvent;

std::string Lower(std::string s) {
  for (char& c : s) c = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return s;
}

// Splits one command into words: blanks separate, "..." quotes (with \" \\ \n \t escapes) and
// key="..." keeps the key with its unquoted value; ';' outside quotes ends the command.
// Returns the position after the command.
size_t Tokenize(std::string_view line, size_t pos, std::vector<std::string>* words, bool* error) {
  std::string word;
  bool inWord = false, quoted = false;
  for (; pos < line.size(); pos++) {
    char c = line[pos];
    if (quoted) {
      if (c == '\\' && pos + 1 < line.size()) {
        char n = line[++pos];
        word += n == 'n' ? '\n' : n == 't' ? '\t' : n;
      } else if (c == '"') {
        quoted = false;
      } else {
        word += c;
      }
      continue;
    }
    if (c == '"') {
      quoted = inWord = true;
    } else if (c == ';') {
      pos++;
      break;
    } else if (c == ' ' || c == '\t' || c == '\r') {
      if (inWord) words->push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (quoted) *error = true;
  if (inWord) words->push_back(word);
  return pos;
}

void Fail(const Step& s, const std::string& why) {
  HeadlessState& h = H();
  h.LastError = "line " + std::to_string(s.Line) + ": " + s.Command + ": " + why;
  std::fprintf(stderr, "win16 script %s; the rest of the script is dropped\n", h.LastError.c_str());
  std::fflush(stderr);
  h.Script.clear();
  h.Generation++;
}

// ---- Keys -----------------------------------------------------------------------------------

struct ScriptKey {
  const char* Name;
  int Vk;
  BYTE Ch;
};
const ScriptKey ScriptKeys[] = {
    {"tab", VK_TAB, '\t'},       {"enter", VK_RETURN, '\r'},  {"return", VK_RETURN, '\r'},
    {"esc", VK_ESCAPE, 27},      {"escape", VK_ESCAPE, 27},   {"space", VK_SPACE, ' '},
    {"backspace", VK_BACK, 8},   {"back", VK_BACK, 8},        {"delete", VK_DELETE, 0},
    {"del", VK_DELETE, 0},       {"home", VK_HOME, 0},        {"end", VK_END, 0},
    {"left", VK_LEFT, 0},        {"right", VK_RIGHT, 0},      {"up", VK_UP, 0},
    {"down", VK_DOWN, 0},        {"shift", VK_SHIFT, 0},      {"ctrl", VK_CONTROL, 0},
    {"alt", VK_MENU, 0},
};

// The virtual key of a character on a US keyboard, and whether it needs Shift.
int VkOfChar(char32_t c, bool* shift) {
  *shift = false;
  if (c >= 'a' && c <= 'z') return c - 32;
  if (c >= 'A' && c <= 'Z') {
    *shift = true;
    return c;
  }
  if (c >= '0' && c <= '9') return c;
  static const char Plain[] = "-=[]\\;',./`";
  static const char Shifted[] = "_+{}|:\"<>?~";
  static const int Oem[] = {0xBD, 0xBB, 0xDB, 0xDD, 0xDC, 0xBA, 0xDE, 0xBC, 0xBE, 0xBF, 0xC0};
  static const char ShiftDigits[] = ")!@#$%^&*(";
  for (int i = 0; Plain[i]; i++) {
    if (c == BYTE(Plain[i])) return Oem[i];
    if (c == BYTE(Shifted[i])) {
      *shift = true;
      return Oem[i];
    }
  }
  for (int i = 0; ShiftDigits[i]; i++) {
    if (c == BYTE(ShiftDigits[i])) {
      *shift = true;
      return '0' + i;
    }
  }
  switch (c) {
    case ' ': return VK_SPACE;
    case '\n':
    case '\r': return VK_RETURN;
    case '\t': return VK_TAB;
    default: return 0xDF;  // a character of the code page without a key of its own
  }
}

Event KeyEvent(int vk, char32_t ch, unsigned mods) {
  Event e;
  e.kind = Event::Kind::Key;
  e.vk = vk;
  e.ch = ch;
  e.mods = mods;
  return e;
}

// "Shift+Tab", "Alt+F", "Ctrl+A", "Enter", "F4", "y": modifiers, then one key.
bool ParseKey(const std::string& text, Event* out) {
  unsigned mods = 0;
  std::string rest = text;
  for (;;) {
    size_t plus = rest.find('+');
    if (plus == std::string::npos || plus + 1 >= rest.size()) break;
    std::string m = Lower(rest.substr(0, plus));
    if (m == "shift") mods |= driver::ModShift;
    else if (m == "ctrl" || m == "control") mods |= driver::ModCtrl;
    else if (m == "alt") mods |= driver::ModAlt;
    else return false;
    rest = rest.substr(plus + 1);
  }
  std::string name = Lower(rest);
  for (const ScriptKey& k : ScriptKeys) {
    if (name == k.Name) {
      *out = KeyEvent(k.Vk, k.Ch, mods);
      return true;
    }
  }
  if (name.size() >= 2 && name[0] == 'f' && std::isdigit(BYTE(name[1]))) {
    int n = std::atoi(name.c_str() + 1);
    if (n < 1 || n > 12) return false;
    *out = KeyEvent(0x70 + n - 1, 0, mods);
    return true;
  }
  size_t end = 0;
  if (rest.empty()) return false;
  char32_t c = NextUtf8(rest, end);
  if (end != rest.size() || c == BadUtf8) return false;
  bool shift;
  int vk = VkOfChar(c, &shift);
  if (vk >= 'A' && vk <= 'Z') {
    // A letter key: the character follows Shift, Ctrl makes it a control character.
    bool upper = (mods & driver::ModShift) != 0;
    c = char32_t(upper ? vk : vk + 32);
    if (mods & driver::ModCtrl) c = char32_t(vk - 64);
  } else if (shift) {
    mods |= driver::ModShift;  // a shifted sign such as ':' comes with Shift
  }
  *out = KeyEvent(vk, c, mods);
  return true;
}

// ---- Windows --------------------------------------------------------------------------------

struct Selector {
  bool HasId = false;
  int Id = 0;
  bool HasText = false;
  std::string Text;
  bool HasClass = false;
  std::string Class;
};

bool ParseSelector(const std::vector<std::string>& words, size_t from, Selector* s) {
  bool any = false;
  for (size_t i = from; i < words.size(); i++) {
    const std::string& w = words[i];
    if (w.rfind("id=", 0) == 0) {
      s->HasId = true;
      s->Id = std::atoi(w.c_str() + 3);
    } else if (w.rfind("text=", 0) == 0) {
      s->HasText = true;
      s->Text = w.substr(5);
    } else if (w.rfind("class=", 0) == 0) {
      s->HasClass = true;
      s->Class = Lower(w.substr(6));
    } else if (w.rfind("timeout=", 0) == 0) {
      continue;
    } else {
      return false;
    }
    any = true;
  }
  return any;
}

bool Matches(const user::Window* w, const Selector& s) {
  if (s.HasId && w->Id != WORD(s.Id)) return false;
  if (s.HasClass && (!w->Class || Lower(w->Class->Name) != s.Class)) return false;
  if (s.HasText && w->Text != s.Text && user::StripPrefix(w->Text, nullptr) != s.Text) return false;
  return true;
}

HWND Search(HWND h, const Selector& s) {
  user::Window* w = user::Find(h);
  if (!w || !user::IsVisibleOnScreen(w)) return 0;
  if (Matches(w, s)) return h;
  for (HWND c : w->Children)
    if (HWND found = Search(c, s)) return found;
  return 0;
}

HWND FindWindow(const Selector& s) {
  std::vector<HWND> z = user::TopLevelWindows();
  for (HWND h : z)
    if (HWND found = Search(h, s)) return found;
  return 0;
}

POINT CentreOf(HWND h) {
  RECT r;
  GetWindowRect(h, &r);
  return {r.left + (r.right - r.left - 1) / 2, r.top + (r.bottom - r.top - 1) / 2};
}

// The cell a click command aims at: "X,Y", or the middle of a window found by a selector.
bool Target(const Step& s, POINT* p, std::string* why) {
  if (s.Args.empty()) {
    *why = "no target";
    return false;
  }
  int x, y;
  char tail;
  if (std::sscanf(s.Args[0].c_str(), "%d,%d%c", &x, &y, &tail) == 2) {
    *p = {x, y};
    return true;
  }
  Selector sel;
  if (!ParseSelector(s.Args, 0, &sel)) {
    *why = "cannot read the target '" + s.Rest + "'";
    return false;
  }
  HWND h = FindWindow(sel);
  if (!h) {
    *why = "no visible window matches " + s.Rest;
    return false;
  }
  *p = CentreOf(h);
  return true;
}

void QueueMouse(POINT p, int button, int clicks) {
  HeadlessState& h = H();
  Event move;
  move.kind = Event::Kind::Mouse;
  move.x = p.x;
  move.y = p.y;
  h.Pending.push_back(move);
  for (int i = 0; i < clicks && button; i++) {
    Event e = move;
    e.button = button;
    e.down = true;
    h.Pending.push_back(e);
    e.down = false;
    h.Pending.push_back(e);
  }
}

// ---- Running --------------------------------------------------------------------------------

enum class Result {
  Done,   // consumed; go on with the next command
  Input,  // consumed; input events are queued
  Yield,  // consumed; the program gets to run (the clock moved)
  Hold,   // not consumed; the program gets to run first
};

bool WriteDump(const Step& s) {
  if (s.Args.empty()) return false;
  bool colours = s.Args.size() > 1 && Lower(s.Args[1]).rfind("colo", 0) == 0;
  std::string text = Dump(colours);
  if (s.Args[0] == "-") {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    return true;
  }
  return WriteHostFile(s.Args[0].c_str(), text);
}

// One command of the script: `atWait` tells whether the program waits for input (false: it
// pumps at a busy-wait), `timeoutMs` how long it would wait (-1 without limit).
struct Call {
  const Step& S;
  bool AtWait;
  int TimeoutMs;
};

Result Failed(const Step& s, const std::string& why) {
  Fail(s, why);
  return Result::Done;
}

// key K...: each key as "Shift+Tab", "Alt+F", "F4", "y"; none is queued when one is unknown.
Result RunKey(const Call& call) {
  std::vector<Event> events;
  for (const std::string& k : call.S.Args) {
    Event e;
    if (!ParseKey(k, &e)) return Failed(call.S, "unknown key '" + k + "'");
    events.push_back(e);
  }
  HeadlessState& h = H();
  h.Pending.insert(h.Pending.end(), events.begin(), events.end());
  return Result::Input;
}

// type TEXT: one quoted word, or the rest of the line as written.
Result RunType(const Call& call) {
  const Step& s = call.S;
  std::string text = s.Args.size() == 1 ? s.Args[0] : s.Rest;
  HeadlessState& h = H();
  for (size_t i = 0; i < text.size();) {
    const char32_t ch = NextUtf8(text, i);
    bool shift;
    int vk = VkOfChar(ch, &shift);
    char32_t typed = ch == '\n' ? U'\r' : ch;
    h.Pending.push_back(KeyEvent(vk, typed, shift ? driver::ModShift : 0));
  }
  return Result::Input;
}

// click, rclick, mclick, dclick, move TARGET: "X,Y" or a window selector.
Result RunMouse(const Call& call) {
  const std::string& c = call.S.Command;
  POINT p;
  std::string why;
  if (!Target(call.S, &p, &why)) return Failed(call.S, why);
  int button = c == "move" ? 0 : c == "rclick" ? 2 : c == "mclick" ? 3 : 1;
  QueueMouse(p, button, c == "dclick" ? 2 : 1);
  return Result::Input;
}

// drag X,Y X,Y: the left button pressed at the first cell and let go at the second.
Result RunDrag(const Call& call) {
  const Step& s = call.S;
  int x1, y1, x2, y2;
  if (s.Args.size() != 2 || std::sscanf(s.Args[0].c_str(), "%d,%d", &x1, &y1) != 2 ||
      std::sscanf(s.Args[1].c_str(), "%d,%d", &x2, &y2) != 2)
    return Failed(s, "expects two cells X,Y X,Y");
  HeadlessState& h = H();
  Event e;
  e.kind = Event::Kind::Mouse;
  e.x = x1;
  e.y = y1;
  h.Pending.push_back(e);
  e.button = 1;
  h.Pending.push_back(e);
  e.button = 0;
  e.x = x2;
  e.y = y2;
  h.Pending.push_back(e);
  e.button = 1;
  e.down = false;
  h.Pending.push_back(e);
  return Result::Input;
}

// caption-click: a click in the middle of the active window's top row.
Result RunCaptionClick(const Call& call) {
  HWND active = GetActiveWindow();
  if (!active) return Failed(call.S, "no active window");
  RECT r;
  GetWindowRect(active, &r);
  QueueMouse(POINT{r.left + (r.right - r.left) / 2, r.top}, 1, 1);
  return Result::Input;
}

// shift, ctrl, alt down|up: the modifier key alone.
Result RunModifier(const Call& call) {
  const Step& s = call.S;
  const std::string& c = s.Command;
  if (s.Args.size() != 1 || (s.Args[0] != "down" && s.Args[0] != "up"))
    return Failed(s, "expects down or up");
  Event e = KeyEvent(c == "shift" ? VK_SHIFT : c == "ctrl" ? VK_CONTROL : VK_MENU, 0, 0);
  e.down = s.Args[0] == "down";
  H().Pending.push_back(e);
  return Result::Input;
}

// advance MS: the clock moves on, and the program runs.
Result RunAdvance(const Call& call) {
  const Step& s = call.S;
  H().Clock += DWORD(s.Args.empty() ? 0 : std::strtoul(s.Args[0].c_str(), nullptr, 10));
  return Result::Yield;
}

// dump FILE|- [colours]
Result RunDump(const Call& call) {
  const Step& s = call.S;
  if (!WriteDump(s)) Fail(s, "cannot write '" + (s.Args.empty() ? std::string() : s.Args[0]) + "'");
  return Result::Done;
}

// busy-wait N: counted by NotePeek; a program that waits passes over it.
Result RunBusyWait(const Call& call) { return call.AtWait ? Result::Done : Result::Hold; }

// resize COLSxROWS
Result RunResize(const Call& call) {
  Event e;
  e.kind = Event::Kind::Resize;
  if (call.S.Args.empty() || std::sscanf(call.S.Args[0].c_str(), "%dx%d", &e.cols, &e.rows) != 2)
    return Failed(call.S, "expects COLSxROWS");
  H().Pending.push_back(e);
  return Result::Input;
}

Result RunQuit(const Call&) {
  Event e;
  e.kind = Event::Kind::Quit;
  H().Pending.push_back(e);
  return Result::Input;
}

// wait-for SELECTOR [timeout=MS]: holds until a visible window matches, letting the program's
// timers run while it waits, and fails when the bound passes or no timer could bring it.
Result RunWaitFor(const Call& call) {
  const Step& s = call.S;
  HeadlessState& h = H();
  Selector sel;
  if (!ParseSelector(s.Args, 0, &sel)) return Failed(s, "cannot read the window '" + s.Rest + "'");
  if (FindWindow(sel)) {
    h.WaitElapsed = 0;
    return Result::Done;
  }
  if (!call.AtWait) return Result::Hold;
  DWORD bound = DefaultWaitForMs;
  for (const std::string& a : s.Args)
    if (a.rfind("timeout=", 0) == 0) bound = DWORD(std::strtoul(a.c_str() + 8, nullptr, 10));
  // Waiting with no timer due can change nothing: the window will not come.
  if (call.TimeoutMs < 0 || h.WaitElapsed >= bound) {
    std::string why = "no window matches " + s.Rest + " after " + std::to_string(h.WaitElapsed) +
                      " ms" + (call.TimeoutMs < 0 ? " (the program waits with no timer set)" : "");
    h.WaitElapsed = 0;
    return Failed(s, why);
  }
  DWORD step = std::min<DWORD>({DWORD(call.TimeoutMs), bound - h.WaitElapsed, WaitForStepMs});
  step = std::max<DWORD>(step, 1);
  h.Clock += step;
  h.WaitElapsed += step;
  return Result::Hold;
}

struct Command {
  const char* Name;
  Result (*Run)(const Call&);
};

// The commands, as the README lists them.
static const Command Commands[] = {
    {"key", RunKey},
    {"type", RunType},
    {"click", RunMouse},
    {"rclick", RunMouse},
    {"mclick", RunMouse},
    {"dclick", RunMouse},
    {"move", RunMouse},
    {"drag", RunDrag},
    {"caption-click", RunCaptionClick},
    {"shift", RunModifier},
    {"ctrl", RunModifier},
    {"alt", RunModifier},
    {"advance", RunAdvance},
    {"dump", RunDump},
    {"busy-wait", RunBusyWait},
    {"resize", RunResize},
    {"quit", RunQuit},
    {"wait-for", RunWaitFor},
};

const Command* FindCommand(const std::string& name) {
  for (const Command& c : Commands)
    if (name == c.Name) return &c;
  return nullptr;
}

Result Execute(const Step& s, bool atWait, int timeoutMs) {
  const Command* command = FindCommand(s.Command);
  if (!command) return Failed(s, "unknown command");
  return command->Run(Call{s, atWait, timeoutMs});
}

// Takes the AtIdle step at the front of the script off it and runs its function. The step goes
// first: a function that opens a modal loop (a message box, a dialog) waits for input in it, and
// that wait must go on with the commands after the step instead of running the step again.
void RunCallback() {
  HeadlessState& h = H();
  std::function<void()> fn = std::move(h.Script.front().Fn);
  h.Script.pop_front();
  h.BusyCount = 0;
  fn();
}

}  // namespace

bool ParseScript(std::string_view text, int firstLine, std::deque<Step>* out) {
  bool ok = true;
  int line = firstLine;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    std::string_view l = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    size_t pos = 0;
    while (pos < l.size()) {
      while (pos < l.size() && (l[pos] == ' ' || l[pos] == '\t' || l[pos] == '\r')) pos++;
      if (pos >= l.size() || l[pos] == '#') break;
      size_t commandStart = pos;
      std::vector<std::string> words;
      bool error = false;
      pos = Tokenize(l, pos, &words, &error);
      if (words.empty()) continue;
      Step s;
      s.Line = line;
      s.Command = Lower(words[0]);
      s.Args.assign(words.begin() + 1, words.end());
      std::string_view raw = l.substr(commandStart, pos - commandStart);
      if (!raw.empty() && raw.back() == ';') raw.remove_suffix(1);
      size_t afterCommand = raw.find_first_of(" \t");
      if (afterCommand != std::string_view::npos) {
        std::string rest(raw.substr(afterCommand + 1));
        while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\r')) rest.pop_back();
        s.Rest = rest;
      }
      bool known = FindCommand(s.Command) != nullptr;
      if (error || !known) {
        std::fprintf(stderr, "win16 script line %d: %s '%s'; skipped\n", line,
                     error ? "unclosed quote in" : "unknown command", std::string(raw).c_str());
        ok = false;
        continue;
      }
      out->push_back(std::move(s));
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
    line++;
  }
  return ok;
}

bool RunScriptAtWait(driver::InputEvent* event, int timeoutMs) {
  HeadlessState& h = H();
  for (;;) {
    if (!h.Pending.empty()) {
      *event = h.Pending.front();
      h.Pending.pop_front();
      return true;
    }
    if (h.Script.empty()) {
      // Nobody gives input: time passes until the next timer.
      if (timeoutMs > 0) h.Clock += DWORD(timeoutMs);
      return false;
    }
    if (h.Script.front().Fn) {
      RunCallback();
      continue;
    }
    Step s = h.Script.front();
    unsigned generation = h.Generation;
    Result r = Execute(s, true, timeoutMs);
    if (r == Result::Hold) return false;
    if (generation == h.Generation && !h.Script.empty()) h.Script.pop_front();
    h.BusyCount = 0;
    if (r == Result::Yield) return false;
  }
}

void NotePeek() {
  HeadlessState& h = H();
  h.Clock += h.TicksPerPeek;
  if (h.Script.empty() || h.Script.front().Command != "busy-wait") return;
  const Step& b = h.Script.front();
  long n = b.Args.empty() ? 1 : std::strtol(b.Args[0].c_str(), nullptr, 10);
  if (++h.BusyCount < n) return;
  h.BusyCount = 0;
  h.Script.pop_front();
  // Deliver what follows now, up to the first command that gives input (or that must wait).
  while (!h.Script.empty()) {
    if (h.Script.front().Fn) {
      RunCallback();
      continue;
    }
    Step s = h.Script.front();
    if (s.Command == "busy-wait" || s.Command == "wait-for") break;
    unsigned generation = h.Generation;
    Result r = Execute(s, false, 0);
    if (r == Result::Hold) break;
    if (generation == h.Generation && !h.Script.empty()) h.Script.pop_front();
    if (r == Result::Input) break;
  }
}

HWND FindWindowBySelector(std::string_view selector) {
  std::vector<std::string> words;
  bool error = false;
  Tokenize(selector, 0, &words, &error);
  Selector sel;
  if (error || !ParseSelector(words, 0, &sel)) return 0;
  return FindWindow(sel);
}

}  // namespace win16::headless
