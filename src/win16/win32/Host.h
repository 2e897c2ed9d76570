// The Win32 side of the Windows backend, as the layer's own files see it. The files that
// implement this header include <windows.h> and, of win16, only the plain code over standard
// headers (win32/Text.h, the one UTF-8/UTF-16 conversion); the files that implement the platform
// API include win16 and never <windows.h> (the two define hundreds of the same names). What crosses: 16-bit handles of the layer's tables, UTF-16 texts, byte vectors and the
// layer's own records (RECT, MSG, LOGFONT), named here so that the system's macros (LOGFONT is
// one) cannot reach them. Include this header before <windows.h>: the layer's base types name
// constants that the system's headers define as macros (TRUE, LOWORD, RGB).
#pragma once

#ifdef _WINDOWS_
#error "win32/Host.h goes before <windows.h>"
#endif

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "win16/types.h"

namespace w32host {

using Rect = win16::RECT;
using Msg16 = win16::MSG;
using Font16 = win16::LOGFONT;

// ---- Process ----------------------------------------------------------------------------------
std::wstring ModulePath();       // the running executable
std::wstring CommandLineTail();  // the command line after the program's name, blanks skipped
// The program's name as the command line gives it (its first word, quotes taken off).
std::wstring CommandLineProgram();
std::vector<std::wstring> EnvironmentEntries();  // "NAME=value", without the "=C:" entries
std::wstring WindowsDirectory();
std::wstring SystemDirectory();
std::wstring ProfileString(const std::wstring& section, const std::wstring& key,
                           const std::wstring& fallback);
// Starts the program of commandLine, found as FindProgram finds it and given to the system as
// a full path; 0, or the Win32 error code.
uint32_t StartProcess(const std::wstring& commandLine, int show);
// The program of a command line's first word: a word with a folder or drive part is that file
// (".exe" added when it has no extension and the name alone is not a file); a bare name is
// taken from the current folder only when this program made that file there, otherwise from
// the system folder, the Windows folder and the absolute folders of PATH, never from the
// executable's own folder or the current folder. 0 with the full path, or the Win32 error.
uint32_t FindProgram(const std::wstring& word, std::wstring* program);
// The first word of a command line as the system reads it (a quoted stretch keeps its blanks).
std::wstring ProgramWord(const std::wstring& commandLine);
// Before anything else runs: libraries load from the system folder only, the current folder is
// out of the library and SearchPath orders.
void SecureLoaderSearch();
unsigned SetErrorMode(unsigned mode);
uint32_t TickCount();
// The processors of the process's affinity mask (at least 1).
unsigned ProcessorCount();
void WriteStandardError(const std::string& utf8);
// Standard output (1) or error (2): writing UTF-8 bytes, and whether it is a console.
void WriteStandard(int stream, const std::string& utf8);
bool StandardIsConsole(int stream);
// ---- Console and started programs (win32/HostConsole.cpp) ------------------------------------------------------------
// A GUI program started from a console: attaches to that console and makes it the standard
// streams that have none (a stream redirected to a file or pipe keeps it). Nothing without one.
void AttachParentConsole();
// Reads from standard input; 0 or the Win32 error code (end of input: 0 and none done).
uint32_t ReadStandardInput(void* buffer, uint32_t count, uint32_t* done);
// Writes prompt on the console and reads one line typed there without echo (its line ending
// not part of it); false when standard input is no console.
bool ReadConsoleSecret(const std::wstring& prompt, std::wstring* line);
// A program StartProcess started (its process handle, a HANDLE), kept so that it can be
// waited for; and the wait for all of them: the exit status of the first that did not end
// with 0, else 0.
void KeepStartedProcess(void* process);
int WaitForStartedProcesses();

// What a path names: 0 nothing, 1 a folder, 2 something else.
int PathKind(const std::wstring& path);

// Libraries and modules: 16-bit handles of a table (1 and up); 0 with the Win32 error in error.
uint16_t LoadLibraryFrom(const std::vector<std::wstring>& candidates, uint32_t* error);
bool FreeLibrary(uint16_t library);
void* ProcAddress(uint16_t library, const char* name);
uint16_t ModuleHandleOf(const std::wstring& path);  // 0 when not loaded
std::wstring ModulePathOf(uint16_t module);         // 0: the executable

// ---- Files ------------------------------------------------------------------------------------
// Results carry the Win32 error code (0 on success).
struct OpenResult {
  intptr_t Handle;  // -1 on failure
  uint32_t Error;
  int Action;       // 1 opened, 2 created, 3 emptied
};
// access 0 read, 1 write, 2 both; share as DOS sharing bits 4-6; existing 0 fail, 1 open,
// 2 empty; create a missing file when createMissing.
OpenResult OpenFile(const std::wstring& path, int access, int share, int existing,
                    bool createMissing);
uint32_t ReadFile(intptr_t handle, void* buffer, uint32_t count, uint32_t* done);
uint32_t WriteFile(intptr_t handle, const void* buffer, uint32_t count, uint32_t* done);
uint32_t TruncateFile(intptr_t handle);
uint32_t Seek(intptr_t handle, int64_t offset, int whence, int64_t* position);
uint32_t CloseFile(intptr_t handle);
// A handle of its own on an existing file for ReadAt alone (sharing everything with the
// program's other handles); -1 when it cannot be opened.
intptr_t OpenForReadsAt(const std::wstring& path);
// Reads up to count bytes at offset (the handle's position is not used); 0 or the error, done
// 0 at the end of the file.
uint32_t ReadAt(intptr_t handle, uint64_t offset, void* buffer, uint32_t count, uint32_t* done);
// from takes the name to, replacing what is there in one step; on failure from is removed.
uint32_t TakeName(const std::wstring& from, const std::wstring& to);
// Removes the file at path (a link itself, never what it names); 0 or the error.
uint32_t RemoveFile(const std::wstring& path);
// The files this program made (created, or given their name by TakeName), for the program
// search: a bare program name runs from the current folder only when this program made that
// file there. Once a base name is expected, only files of the expected base names are kept.
void NoteMadeFile(const std::wstring& path);
void ExpectMadeFileName(const std::wstring& baseName);
bool IsMadeFile(const std::wstring& path);
// The last-write time as DOS packed local date and time; setting it from the same.
uint32_t GetFileTimeDos(intptr_t handle, uint16_t* date, uint16_t* time);
uint32_t SetFileTimeDos(intptr_t handle, uint16_t date, uint16_t time);
// The last-write time from seconds since 1970-01-01 UTC, with no time zone in between.
uint32_t SetFileTimeUtc(intptr_t handle, uint32_t seconds);

struct FindEntry {
  uint32_t Attributes;
  uint64_t Created, Accessed, Written;  // 100 ns since 1601, UTC
  uint64_t Size;
  std::wstring Name, ShortName;
};
// The first entry matching pattern whose attributes are allowed (hidden, system and folder
// bits must be in allowed; the bits in required must all be set). 0 or the error.
uint32_t FindFirst(const std::wstring& pattern, uint32_t allowed, uint32_t required,
                   FindEntry* entry);
// The attributes of the name itself (a link is not followed); 0 or the error.
uint32_t Attributes(const std::wstring& path, uint32_t* attributes);
uint32_t MakeFolder(const std::wstring& path);
uint32_t ChangeFolder(const std::wstring& path);
std::wstring CurrentFolder();
// form 0 full, 1 short, 2 long; 0 or the error.
uint32_t PathName(const std::wstring& path, int form, std::wstring* result);
// The full path of path (PathName's form 0); empty when the system makes none.
std::wstring FullPath(const std::wstring& path);
uint32_t VolumeInformation(const std::wstring& root, std::wstring* fileSystem, uint32_t* flags,
                           uint32_t* longestName);

// ---- Windows, dialogs, messages -----------------------------------------------------------------
// The stub's procedures, in the layer's 16-bit form.
using WndProc16 = int32_t (*)(uint16_t, uint16_t, uint16_t, int32_t);
using DlgProc16 = int16_t (*)(uint16_t, uint16_t, uint16_t, int32_t);

uint16_t RegisterClass16(const std::wstring& name, unsigned style, WndProc16 proc, int windowExtra,
                         int cursor);
// Runs a converted dialog template modally; the result of EndDialog, -1 when it cannot be made.
int DialogBox16(const std::vector<uint8_t>& dialogTemplate, uint16_t owner, DlgProc16 proc);
void EndDialog(uint16_t dialog, int result);
uint16_t DlgItem(uint16_t dialog, int id);
int32_t SendMessage16(uint16_t window, uint16_t message, uint16_t wParam, int32_t lParam);
bool PostMessage16(uint16_t window, uint16_t message, uint16_t wParam, int32_t lParam);
bool PeekMessage16(Msg16* msg, uint16_t window, unsigned first, unsigned last, unsigned remove);
bool TranslateMessage16(const Msg16& msg);
int32_t DispatchMessage16(const Msg16& msg);
int32_t DefWindowProc16(uint16_t window, uint16_t message, uint16_t wParam, int32_t lParam);
void PostQuit(int code);
bool SetTimer16(uint16_t window, unsigned id, unsigned milliseconds);
bool KillTimer16(uint16_t window, unsigned id);

bool IsWindow(uint16_t window);
bool ShowWindow(uint16_t window, int command);
bool IsWindowVisible(uint16_t window);
bool EnableWindow(uint16_t window, bool enable);
bool IsWindowEnabled(uint16_t window);
void SetWindowText(uint16_t window, const std::wstring& text);
std::wstring WindowText(uint16_t window);
Rect WindowRect(uint16_t window);
Rect ClientRect(uint16_t window);
bool SetWindowPos(uint16_t window, uint16_t after, int x, int y, int cx, int cy, unsigned flags);
int SystemMetrics(int index);
uint16_t Parent(uint16_t window);
uint16_t LastActivePopup(uint16_t window);
uint16_t Focus();
uint16_t SetFocus(uint16_t window);
uint16_t ActiveWindow();
uint16_t WindowWord(uint16_t window, int offset);
uint16_t SetWindowWord(uint16_t window, int offset, uint16_t value);
int ControlId(uint16_t window);
void InvalidateRect(uint16_t window, const Rect* rect, bool erase);
void UpdateWindow(uint16_t window);
void ClientToScreen(uint16_t window, int* x, int* y);
void ScreenToClient(uint16_t window, int* x, int* y);
// MB_ style bits as the platform has them (the same values on both systems).
int MessageBox(uint16_t owner, const std::wstring& text, const std::wstring& caption, unsigned style);
void MessageBeep(unsigned type);
// 1 the arrow, 2 the hourglass.
void SetCursorShape(int shape);
int16_t KeyState(int virtualKey);

// ---- GDI: device contexts and objects are 16-bit handles of a table -------------------------------
uint16_t BeginPaint(uint16_t window, Rect* paintRect, bool* erase);
void EndPaint(uint16_t window, uint16_t dc);
uint16_t DisplayDC();
uint16_t WindowDC(uint16_t window);
void ReleaseDC(uint16_t dc);
int DeviceCaps(uint16_t dc, int index);
// The font of the record, with its face name (the record's own is in the ANSI code page).
uint16_t CreateFont(const Font16& font, const std::wstring& face);
uint16_t CreateSolidBrush(uint32_t colour);
uint16_t SysColorBrush(int index);
uint16_t SelectObject(uint16_t dc, uint16_t object);
bool DeleteObject(uint16_t object);
uint32_t SetBkColor(uint16_t dc, uint32_t colour);
uint32_t BkColor(uint16_t dc);
uint32_t SetTextColor(uint16_t dc, uint32_t colour);
uint32_t TextColor(uint16_t dc);
unsigned SetTextAlign(uint16_t dc, unsigned align);
uint32_t SysColor(int index);
void TextExtent(uint16_t dc, const std::wstring& text, int* width, int* height);
bool ExtTextOut(uint16_t dc, int x, int y, unsigned options, const Rect* rect,
                const std::wstring& text);
int FillRect(uint16_t dc, const Rect& rect, uint16_t brush);
int FrameRect(uint16_t dc, const Rect& rect, uint16_t brush);

// ---- Unattended runs ------------------------------------------------------------------------------
// WIN16_UNATTENDED: message boxes go to standard error and are answered at once (win32/User.cpp
// writes them, so MessageBox above only shows the system's box); a dialog left waiting gets Esc.
bool Unattended();

// ---- Aborts across system frames ------------------------------------------------------------------
// An abort raised by the stub inside a callback is caught by the thunk, the system call is left
// as quickly as possible, and the abort goes on from there.
void RethrowPendingAbort();

}  // namespace w32host
