// The terminal over ncurses (wide-character build). See Terminal.h; the fatal-signal path is in
// Restore.cpp.
// The layer's own headers come first: curses.h defines TRUE, FALSE and more as macros.
#include "drivers/tty/Terminal.h"
#include "drivers/tty/BuiltinTerminfo.h"
#include "drivers/tty/Restore.h"
#include "win16/driver.h"
#include "win16/keyboard.h"

#define NCURSES_WIDECHAR 1
#include <curses.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <deque>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace win16::driver::tty {
namespace {

// How long an Esc waits for the rest of a key's sequence (unless the ESCDELAY variable says
// otherwise); an Esc followed within this time by a letter is Alt+letter, as terminals send it.
constexpr int EscDelayMs = 25;
// Reads that find the terminal readable and still return nothing, in a row, before the terminal
// counts as gone.
constexpr int DeadReadLimit = 16;
// A look without waiting that found nothing is not repeated within this time: the message pump
// looks once per buffer of output, and a person cannot tell a millisecond.
constexpr long long QuietMs = 1;

struct TerminalState {
  bool Open = false;
  bool Suspended = false;
  bool HungUp = false;
  int Fd = -1;
  FILE* File = nullptr;
  SCREEN* Screen = nullptr;
  ColourDepth Depth = ColourDepth::Mono;
  Abilities Can;
  bool UnicodeLines = false;  // the locale's character set has the box-drawing characters
  bool ByteInput = false;     // the locale is not UTF-8: input read as bytes, decoded as UTF-8
  bool CaretVisible = false;
  int CaretX = 0, CaretY = 0;
  int CursorState = -1;  // what curs_set was last told
  int DeadReads = 0;
  long long QuietSince = -1;  // when a look without waiting last found nothing
  bool HasAltScreen = false;
  std::string Locale;    // LC_CTYPE as found
  std::deque<RawInput> Pending;
};
TerminalState Term;

const char* Cap(const char* name) {
  char* s = tigetstr(name);
  if (s == nullptr || s == reinterpret_cast<char*>(-1)) return nullptr;
  return s;
}

// The bytes that undo what TermOpen switched on, for the signal path.
std::string ResetBytes() {
  std::string reset;
  if (const char* kmous = Cap("kmous"); kmous != nullptr && std::strncmp(kmous, "\033[", 2) == 0) {
    reset += "\033[?1006l\033[?1003l\033[?1002l\033[?1000l";
  }
  for (const char* name : {"sgr0", "op", "cnorm", "rmkx"}) {
    if (const char* s = Cap(name)) reset += s;
  }
  if (const char* rmcup = Cap("rmcup")) {
    reset += rmcup;
  } else if (const char* cup = Cap("cup")) {
    reset += tparm(cup, LINES - 1, 0, 0, 0, 0, 0, 0, 0, 0);
    reset += "\r\n";
  }
  return reset;
}

// What terminals send for these keys in one mode or another, for the keys the terminal
// description leaves unbound: TERM often names a relative of the terminal in use (xterm inside
// tmux or screen, VT220 keys on an xterm), and a Home that arrives as Alt+[ 1 ~ is no use.
void BindCommonKeys() {
  static const struct { const char* Sequence; int Key; } CommonKeys[] = {
      {"\033[A", KEY_UP},     {"\033[B", KEY_DOWN},  {"\033[C", KEY_RIGHT}, {"\033[D", KEY_LEFT},
      {"\033OA", KEY_UP},     {"\033OB", KEY_DOWN},  {"\033OC", KEY_RIGHT}, {"\033OD", KEY_LEFT},
      {"\033[H", KEY_HOME},   {"\033OH", KEY_HOME},  {"\033[1~", KEY_HOME}, {"\033[7~", KEY_HOME},
      {"\033[F", KEY_END},    {"\033OF", KEY_END},   {"\033[4~", KEY_END},  {"\033[8~", KEY_END},
      {"\033[3~", KEY_DC},    {"\033[2~", KEY_IC},   {"\033[5~", KEY_PPAGE},
      {"\033[6~", KEY_NPAGE}, {"\033[Z", KEY_BTAB}};
  for (const auto& k : CommonKeys) {
    if (key_defined(k.Sequence) == 0) define_key(k.Sequence, k.Key);
  }
}

void SetCursor(int state) {
  if (Term.CursorState == state) return;
  Term.CursorState = state;
  curs_set(state);
}

void Push(const RawInput& in) { Term.Pending.push_back(in); }

RawInput Key(NamedKey key, unsigned mods = 0) {
  RawInput in;
  in.Kind = RawInput::Kind::Key;
  in.Key = key;
  in.Mods = mods;
  return in;
}

// xterm's modifier parameter (2 Shift, 3 Alt, 5 Ctrl and their sums plus 1) as the driver's bits.
unsigned XtermMods(int parameter) {
  unsigned bits = unsigned(parameter - 1);
  unsigned mods = 0;
  if (bits & 1) mods |= ModShift;
  if (bits & 2) mods |= ModAlt;
  if (bits & 4) mods |= ModCtrl;
  return mods;
}

// Keys with modifiers that the terminal description names by extended names such as "kLFT5".
bool ExtendedKey(int code, RawInput* in) {
  const char* name = keyname(code);
  if (name == nullptr) return false;
  std::string_view text(name);
  if (text.size() < 3 || text.back() < '2' || text.back() > '8') return false;
  static const struct { const char* Base; NamedKey Key; } ModifiedKeys[] = {
      {"kLFT", NamedKey::Left}, {"kRIT", NamedKey::Right}, {"kUP", NamedKey::Up},
      {"kDN", NamedKey::Down}, {"kHOM", NamedKey::Home}, {"kEND", NamedKey::End},
      {"kDC", NamedKey::Delete}, {"kIC", NamedKey::Insert}, {"kNXT", NamedKey::PageDown},
      {"kPRV", NamedKey::PageUp}};
  std::string_view base = text.substr(0, text.size() - 1);
  for (const auto& entry : ModifiedKeys) {
    if (base == entry.Base) {
      *in = Key(entry.Key, XtermMods(text.back() - '0'));
      return true;
    }
  }
  return false;
}

bool KeyCode(int code, RawInput* in) {
  switch (code) {
    case KEY_LEFT: *in = Key(NamedKey::Left); return true;
    case KEY_RIGHT: *in = Key(NamedKey::Right); return true;
    case KEY_UP: *in = Key(NamedKey::Up); return true;
    case KEY_DOWN: *in = Key(NamedKey::Down); return true;
    case KEY_HOME: case KEY_A1: case KEY_FIND: *in = Key(NamedKey::Home); return true;
    case KEY_END: case KEY_C1: case KEY_SELECT: *in = Key(NamedKey::End); return true;
    case KEY_DC: *in = Key(NamedKey::Delete); return true;
    case KEY_IC: *in = Key(NamedKey::Insert); return true;
    case KEY_PPAGE: case KEY_A3: *in = Key(NamedKey::PageUp); return true;
    case KEY_NPAGE: case KEY_C3: *in = Key(NamedKey::PageDown); return true;
    case KEY_BTAB: *in = Key(NamedKey::BackTab, ModShift); return true;
    case KEY_ENTER: *in = Key(NamedKey::Enter); return true;
    case KEY_BACKSPACE: *in = Key(NamedKey::Backspace); return true;
    case KEY_SLEFT: *in = Key(NamedKey::Left, ModShift); return true;
    case KEY_SRIGHT: *in = Key(NamedKey::Right, ModShift); return true;
    case KEY_SR: *in = Key(NamedKey::Up, ModShift); return true;
    case KEY_SF: *in = Key(NamedKey::Down, ModShift); return true;
    case KEY_SHOME: *in = Key(NamedKey::Home, ModShift); return true;
    case KEY_SEND: *in = Key(NamedKey::End, ModShift); return true;
    case KEY_SDC: *in = Key(NamedKey::Delete, ModShift); return true;
    case KEY_SIC: *in = Key(NamedKey::Insert, ModShift); return true;
    default: break;
  }
  if (code >= KEY_F(1) && code <= KEY_F(12)) {
    *in = Key(NamedKey(int(NamedKey::F1) + code - KEY_F(1)));
    return true;
  }
  if (code >= KEY_F(13) && code <= KEY_F(24)) {  // xterm's Shift+F1..F12
    *in = Key(NamedKey(int(NamedKey::F1) + code - KEY_F(13)), ModShift);
    return true;
  }
  return ExtendedKey(code, in);
}

// Queues what the mouse reports say. ncurses numbers the buttons left, middle, right; the
// platform left, right, middle.
void MouseEvent(const MEVENT& ev) {
  unsigned mods = 0;
  if (ev.bstate & BUTTON_SHIFT) mods |= ModShift;
  if (ev.bstate & BUTTON_CTRL) mods |= ModCtrl;
  if (ev.bstate & BUTTON_ALT) mods |= ModAlt;
  auto emit = [&](int button, bool down) {
    RawInput in;
    in.Kind = RawInput::Kind::Mouse;
    in.X = ev.x;
    in.Y = ev.y;
    in.Button = button;
    in.Down = down;
    in.Mods = mods;
    Push(in);
  };
  struct Bits { mmask_t Pressed, Released, Clicked; int Button; };
  const Bits buttons[] = {
      {BUTTON1_PRESSED, BUTTON1_RELEASED, BUTTON1_CLICKED, 1},
      {BUTTON3_PRESSED, BUTTON3_RELEASED, BUTTON3_CLICKED, 2},
      {BUTTON2_PRESSED, BUTTON2_RELEASED, BUTTON2_CLICKED, 3}};
  bool any = false;
  for (const Bits& b : buttons) {
    if (ev.bstate & b.Pressed) emit(b.Button, true), any = true;
    if (ev.bstate & b.Clicked) emit(b.Button, true), emit(b.Button, false), any = true;
    if (ev.bstate & b.Released) emit(b.Button, false), any = true;
  }
  if (!any && (ev.bstate & REPORT_MOUSE_POSITION)) emit(0, true);
}

void MouseReports() {
  // Reports that arrived together are all queued at once; getmouse hands out the newest first.
  MEVENT events[16];
  int count = 0;
  while (count < 16 && getmouse(&events[count]) == OK) ++count;
  while (count > 0) MouseEvent(events[--count]);
}

// One character of input as bytes (ByteInput): wget_wch's results for a key code or an ASCII
// byte, and a UTF-8 sequence decoded from the bytes that came with its first one (a byte that
// starts none is taken as itself).
int ReadBytes(wint_t* w) {
  const int first = wgetch(stdscr);
  if (first == ERR) return ERR;
  if (first >= KEY_MIN) {
    *w = wint_t(first);
    return KEY_CODE_YES;
  }
  std::string bytes(1, char(first));
  const int extra = Utf8TrailBytes(BYTE(first));  // -1 (no sequence) reads no more
  for (int k = 0; k < extra; ++k) {
    const int next = wgetch(stdscr);
    if (next == ERR || next >= KEY_MIN || (next & 0xC0) != 0x80) {
      if (next != ERR) ungetch(next);
      break;
    }
    bytes += char(next);
  }
  size_t i = 0;
  const char32_t c = NextUtf8(bytes, i);
  *w = wint_t(c == BadUtf8 && i == 1 ? char32_t(BYTE(first)) : c);
  return OK;
}

// One read of the terminal without waiting; true when it queued something.
bool ReadOnce() {
  wtimeout(stdscr, 0);
  wint_t w = 0;
  int r = Term.ByteInput ? ReadBytes(&w) : wget_wch(stdscr, &w);
  if (r == ERR) return false;
  Term.DeadReads = 0;
  RawInput in;
  if (r == KEY_CODE_YES) {
    if (w == KEY_RESIZE) {
      in.Kind = RawInput::Kind::Resize;
      getmaxyx(stdscr, in.Rows, in.Cols);
      Push(in);
      return true;
    }
    if (w == KEY_MOUSE) {
      MouseReports();
      return true;
    }
    if (KeyCode(int(w), &in)) Push(in);
    return true;
  }
  in.Kind = RawInput::Kind::Char;
  in.Ch = char32_t(w);
  if (w == 0x1B) {
    // Esc, or the first half of Alt+key: the terminal sends both bytes at once, and ncurses
    // has already waited for the rest of a sequence, so whatever follows is here now.
    wint_t next = 0;
    int r2 = Term.ByteInput ? ReadBytes(&next) : wget_wch(stdscr, &next);
    if (r2 == OK && next != 0x1B) {
      in.Ch = char32_t(next);
      in.Mods = ModAlt;
    } else if (r2 == KEY_CODE_YES && next != KEY_MOUSE && next != KEY_RESIZE &&
               KeyCode(int(next), &in)) {
      in.Mods |= ModAlt;
    } else if (r2 == OK) {
      unget_wch(wchar_t(next));
    } else if (r2 == KEY_CODE_YES) {
      ungetch(int(next));
    }
  }
  Push(in);
  return true;
}

bool WriteAll(int fd, const unsigned char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= size_t(n);
  }
  return true;
}

// A screen for the built-in terminal description, when the system has none for TERM. ncurses
// reads descriptions only from files, so the entry is written into a folder of its own made by
// mkdtemp (mode 0700, a name nobody can guess or take first) under TMPDIR, /tmp or /dev/shm;
// TERMINFO names that folder while newterm reads it, and the folder is removed at once.
SCREEN* NewBuiltInScreen(FILE* file) {
  if (BuiltinTerminfoSize == 0) return nullptr;
  std::string folder;
  const char* tmpdir = std::getenv("TMPDIR");
  for (const char* base : {tmpdir != nullptr && tmpdir[0] == '/' ? tmpdir : "/tmp", "/tmp", "/dev/shm"}) {
    std::string name = std::string(base) + "/win16-terminfo-XXXXXX";
    if (mkdtemp(name.data()) != nullptr) {
      folder = name;
      break;
    }
  }
  if (folder.empty()) return nullptr;
  std::string letter = folder + "/" + BuiltinTermName[0];
  std::string entry = letter + "/" + BuiltinTermName;
  SCREEN* screen = nullptr;
  if (mkdir(letter.c_str(), 0700) == 0) {
    int fd = open(entry.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    bool written = fd >= 0 && WriteAll(fd, BuiltinTerminfo, BuiltinTerminfoSize);
    if (fd >= 0 && close(fd) != 0) written = false;
    if (written) {
      const char* found = std::getenv("TERMINFO");
      std::string saved = found != nullptr ? found : "";
      setenv("TERMINFO", folder.c_str(), 1);
      screen = newterm(BuiltinTermName, file, file);
      if (found != nullptr) setenv("TERMINFO", saved.c_str(), 1);
      else unsetenv("TERMINFO");
    }
    unlink(entry.c_str());
    rmdir(letter.c_str());
  }
  rmdir(folder.c_str());
  return screen;
}

}  // namespace

bool TermOpen(int* cols, int* rows) {
  if (Term.Open) {
    TermSize(cols, rows);
    return true;
  }
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0') return false;
  int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  termios saved{};
  if (tcgetattr(fd, &saved) != 0) {
    close(fd);
    return false;
  }
  FILE* file = fdopen(fd, "r+");
  if (file == nullptr) {
    close(fd);
    return false;
  }
  // The terminal's character set is the user's locale's; the program runs in the C locale.
  const char* found = std::setlocale(LC_CTYPE, nullptr);
  Term.Locale = found != nullptr ? found : "C";
  std::setlocale(LC_CTYPE, "");

  RestoreInstall();
  SCREEN* screen = newterm(nullptr, file, file);
  // No description of this terminal type here: most terminals speak xterm's language.
  if (screen == nullptr) screen = NewBuiltInScreen(file);
  if (screen == nullptr || Cap("cup") == nullptr) {
    // No description at all, or a terminal that cannot place the cursor (TERM=dumb).
    if (screen != nullptr) {
      endwin();
      delscreen(screen);
    }
    RestoreRemove();
    fclose(file);
    std::setlocale(LC_CTYPE, Term.Locale.c_str());
    return false;
  }
  set_term(screen);
  Term.Screen = screen;
  Term.File = file;
  Term.Fd = fd;
  raw();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  BindCommonKeys();
  meta(stdscr, TRUE);
  if (std::getenv("ESCDELAY") == nullptr) set_escdelay(EscDelayMs);  // else the user's choice
  scrollok(stdscr, FALSE);
  leaveok(stdscr, FALSE);

  Term.Depth = ColourDepth::Mono;
  if (has_colors() && start_color() == OK) {
    if (COLORS >= 256) Term.Depth = ColourDepth::Full;
    else if (COLORS >= 16) Term.Depth = ColourDepth::Sixteen;
    else if (COLORS >= 8) Term.Depth = ColourDepth::Eight;
  }
  mouseinterval(0);  // presses and releases as they come, no click synthesis
  mousemask(BUTTON1_PRESSED | BUTTON1_RELEASED | BUTTON2_PRESSED | BUTTON2_RELEASED |
                BUTTON3_PRESSED | BUTTON3_RELEASED | BUTTON_SHIFT | BUTTON_CTRL | BUTTON_ALT,
            nullptr);
  Term.HasAltScreen = Cap("rmcup") != nullptr;
  Term.Can.Depth = Term.Depth;
  Term.Can.Underline = Cap("smul") != nullptr;
  Term.Can.Dim = Cap("dim") != nullptr;
  Term.Can.Bold = Cap("bold") != nullptr;
  Term.UnicodeLines = TermCanShow(U'\u2500') && TermCanShow(U'\u253C');
  // Terminals send UTF-8 whatever the locale says; a locale that is not UTF-8 (the C locale)
  // would make ncurses drop those bytes, so they are read one by one and decoded here.
  const char* codeset = nl_langinfo(CODESET);
  Term.ByteInput = codeset == nullptr || std::strcmp(codeset, "UTF-8") != 0;
  std::string reset = ResetBytes();
  RestoreArm(fd, saved, reset.data(), reset.size());

  Term.Open = true;
  Term.Suspended = false;
  Term.HungUp = false;
  Term.DeadReads = 0;
  Term.CursorState = -1;
  Term.CaretVisible = false;
  Term.Pending.clear();
  SetCursor(0);
  werase(stdscr);
  TermSize(cols, rows);
  return true;
}

void TermClose() {
  if (!Term.Open) return;
  Term.Open = false;
  if (!Term.Suspended) {
    if (!Term.HasAltScreen) {
      // Without an alternate screen the dialog would stay behind the prompt.
      werase(stdscr);
      wnoutrefresh(stdscr);
      doupdate();
    }
    curs_set(1);
    endwin();
  }
  Term.Suspended = false;
  delscreen(Term.Screen);
  Term.Screen = nullptr;
  RestoreRemove();
  fclose(Term.File);
  Term.File = nullptr;
  Term.Fd = -1;
  Term.Pending.clear();
  std::setlocale(LC_CTYPE, Term.Locale.c_str());
}

bool TermIsOpen() { return Term.Open; }

ColourDepth TermDepth() { return Term.Depth; }

Abilities TermAbilities() { return Term.Can; }

void TermSize(int* cols, int* rows) {
  int r = 0, c = 0;
  if (Term.Open) getmaxyx(stdscr, r, c);
  if (cols != nullptr) *cols = c;
  if (rows != nullptr) *rows = r;
}

bool TermCanShow(char32_t c) {
  if (IsControlChar(c)) return false;
  // The terminal's locale must have the character, as wide as the window system counts it.
  const int cells = CharCells(c);
  return cells > 0 && wcwidth(wchar_t(c)) == cells;
}

namespace {

void PutWithAttributes(int x, int y, wchar_t c, attr_t attrs, const Look& look) {
  wchar_t text[2] = {c, 0};
  if (look.Bold) attrs |= A_BOLD;
  if (look.Reverse) attrs |= A_REVERSE;
  if (look.Underline) attrs |= A_UNDERLINE;
  if (look.Dim) attrs |= A_DIM;
  int pair = 0;
  if (Term.Depth != ColourDepth::Mono) {
    pair = alloc_pair(look.Fg, look.Bg);
    if (pair < 0) pair = 0;
  }
  cchar_t cell;
  setcchar(&cell, text, attrs, 0, &pair);
  mvwadd_wch(stdscr, y, x, &cell);
}

// The pieces of a frame by the neighbours they reach (LineLeft 1, LineRight 2, LineUp 4,
// LineDown 8): the box-drawing character and the VT100 alternate-set letter. A single arm is
// drawn as the straight line it belongs to.
struct LineGlyph {
  char32_t Unicode;
  char Acs;
};
constexpr LineGlyph LineGlyphs[16] = {
    {U' ', ' '},       {U'\u2500', 'q'}, {U'\u2500', 'q'}, {U'\u2500', 'q'},  // -, L, R, LR
    {U'\u2502', 'x'}, {U'\u2518', 'j'}, {U'\u2514', 'm'}, {U'\u2534', 'v'},  // U, LU, RU, LRU
    {U'\u2502', 'x'}, {U'\u2510', 'k'}, {U'\u250C', 'l'}, {U'\u252C', 'w'},  // D, LD, RD, LRD
    {U'\u2502', 'x'}, {U'\u2524', 'u'}, {U'\u251C', 't'}, {U'\u253C', 'n'}};  // UD ...
static_assert(LineLeft == 1 && LineRight == 2 && LineUp == 4 && LineDown == 8);

}  // namespace

void TermPut(int x, int y, char32_t c, const Look& look) {
  if (!Term.Open) return;
  PutWithAttributes(x, y, wchar_t(c), A_NORMAL, look);
}

void TermPutLine(int x, int y, unsigned arms, const Look& look) {
  if (!Term.Open) return;
  const LineGlyph& glyph = LineGlyphs[arms & 15];
  if (Term.UnicodeLines) {
    PutWithAttributes(x, y, wchar_t(glyph.Unicode), A_NORMAL, look);
  } else {
    // ncurses's map gives the letter of the alternate set where the terminal's description
    // has it (acsc), and the ASCII stand-in where it has not.
    chtype acs = NCURSES_ACS(glyph.Acs);
    wchar_t plain = wchar_t(acs & A_CHARTEXT);
    PutWithAttributes(x, y, plain, attr_t(acs & A_ATTRIBUTES), look);
  }
}

void TermText(int x, int y, const char* ascii, const Look& look) {
  int cols = 0;
  TermSize(&cols, nullptr);
  for (; *ascii != '\0' && x < cols; ++ascii, ++x) TermPut(x, y, char32_t(BYTE(*ascii)), look);
}

void TermCaret(bool visible, int x, int y) {
  Term.CaretVisible = visible;
  Term.CaretX = x;
  Term.CaretY = y;
}

void TermRepaintAll() {
  if (Term.Open) clearok(curscr, TRUE);
}

void TermFlush() {
  if (!Term.Open || Term.Suspended) return;
  if (Term.CaretVisible) {
    wmove(stdscr, Term.CaretY, Term.CaretX);
    SetCursor(1);
  } else {
    SetCursor(0);
  }
  wnoutrefresh(stdscr);
  doupdate();
}

void TermBeep() {
  if (Term.Open && !Term.Suspended) beep();
}

bool TermRead(RawInput* in, int timeoutMs) {
  long long deadline = timeoutMs < 0 ? -1 : TermNowMs() + timeoutMs;
  for (;;) {
    if (!Term.Pending.empty()) {
      *in = Term.Pending.front();
      Term.Pending.pop_front();
      return true;
    }
    long long left = deadline < 0 ? -1 : deadline - TermNowMs();
    if (!Term.Open || Term.Suspended || Term.HungUp) {
      if (Term.Open && Term.HungUp) {
        // Gone for good: say so each time, slowly, in case nobody listens.
        poll(nullptr, 0, left < 0 || left > 100 ? 100 : int(left));
        in->Kind = RawInput::Kind::Hangup;
        return true;
      }
      // The terminal belongs to a started program (or to nobody): only time passes.
      if (left == 0) return false;
      poll(nullptr, 0, left < 0 || left > 1000 ? 1000 : int(left));
      if (left > 0 && TermNowMs() >= deadline) return false;
      continue;
    }
    if (timeoutMs == 0 && Term.QuietSince >= 0 && TermNowMs() - Term.QuietSince < QuietMs) return false;
    if (ReadOnce()) continue;
    if (deadline >= 0 && left <= 0) {
      if (timeoutMs == 0) Term.QuietSince = TermNowMs();
      return false;
    }
    pollfd p{Term.Fd, POLLIN, 0};
    int rc = poll(&p, 1, left < 0 ? -1 : int(left));
    if (rc < 0) {
      if (errno == EINTR) continue;  // a resize among others; the next read reports it
      Term.HungUp = true;
      continue;
    }
    if (rc == 0) {
      if (ReadOnce()) continue;
      return false;
    }
    if ((p.revents & (POLLHUP | POLLERR | POLLNVAL)) && !(p.revents & POLLIN)) {
      Term.HungUp = true;
      continue;
    }
    if (!ReadOnce() && ++Term.DeadReads >= DeadReadLimit) Term.HungUp = true;
  }
}

void TermSuspend() {
  if (!Term.Open || Term.Suspended) return;
  def_prog_mode();
  curs_set(1);
  endwin();
  Term.Suspended = true;
  RestoreLent(true);
}

void TermResume() {
  if (!Term.Open || !Term.Suspended) return;
  RestoreLent(false);
  reset_prog_mode();
  flushinp();  // what was typed for the started program is not for the dialogs
  Term.Suspended = false;
  Term.CursorState = -1;
  Term.Pending.clear();
  TermRepaintAll();
}

long long TermNowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace win16::driver::tty
