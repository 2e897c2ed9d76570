// The host side of the POSIX DOS services, shared inside the layer (posix/ uses it for module
// paths and program starts): the drive map and the current drive and folders, DOS paths to host
// paths and back, host errors to DOS error codes, DOS packed times to host times and back.
// Implemented in posix/dos/Drives.cpp, posix/dos/HostErrors.cpp and posix/dos/DosTime.cpp.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "common/DosCalls.h"
#include "win16/types.h"

namespace win16::dos {

constexpr int DriveCount = 26;

// A DOS path resolved to the host: the drive it lies on and the host path, lexically
// normalised ("." and ".." folded, never above the drive's root).
struct ResolvedPath {
  int Drive;         // 0 = A:
  std::string Host;  // absolute host path
};

// Resolves a DOS path (OEM, '\' or '/', with or without a drive, relative to the drive's
// current folder). False with the DOS error in error: 3 for an unmapped drive or a name too
// long, 2 for an empty name.
bool DosToHost(std::string_view dosOem, ResolvedPath& out, WORD& error);
// The DOS form ("C:\DIR\FILE", OEM) of an absolute host path through the drive map, taking the
// drive whose root is the longest prefix. False when no drive holds the path. The host's names
// pass as they are: no character is lost.
bool HostToDos(const std::string& host, std::string& dosOem);
// The host root of a drive, empty when the drive is not mapped.
std::string DriveRoot(int drive);
int CurrentDrive();
// Makes drive the current one (the host's cwd moves to its current folder). False when the
// drive is not mapped.
bool SelectDrive(int drive);
// Makes folder (resolved, an existing host folder) the current folder of its drive; moves the
// host's cwd when the drive is the current one. Returns 0 or a DOS error code.
WORD SetCurrentFolder(const ResolvedPath& folder);

// The DOS error code of a host errno after a call on hostPath: ENOENT is 2 when the path's
// folder exists and 3 when it does not.
WORD DosErrorFromErrno(int error, const std::string& hostPath);

// DOS packed local date and time to a host time (fields out of range are brought to the
// nearest valid value, as a DOS directory entry holds whatever was stored), and back (times
// before 1980 give 1980-01-01 00:00:00, after 2107 the last representable second).
time_t DosTimeToHost(WORD date, WORD time);
void HostToDosTime(time_t t, WORD& date, WORD& time);
// The files this program has made through the DOS create calls (a new file, or the
// replacement of an existing one): WinExec runs a bare program name from the current folder
// only when it is one of them. hostPath is the file's host path; the test resolves links.
void NoteMadeFile(const std::string& hostPath);
bool IsMadeFile(const std::string& hostPath);
// Limits what NoteMadeFile remembers to files of these base names (host form); each call adds
// one. Before the first call every file is remembered.
void ExpectMadeFileName(const std::string& baseName);

// A host time as the 64-bit count of 100 ns since 1601 of the long-name find data.
uint64_t HostToFileTime(const struct timespec& t);

}  // namespace win16::dos
