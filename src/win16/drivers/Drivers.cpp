// The driver table and the driver in use: chosen by WIN16_DRIVER (headless or tty), else the
// terminal driver when standard input and output are terminals, else the headless driver.
// Starts the chosen driver once (falling back to headless when its device is not there), gives
// the window system the screen size, and stops it on the way out.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "window/user/UserInternal.h"
#include "win16/driver.h"

namespace win16::driver {
namespace {

const Driver* const Drivers[] = {&HeadlessDriver, &TtyDriver};
// The driver whose device is always there: taken when the chosen one cannot start, and when
// WIN16_DRIVER names no driver of the table.
const Driver& Fallback = HeadlessDriver;

const Driver* Selected = nullptr;
bool Started = false;

const Driver& Choose() {
  if (const char* name = std::getenv("WIN16_DRIVER"); name && *name) {
    for (const Driver* d : Drivers)
      if (std::strcmp(d->name, name) == 0) return *d;
    std::fprintf(stderr, "win16: unknown WIN16_DRIVER '%s', using %s\n", name, Fallback.name);
    return Fallback;
  }
  if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) return TtyDriver;
  return Fallback;
}

}  // namespace

const Driver& Current() {
  if (!Selected) Selected = &Choose();
  return *Selected;
}

void Select(const Driver& driver) {
  if (Started) StopCurrent();
  Selected = &driver;
}

void EnsureStarted() {
  if (Started) return;
  Started = true;
  int cols = 80, rows = 25;
  if (!Current().Start(&cols, &rows)) {
    if (Selected != &Fallback)
      std::fprintf(stderr, "win16: the %s driver cannot start, using %s\n", Selected->name,
                   Fallback.name);
    Selected = &Fallback;
    cols = 80;
    rows = 25;
    Fallback.Start(&cols, &rows);
  }
  user::SetScreenSize(cols, rows);
}

void StopCurrent() {
  if (!Started) return;
  Started = false;
  Current().Stop();
}

void NotePeekMessage() { Current().NotePeek(); }

}  // namespace win16::driver
