// KERNEL services of the platform layer: memory, aborts, modules and libraries, the profile,
// the environment, starting programs, and the string helpers. Implemented in src/win16/common and src/win16/posix.
#pragma once

#include <functional>

#include "win16/types.h"

namespace win16 {

// ---- Memory -----------------------------------------------------------------------------------
// Local blocks: LocalAlloc returns the block itself (or nullptr), zero-filled with
// LMEM_ZEROINIT. LocalFree returns nullptr on success.
HLOCAL LocalAlloc(UINT flags, UINT bytes);
HLOCAL LocalFree(HLOCAL block);

// Global blocks: handles, locked to a pointer. GlobalFree returns 0 on success.
// GlobalHandle finds the handle of a locked block from its pointer (0 when none).
HGLOBAL GlobalAlloc(UINT flags, DWORD bytes);
void* GlobalLock(HGLOBAL block);
BOOL GlobalUnlock(HGLOBAL block);
HGLOBAL GlobalFree(HGLOBAL block);
HGLOBAL GlobalHandle(const void* pointer);
DWORD GlobalSize(HGLOBAL block);

// ---- Aborts -----------------------------------------------------------------------------------
// A catch point. Catch arms it and runs body: the result is 0 when body returns normally,
// otherwise the code given to Throw. Throw unwinds (as a C++ exception) to the innermost
// armed catch point, whichever buffer was named; code between the two must be exception
// neutral. Throw with no catch point armed is a fault of the program: it aborts the process.
struct CATCHBUF {
  int Depth;  // set by Catch while armed; 0 when not armed
};
int Catch(CATCHBUF& buffer, const std::function<void()>& body);
[[noreturn]] void Throw(CATCHBUF& buffer, int code);

// ---- Process and modules ----------------------------------------------------------------------
UINT SetErrorMode(UINT mode);
// Low word: major version in the low byte, minor in the high byte (3.95 is 0x5F03).
// WIN16_VERSION=major.minor sets it; the default is 3.95.
DWORD GetVersion();
// The running executable's full path (host form, converted to the platform's DOS form
// "C:\..." through the drive map, in the OEM character set). Returns the length copied.
int GetModuleFileName(HINSTANCE instance, LPSTR buffer, int size);

// A file handle of the DOS calls, as KERNEL's file functions take it.
using HFILE = int;
constexpr HFILE HFILE_ERROR = -1;
// Writes count bytes (any number, not limited to 16 bits) at the file's position: the count
// stored, fewer on a full disk, or HFILE_ERROR.
LONG _hwrite(HFILE file, const void* buffer, LONG count);
// Nonzero when path (DOS form, OEM) names the running executable or a shared object mapped
// into the process; GetModuleFileName of the result gives that module's DOS path.
HMODULE GetModuleHandle(LPCSTR path);
// dlopen of the file named (looked up in WIN16_LIBPATH, then the executable's folder);
// a result below 32 is the platform's error number (2: file not found).
HINSTANCE LoadLibrary(LPCSTR name);
BOOL FreeLibrary(HINSTANCE library);
FARPROC GetProcAddress(HINSTANCE library, LPCSTR name);

// ---- Profile, environment, folders ------------------------------------------------------------
// WIN.INI in the layer's Windows directory; section and key matched without regard to case.
int GetProfileString(LPCSTR section, LPCSTR key, LPCSTR defaultText, LPSTR buffer, int size);
// The environment block: NUL-terminated "NAME=value" texts one after another, ended by an
// empty text. TEMP= is added from TMPDIR or /tmp when absent (WIN16_ADD_TEMP=0 turns that off).
LPCSTR GetDOSEnvironment();
// The layer's Windows directory in DOS form (WIN16_WINDIR, default C:\WINDOWS mapped to a
// host folder). Returns the length copied.
UINT GetWindowsDirectory(LPSTR buffer, UINT size);

// Starts the program of the command line (split into words, the first one the program's DOS
// or host path) directly, without a shell, in the current folder; does not wait. A result above
// 31 means started; otherwise the platform's error number (2 file not found, 3 path not found,
// 5 access denied, 8 out of memory, 11 not an executable).
UINT WinExec(LPCSTR commandLine, UINT show);

// ---- Strings ----------------------------------------------------------------------------------
LPSTR lstrcpy(LPSTR dest, LPCSTR src);
LPSTR lstrcat(LPSTR dest, LPCSTR src);
int lstrlen(LPCSTR text);
int lstrcmpi(LPCSTR a, LPCSTR b);  // ANSI case folding
// wsprintf: %s %d %u %x %X %c %ld %lu %lx %08lx and widths/zero padding. %d %u %x %c take an
// int; the l forms take a 32-bit LONG or DWORD (not a host long). The plain form trusts the
// caller's buffer as the platform does (at most 1024 bytes, as the platform limits it);
// wsnprintf never writes more than size bytes, the NUL included, cutting the text.
int wsprintf(LPSTR buffer, LPCSTR format, ...);
int wsnprintf(LPSTR buffer, size_t size, LPCSTR format, ...);

// ---- Layer-internal hooks (not platform API) -------------------------------------------------
// Called around WinExec so that the driver can lend its device to the started program:
// Before just before the program is started, AfterFailure when it could not be started.
struct ProgramStartHooks {
  void (*Before)();
  void (*AfterFailure)();
};
void SetProgramStartHooks(const ProgramStartHooks& hooks);
// Waits for every program started by WinExec that is still running. The exit status of the
// first of them that did not end with 0 (128 and the signal's number for one a signal ended),
// else 0.
int WaitForStartedPrograms();

// ---- Process entry ----------------------------------------------------------------------------
// The program's entry function, defined by the application.
int WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show);
// The process entry of a program on the layer: reads the settings, starts the driver, joins
// argv[1..] with single blanks into the command line, calls WinMain, gives the device back
// (on every way out) and returns WinMain's result. On a terminal it then waits for the
// programs WinExec started (they have the terminal); when WinMain returned 0, a non-zero exit
// status of theirs becomes the result, so that a command's failure is not lost.
int LayerMain(int argc, char** argv);

}  // namespace win16
