// What sfxpack asks of the system it runs on, besides reading and writing files (Files.cpp on
// POSIX, HostWin32.cpp on Windows): the status of a path, the names in a folder, local time,
// the terminal behind standard error, random bytes, a line typed without echo, and a file read
// from its start. Paths and names are UTF-8 here; HostPosix.cpp passes them on as they are,
// HostWin32.cpp converts them to UTF-16 for the wide API. Failures carry the system's reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace sfxpack {

// Windows takes '\\' as a separator in the paths a user gives, as well as '/'.
#ifdef _WIN32
constexpr bool HostBackslashSeparates = true;
#else
constexpr bool HostBackslashSeparates = false;
#endif

struct HostStatus {
  bool IsFolder = false, IsRegular = false;
  bool IsLink = false;          // the name itself is a symbolic link (or a reparse point)
  uint64_t Size = 0;            // of a regular file
  int64_t Modified = 0;         // seconds since 1970-01-01 UTC
  uint32_t Mode = 0;            // Unix file type and permission bits (made up on Windows)
  uint64_t Device = 0, Inode = 0;  // together, which file this is
};
// The status of what path names, links followed; false with why set when it cannot be had.
bool StatPath(const std::string& path, HostStatus* status, std::string* why);
// The names in a folder, "." and ".." left out, in no particular order; false with why set.
bool ListFolder(const std::string& path, std::vector<std::string>* names, std::string* why);
// Broken-down local time of a time in seconds since 1970.
void LocalTime(int64_t when, std::tm* out);

// Standard error is a terminal (progress goes there only then); writes to it, false when it
// cannot.
bool ErrorIsTerminal();
bool WriteError(const char* text, size_t size);
// The erasing of a progress line: back to its start, the line cleared.
extern const char EraseLine[];

// True when this system would find program to start: a path that names a program, or a bare
// name in a folder of PATH (on Windows with PATHEXT's extensions, as the system searches).
bool FindsProgram(const std::string& program);

// n bytes from the system's random source; a failure when there is none.
void RandomBytes(uint8_t* out, size_t n);
// One line typed on the terminal without echo, after prompt; a failure when there is no
// terminal. The line comes without its line end.
std::string AskSecretLine(const char* prompt);

// A file read from its start, for the password file (which may be a pipe or a device): open,
// read pieces, close. OpenForReading gives -1 with why set; ReadSome -1 with why set, 0 at the
// end.
int OpenForReading(const std::string& path, std::string* why);
long ReadSome(int handle, char* buffer, size_t size, std::string* why);
void CloseReading(int handle);

#ifdef _WIN32
// The program's arguments in UTF-8, and standard output and error set up to write UTF-8 with
// Unix line ends (wmain calls it first).
std::vector<std::string> StartOnWindows(int argc, wchar_t** argv);
#endif

}  // namespace sfxpack
