// The host's side of a program on the layer: what a program on a Linux host needs beyond the
// platform's own services, and that the platform never had. The arguments as the host gave
// them, host paths in DOS form, lines on standard output and error, whether anyone can answer,
// Unix permission bits of extracted files, and reopening the program in the desktop's terminal
// emulator, and what threads beside the program's own need. Implemented in
// src/win16/posix/Host.cpp and posix/HostThreads.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

#include "win16/types.h"

namespace win16 {

// The program's arguments as the host passed them (argv[1] onwards, UTF-8, each whole, blanks
// included); 0 and null outside LayerMain or for an index out of range.
int HostArgumentCount();
const char* HostArgument(int index);
// The program's own name as the host was given it (argv[0], UTF-8: "./setup", "setup.exe"), so
// that lines name the program the way the user typed it; empty outside LayerMain.
const char* HostProgramPath();
// Layer-internal: LayerMain keeps the arguments here.
void SetHostArguments(int argc, char** argv);
// True when a command line (argv[1] onwards) is read as host options or asks for the usage:
// its first word begins with "--" or is "-q", or it is the one word that asks for the usage
// (IsUsageWord: "-h", "-?" or "/?"). Such a program writes lines and opens no dialog, so the
// layer starts no terminal driver for it (common/HostLine.cpp).
bool IsHostOptionLine(int count, const char* const* words);
bool IsUsageWord(const char* word);

// Standard output (1) or standard error (2).
constexpr int HostOutput = 1;
constexpr int HostError = 2;

// Writes text (ANSI) and a line feed to the stream, in UTF-8. Control characters other than the
// line feed are shown as ^X (^? for 0x7F), so that no text can steer the terminal. Flushed.
void HostWriteLine(int stream, LPCSTR ansi);
// Writes text (ANSI) without a line feed and flushed; a carriage return is kept (it redraws
// one progress line on a terminal), the other control characters are shown as with HostWriteLine.
void HostWriteText(int stream, LPCSTR ansi);
// True when the stream is a terminal.
bool HostStreamIsTerminal(int stream);
// Writes a line as HostWriteLine does, once the program's screen is out of the way: at once
// when no driver holds the terminal, else after the driver has given it back (and after the
// programs that share it have ended), so the line stays on the terminal after the program.
void HostWriteLineAtEnd(int stream, LPCSTR ansi);
// Layer-internal: LayerMain writes the kept lines once the terminal is given back.
void HostWriteLinesKeptForEnd();

// Host mode: from now on every message box is answered at once, as nobody were there to answer
// it (IDOK for a report, 0 for a question), and handed to writer (the text in ANSI and that
// answer) in place of being shown or written out in the unattended report form; null gives the
// boxes back. The program then says in its own words what the boxes said.
using HostReportWriter = void (*)(LPCSTR text, int answer);
void HostSetReportWriter(HostReportWriter writer);
// Layer-internal: the writer set, or null (both backends' MessageBox ask).
HostReportWriter HostCurrentReportWriter();

// The DOS form (OEM, "C:\DIR\NAME") of a host path (UTF-8; a relative one counts from the current
// folder) through the drive map. False when no mapped drive holds it or when it does not fit
// size bytes with its NUL.
bool HostPathToDos(const char* hostPath, LPSTR dos, int size);
// The host form (ANSI) of a DOS path (OEM, full, as the program made it): through the drive map
// on Linux ("C:\TMP\X" is "/tmp/x"), the path itself on Windows. When the path is base (a DOS
// folder, OEM) or lies inside it and hostBase (UTF-8) is not null, the host form is hostBase
// with the rest of the path joined to it, so a folder typed relative stays relative. False when
// no drive maps it or it does not fit size bytes with its NUL.
bool HostPathFromDos(LPCSTR dos, LPCSTR base, const char* hostBase, LPSTR host, int size);

// The host's folder separator: '/' on Linux (where a '\\' is part of a name), '\\' on Windows
// (where '/' is one too).
char HostSeparator();

// What a host path names: HostPathMissing, HostPathFolder, or HostPathOther (a file, a device).
constexpr int HostPathMissing = 0;
constexpr int HostPathFolder = 1;
constexpr int HostPathOther = 2;
int HostPathKind(const char* hostPath);

// Reads the first line of a host file (UTF-8; the line feed and a carriage return before it
// are not part of it) into buffer as it is with a NUL, reading no more than a line of size - 1
// bytes can take, so that a huge file without a line feed costs nothing. The length, or
// HostLineUnreadable, HostLineTooLong (more than size - 1 bytes) or HostLineNotAnsi (bytes
// that are no UTF-8, or a NUL). Every copy it made is wiped:
// the line may be a secret.
constexpr int HostLineUnreadable = -1;
constexpr int HostLineTooLong = -2;
constexpr int HostLineNotAnsi = -3;
// The path "-" is standard input.
int HostReadFirstLine(const char* hostPath, LPSTR buffer, int size);
// Asks for a secret on the terminal: prompt (ANSI) on it, then one line typed without echo into
// buffer as HostReadFirstLine reads one (the same results); echo is back on however the read
// ends (Ctrl+C included), and a line feed follows the typed line. HostLineUnreadable when there
// is no terminal to ask on (standard input is none).
int HostReadSecret(LPCSTR prompt, LPSTR buffer, int size);

// True when nobody can answer a question: the headless driver without input to come. On POSIX
// the window system answers it (window/user/Queue.cpp), from its queue and the driver's word.
bool HostUnattended();

// The permission bits that the files the DOS create calls make from now on are given, less the
// process's umask: read, write and execute of owner, group and others only (set-user-id,
// set-group-id and sticky are never set); -1, the default, gives 0666. The bits are the file's
// from its creation, so they reach only the file the program makes, a new one of its own,
// never a file or link that was at the name. A read-only attribute still takes the write bits
// off. Without such bits on the host (Windows) nothing changes.
void HostSetNewFileMode(int mode);

// Gives the file open at handle (a DOS file handle) the modification time seconds, counted from
// 1970-01-01 UTC (unsigned 32 bits), as the moment it is: no time zone comes in, as it does for
// a DOS date and time, which are local time. For archives that state the time in UTC. False
// when the handle is not open or the system refuses; the access time stays as it is.
bool HostSetFileUtcTime(WORD handle, DWORD seconds);

// Gives the file temporary (a DOS path, OEM) the name name (in the same folder) in one step,
// replacing whatever is there: a file, a link (which is replaced, never followed) or a pipe.
// False when the name cannot be taken (a folder is there, or the system refuses, as for another
// owner's file in a sticky folder); temporary is removed then, and what was at the name stays.
// The files a program replaces this way count as made by it, as those it creates.
bool HostReplaceFile(LPCSTR temporary, LPCSTR name);

// Removes the file at name (a DOS path, OEM): the name itself, never what a link there names.
// For the temporary file of a replacement that did not complete. False when it cannot be
// removed.
bool HostRemoveFile(LPCSTR name);

// Names the file (a DOS path, OEM) that the program is writing under a temporary name, or none
// (nullptr or an empty name). When the program is ended by SIGTERM, SIGHUP or SIGINT while a
// file is named, the file is removed before the program ends with that signal's status, so
// that no temporary file outlives the program. Nothing happens on a host without these signals.
void HostRemoveAtSignal(LPCSTR name);

// True when the system makes a plain file or folder of exactly the name it is given for a
// relative entry name (OEM, parts between '\' or '/') inside the folder the name is joined to;
// false when it would read the name as something else: a device, an alternate data stream, a
// drive, a part that it trims to "." or "..". Absolute names and ".." parts are the caller's
// to refuse; on Linux hosts they are the only ways out, and every other name is plain.
bool HostIsPlainName(LPCSTR name);

// Names, before any file is made, a command line (ANSI) that WinExec may be given later. A bare
// program name is run from the current folder only when this program made that file there, so
// once a command has been named the files made are remembered only under the bare program
// names of the commands named (a program word with a folder or drive part adds none); a run
// that makes tens of thousands of files keeps none of them. Until then every file made is
// remembered.
void HostExpectCommand(LPCSTR commandLine);

// Starts the program again inside the desktop's terminal emulator when it has no terminal (on
// none of the standard streams) but runs in a graphical session (DISPLAY or WAYLAND_DISPLAY
// set), no driver was asked for (WIN16_DRIVER) and it was not started that way already: $TERMINAL, else x-terminal-emulator,
// else xterm, each given "-e", /bin/sh -c 'exec "$0" "$@"', the program and its arguments (never
// the program as a lone word, which a terminal emulator may hand to a shell to parse), and only
// while the program's own file is still the one running. Waits for the terminal
// emulator: the status the program ended with there (0 or more) means the caller ends; a
// terminal emulator that could not show the program (no display) is passed over for the next.
// HostNotReopened when reopening does not apply, HostNoTerminal when it applied but no terminal
// emulator could be started.
constexpr int HostNotReopened = -2;
constexpr int HostNoTerminal = -1;
int HostOpenInTerminal();

// In a program that HostOpenInTerminal started: tell the waiting first program that it began,
// and with which status it ended (LayerMain calls both). Nothing elsewhere.
void HostReportReopenedStart();
void HostReportReopenedEnd(int status);

// ---- Threads beside the program's own ---------------------------------------------------------
// The platform's services are for the program's own thread; these are what other threads of the
// program may call (std::thread runs them on both hosts).

// A file open for reading on a handle of its own, read at given offsets: no file position is
// shared, so one thread can read it while the program reads the same file through the DOS calls.
struct HostReader;
// Opens the file at a DOS path (as the DOS calls take it) for reading; null when it cannot be
// opened. Any one thread may then use it.
HostReader* HostOpenReader(LPCSTR dos);
// Reads exactly size bytes at offset into buffer; false when fewer could be read (the file
// ends first, or the system refuses).
bool HostReadAt(HostReader* reader, uint64_t offset, void* buffer, size_t size);
// Closes it; nothing for null.
void HostCloseReader(HostReader* reader);

// Staged files: files written whole on other threads into a folder of the program's own inside
// a target folder, each of which then takes its final name in one step that never replaces
// anything (HostCommitStaged), or is removed. HostOpenStaging makes the folder (on the
// program's own thread): inside the folder dos (a DOS path, OEM; empty for the current folder),
// under a random hidden name, exclusively and for the owner only, with room for files 0 to
// slots - 1 (their names are their numbers), and as many folders as are asked for. Null where it cannot be made (the folder is not
// there, among the causes) and on a host without such files (Windows): the caller then writes
// every file itself. A signal that ends the program (as for HostRemoveAtSignal) removes every
// staged file and the folder.
struct HostStaging;
HostStaging* HostOpenStaging(LPCSTR dos, unsigned slots, unsigned folders);
// Any thread: writes size bytes to a new file of the number slot (none there yet), in staging
// folder folder (one for each thread that writes, so that they do not wait for each other), with the
// permission bits mode as HostSetNewFileMode takes them (-1 for the default) and the
// modification time: seconds (UTC) when utc, else the DOS date and time as DosSetFileTime
// takes them. False when it could not be written whole or staging was stopped (nothing is left
// of it then).
bool HostStageFile(HostStaging* staging, unsigned folder, unsigned slot, const void* bytes, size_t size, int mode,
                   bool utc, DWORD seconds, WORD date, WORD time);
// The program's thread: gives the staged file slot the name name (a DOS path, OEM) unless
// something is there: HostStaged when it took the name; HostStagedNoFolder when a folder on the
// way is missing (the staged file stays); HostStagedRefused otherwise (the name is taken, the
// way to it is on another file system; the staged file is removed); HostStagedUnsupported
// (removed too) when the system cannot give a name without replacing at all.
constexpr int HostStaged = 0;
constexpr int HostStagedNoFolder = 1;
constexpr int HostStagedRefused = -1;
constexpr int HostStagedUnsupported = -2;
int HostCommitStaged(HostStaging* staging, unsigned slot, LPCSTR name);
// The program's thread: the file named name that HostCommitStaged gave its name last, cut to
// size bytes and dated now (as a file the program stopped writing is), when it is still that
// file. False otherwise.
bool HostCutCommitted(HostStaging* staging, LPCSTR name, uint64_t size);
// Any thread: removes the staged file slot, if there is one.
void HostDropStaged(HostStaging* staging, unsigned slot);
// The program's thread: stops staging for good (HostStageFile fails from now on) and removes
// every staged file and the folder, once no file is being staged. True when staging was still
// going on.
bool HostStopStaging(HostStaging* staging);
// The program's thread, once no other thread uses it: what HostStopStaging does, and frees it.
void HostCloseStaging(HostStaging* staging);

// The cores this program may run on (those the system lets it use), from 1 to 64.
unsigned HostCoreCount();

// Between the two calls (on the program's own thread, not nested) the thread takes no signal,
// and the threads it starts meanwhile take none for their whole life: a signal sent to the
// process (the clean-up of a run that is stopped, HostRemoveAtSignal) is then handled on the
// program's own thread. Nothing on a host without such signals.
void HostBlockSignals();
void HostUnblockSignals();

}  // namespace win16
