// The terminal description the terminal driver falls back on when the system has none for TERM
// (a minimal system without ncurses' files, or a terminal type unknown here): the compiled
// terminfo entry of a common terminal, built into the program. Generated at build time by
// BuiltinTerminfo.cmake; BuiltinTerminfoSize is 0 when the build machine had no such entry.
#pragma once

namespace win16::driver::tty {

extern const char BuiltinTermName[];
extern const unsigned char BuiltinTerminfo[];
extern const unsigned long BuiltinTerminfoSize;

}  // namespace win16::driver::tty
