// The terminal's way back on every way out. While the terminal is taken, fatal signals (SIGTERM,
// SIGHUP, SIGINT and SIGQUIT when they come as signals, and the crash signals SIGSEGV, SIGBUS,
// SIGFPE, SIGILL and SIGABRT) first give the terminal back with async-signal-safe means only
// (the saved reset bytes written with write(2), the saved termios set with tcsetattr), then
// take their previous action: the process ends as it would have without us, with the same
// signal (and a crash still reaches a sanitiser or a debugger that was there first).
#pragma once

#include <cstddef>

#include <termios.h>

namespace win16::driver::tty {

// Installs the handlers, before the terminal library starts (so that it keeps its own hands off
// these signals); until RestoreArm they only pass each signal on to its previous action.
void RestoreInstall();
// From now on a fatal signal gives the terminal back. fd is the terminal; saved its modes as they
// were found; reset the bytes that undo what the program switched on (mouse reporting, keypad
// transmit mode, attributes, hidden cursor, the alternate screen), copied here.
void RestoreArm(int fd, const termios& saved, const char* reset, std::size_t length);
// Puts the previous handlers back (the terminal has been given back the ordinary way). While
// the terminal is lent, SIGINT and SIGQUIT stay with the started program: this process, which
// waits for that program before it ends, keeps leaving them alone until it ends.
void RestoreRemove();
// While the terminal is lent to a started program it is in its ordinary state and belongs to
// that program: a fatal signal then writes nothing to it, and SIGINT and SIGQUIT (the started
// program's Ctrl+C and Ctrl+\) are left to that program instead of ending this one.
void RestoreLent(bool lent);

}  // namespace win16::driver::tty
