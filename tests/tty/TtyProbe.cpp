// A small program on the terminal driver alone, for the tmux tests: it draws a screen of cells
// (a caption bar, characters of several scripts, an edit field with the caret, the events it got)
// and lists every input event as text, so a test can type and click and read what arrived.
//
//   tty_probe [--pidfile FILE]    (FILE holds the process id until the probe ends normally)
//
// Ctrl+Q stops the driver and ends; Ctrl+X ends with exit(0) and no Stop; Ctrl+K crashes with a
// bad write; Ctrl+A aborts; Ctrl+B switches the busy state; Ctrl+R lends the terminal to
// `sh -c "$PROBE_CHILD"` and takes it back; Ctrl+T lends it, stops the driver and ends once
// that program has ended. Printable characters go into the edit field.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include "win16/driver.h"
#include "win16/keyboard.h"

using namespace win16;
using namespace win16::driver;

namespace {

// Everything sits a little in from the left, to stay in view when a small terminal shows the
// middle of the screen.
constexpr int TextLeft = 12;
constexpr COLORREF Silver = RGB(192, 192, 192);
constexpr COLORREF Navy = RGB(0, 0, 128);
constexpr COLORREF Black = RGB(0, 0, 0);
constexpr COLORREF White = RGB(255, 255, 255);

// UTF-8 text from cell x, a wide character in two cells (the second WideTail).
void Text(Screen& screen, int x, int y, const std::string& text, COLORREF fg, COLORREF bg) {
  if (y < 0 || y >= screen.rows) return;
  for (size_t i = 0; i < text.size() && x < screen.cols;) {
    const char32_t c = NextUtf8(text, i);
    const int cells = CharCells(c);
    if (x >= 0 && x + cells <= screen.cols) {
      screen.cells[size_t(y) * screen.cols + x] = Cell{c, fg, bg};
      if (cells == 2) screen.cells[size_t(y) * screen.cols + x + 1] = Cell{WideTail, fg, bg};
    }
    x += cells;
  }
}

std::string Describe(const InputEvent& e) {
  char line[96];
  switch (e.kind) {
    case InputEvent::Kind::Key:
      std::snprintf(line, sizeof line, "key vk=%02X ch=%02X mods=%u", unsigned(e.vk), unsigned(e.ch), e.mods);
      break;
    case InputEvent::Kind::Mouse:
      std::snprintf(line, sizeof line, "mouse x=%d y=%d button=%d %s mods=%u", e.x, e.y, e.button,
                    e.down ? "down" : "up", e.mods);
      break;
    case InputEvent::Kind::Resize:
      std::snprintf(line, sizeof line, "resize %dx%d", e.cols, e.rows);
      break;
    case InputEvent::Kind::Quit:
      std::snprintf(line, sizeof line, "quit");
      break;
    default:
      std::snprintf(line, sizeof line, "none");
      break;
  }
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  const char* pidfile = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--pidfile") == 0 && i + 1 < argc) pidfile = argv[++i];
  }
  const Driver& driver = TtyDriver;
  int cols = 0, rows = 0;
  if (!driver.Start(&cols, &rows)) {
    std::fprintf(stderr, "probe: no terminal\n");
    return 2;
  }
  if (pidfile != nullptr) {
    if (FILE* f = std::fopen(pidfile, "w")) {
      std::fprintf(f, "%d\n", int(getpid()));
      std::fclose(f);
    }
  }
  std::deque<std::string> log;
  std::string field;
  bool busy = false;
  bool running = true;
  while (running) {
    Screen screen;
    screen.cols = cols;
    screen.rows = rows;
    screen.cells.assign(size_t(screen.cols) * screen.rows, Cell{' ', Black, Silver});
    Text(screen, 0, 0, std::string(size_t(screen.cols), ' '), White, Navy);
    Text(screen, 1, 0, "tty probe", White, Navy);
    Text(screen, TextLeft, 1, "text: \xC3\x84\xC3\x96\xC3\x9C \xE2\x82\xAC \xD0\x96 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80 end", Black, Silver);
    Text(screen, TextLeft, 2, "field: [" + field + "]", Black, Silver);
    char size[48];
    std::snprintf(size, sizeof size, "screen %dx%d", cols, rows);
    Text(screen, TextLeft, 3, size, Black, Silver);
    int y = 4;
    for (const std::string& line : log) Text(screen, TextLeft, y++, line, Black, Silver);
    // Far corner, to see clipping and scrolling on a small terminal.
    Text(screen, screen.cols - 4, screen.rows - 1, "END", Black, Silver);
    screen.caretVisible = true;
    screen.caret = POINT{TextLeft + 8 + TextCells(field), 2};
    screen.busy = busy;
    driver.Present(screen);

    InputEvent e;
    if (!driver.WaitInput(&e, 1000)) continue;
    log.push_back(Describe(e));
    while (int(log.size()) > screen.rows - 6) log.pop_front();
    if (e.kind == InputEvent::Kind::Resize) {
      cols = e.cols;
      rows = e.rows;
    } else if (e.kind == InputEvent::Kind::Quit) {
      running = false;
    } else if (e.kind == InputEvent::Kind::Key && (e.mods & ModCtrl) != 0) {
      switch (e.ch) {
        case 17: running = false; break;        // Ctrl+Q
        case 24: std::exit(0);                  // Ctrl+X
        case 11: {                              // Ctrl+K: a write to a read-only page
          void* page = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
          *static_cast<volatile int*>(page) = 1;
          break;
        }
        case 1: std::abort();                   // Ctrl+A
        case 2: busy = !busy; break;            // Ctrl+B
        case 18:                                // Ctrl+R
        case 20: {                              // Ctrl+T
          const char* command = std::getenv("PROBE_CHILD");
          driver.Suspend();
          pid_t child = fork();
          if (child == 0) {
            execl("/bin/sh", "sh", "-c", command != nullptr ? command : "echo child ran", (char*)nullptr);
            _exit(127);
          }
          if (e.ch == 20) driver.Stop();        // as a program that ends after starting one
          int status = 0;
          while (child > 0 && waitpid(child, &status, 0) < 0) {
          }
          int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
          if (e.ch == 20) {
            std::printf("probe: waited for the child, exit=%d\n", code);
            return 0;
          }
          driver.Resume();
          log.push_back("child exit=" + std::to_string(code));
          break;
        }
        default: break;
      }
    } else if (e.kind == InputEvent::Kind::Key && e.vk == VK_BACK) {
      field.resize(PrevUtf8(field, field.size()));
    } else if (e.kind == InputEvent::Kind::Key && e.ch >= 0x20 && (e.mods & ModAlt) == 0) {
      AppendUtf8(field, e.ch);
    }
  }
  driver.Stop();
  driver.Stop();  // twice is harmless
  std::printf("probe: stopped\n");
  if (pidfile != nullptr) unlink(pidfile);  // a normal end, also after the terminal went away
  return 0;
}
