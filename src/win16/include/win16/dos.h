// DOS services of the platform layer (INT 21h): one function per DOS call that the file services
// use, the classic ones and the long-name ones of Windows 95 (71xxh). Each returns what the call
// returns in registers: the carry flag (set: failed, AX holds the DOS error code) and the
// registers the callers read. Implemented in src/win16/posix/dos over POSIX (src/win16/win32/Dos.cpp on Win32).
//
// Names are DOS paths in the OEM character set ("C:\DIR\FILE.TXT", '\' or '/'), at most 259
// characters for the long-name calls and 127 for the classic ones; they are UTF-8, as the host
// spells them, and mapped to host paths through the drive map (WIN16_DRIVES, "C=/;D=/mnt/d"; C: is "/" unless
// the map says otherwise). A drive the map lacks fails as DOS fails (error 3, 15 for 71A0h).
//
// With the long-name functions off (WIN16_LFN=0, or testing::SetLongNames(false)) every 71xxh
// call answers as plain DOS does for a function it does not know: AX = 7100h and the carry flag
// as the caller set it (carryIn), the other registers 0 and no buffer written. That is why the
// long-name calls take the caller's carry flag.
#pragma once

#include "win16/types.h"

namespace win16 {

// The registers a DOS call returns. Carry set: AX is the DOS error code. The meaning of the
// other registers is given with each call; registers a call does not set are 0.
struct DosRegs {
  bool Carry;
  WORD AX;
  WORD BX;
  WORD CX;
  WORD DX;
};

// DOS error codes the layer returns.
constexpr WORD DOSERR_INVALID_FUNCTION = 1;
constexpr WORD DOSERR_FILE_NOT_FOUND = 2;
constexpr WORD DOSERR_PATH_NOT_FOUND = 3;
constexpr WORD DOSERR_TOO_MANY_OPEN_FILES = 4;
constexpr WORD DOSERR_ACCESS_DENIED = 5;
constexpr WORD DOSERR_INVALID_HANDLE = 6;
constexpr WORD DOSERR_INSUFFICIENT_MEMORY = 8;
constexpr WORD DOSERR_INVALID_ACCESS = 12;
constexpr WORD DOSERR_INVALID_DATA = 13;
constexpr WORD DOSERR_INVALID_DRIVE = 15;
constexpr WORD DOSERR_NO_MORE_FILES = 18;
constexpr WORD DOSERR_SEEK = 25;
constexpr WORD DOSERR_WRITE_FAULT = 29;
constexpr WORD DOSERR_READ_FAULT = 30;
constexpr WORD DOSERR_GENERAL_FAILURE = 31;
constexpr WORD DOSERR_FILE_EXISTS = 80;
constexpr WORD DOSERR_INVALID_NAME = 123;
// AX after a 71xxh call on a system without the long-name functions.
constexpr WORD DOS_LFN_UNSUPPORTED = 0x7100;

// Attribute bits of files and of the search masks.
constexpr WORD DOSATTR_READONLY = 0x01;
constexpr WORD DOSATTR_HIDDEN = 0x02;
constexpr WORD DOSATTR_SYSTEM = 0x04;
constexpr WORD DOSATTR_DIRECTORY = 0x10;
constexpr WORD DOSATTR_ARCHIVE = 0x20;

// Sizes of the records the search calls fill.
constexpr int DosFindRecordSize = 43;      // 4Eh: the disk transfer area
constexpr int LfnFindRecordSize = 318;     // 714Eh: the find-data record
constexpr int LfnPathSize = 260;           // 7160h: the result area

// ---- Classic functions --------------------------------------------------------------------------
// 0Eh select disk: DL = drive (0 = A:). An unmapped drive leaves the current one. AX low byte
// (AL) = the number of drive letters (26). Never fails.
DosRegs DosSelectDisk(BYTE drive);
// 19h current disk: AL = the current drive (0 = A:).
DosRegs DosCurrentDisk();
// 1Ah set the disk transfer area (the 43 bytes 4Eh fills); 2Fh get it (ES:BX as a pointer).
void DosSetDta(void* area);
void* DosGetDta();
// 39h make folder, 3Bh change folder (the drive's current folder; the host's cwd when the
// drive is the current one).
DosRegs DosMakeDir(LPCSTR name);
DosRegs DosChangeDir(LPCSTR name);
// 3Ch create or empty a file (CX = attributes), opened for reading and writing: AX = handle.
DosRegs DosCreateFile(LPCSTR name, WORD attributes);
// 5Bh create a new file (CX = attributes), opened for reading and writing: AX = handle. A name
// that is taken (a file, a folder, a link) fails with 80 (file exists) and is left as it is.
DosRegs DosCreateNewFile(LPCSTR name, WORD attributes);
// 3Dh open an existing file, AL = access mode (0 read, 1 write, 2 both; sharing bits 4-6
// accepted, compatibility mode without effect on the host): AX = handle.
DosRegs DosOpenFile(LPCSTR name, BYTE mode);
// 3Eh close.
DosRegs DosCloseFile(WORD handle);
// 3Fh read, 40h write: AX = bytes moved. A write that finds the disk full stops short without
// an error (AX below CX), as DOS does. A write of 0 bytes cuts the file at its position.
DosRegs DosReadFile(WORD handle, void* buffer, WORD count);
DosRegs DosWriteFile(WORD handle, const void* buffer, WORD count);
// 42h move the file pointer: AL = whence (0 start, 1 current, 2 end), CX:DX = offset (signed for
// 1 and 2). DX:AX = the new position.
DosRegs DosSeek(WORD handle, BYTE whence, DWORD offset);
// 4300h get a file's attributes: CX = the attributes of the name itself (a link counts as a
// file, followed nowhere). The name is taken literally: '*' and '?' are no wildcards here.
DosRegs DosGetAttributes(LPCSTR name);
// 4Eh find first: CX = attributes (plain files always; folders, hidden, system files only with
// their bit). Fills the transfer area: attribute at 21, time at 22, date at 24, size at 26,
// name (at most 12 characters and a NUL) at 30.
DosRegs DosFindFirst(LPCSTR name, WORD attributes);
// 5700h get, 5701h set a file's modification date and time (DOS packed local time):
// CX = time, DX = date.
DosRegs DosGetFileTime(WORD handle);
DosRegs DosSetFileTime(WORD handle, WORD time, WORD date);

// ---- Long-name functions (Windows 95) -------------------------------------------------------------
// 716Ch extended open or create: BX = access and sharing mode, CX = attributes of a created file,
// DX = action (bits 0-1: 0 fail, 1 open, 2 empty an existing file; bit 4: create a missing one).
// AX = handle, CX = action taken (1 opened, 2 created, 3 emptied).
DosRegs LfnOpenCreate(bool carryIn, LPCSTR name, WORD mode, WORD attributes, WORD action);
// 7143h with BL = 0: get a file's attributes, as 4300h.
DosRegs LfnGetAttributes(bool carryIn, LPCSTR name);
// 714Eh find first: CX = allowed attributes (low byte) and required ones (high byte), SI = time
// format (0 64-bit, 1 DOS), findData = 318 bytes. AX = search handle for 714Fh/71A1h.
DosRegs LfnFindFirst(bool carryIn, LPCSTR name, WORD attributes, WORD timeFormat, void* findData);
// 71A1h close a search.
DosRegs LfnFindClose(bool carryIn, WORD searchHandle);
// 7139h make folder, 713Bh change folder.
DosRegs LfnMakeDir(bool carryIn, LPCSTR name);
DosRegs LfnChangeDir(bool carryIn, LPCSTR name);
// 7160h the true name of a path: CL = form (0 full path, 1 short form, 2 long form), CH = 0,
// dest = 260 bytes. The host has no short names, so forms 1 and 2 both give the canonical long
// path of an existing file or folder and fail for one that does not exist. dest is only written
// on success.
DosRegs LfnFullPath(bool carryIn, BYTE form, LPCSTR src, LPSTR dest);
// 71A0h volume information of a root ("C:\"): fsName receives the file system's name (at most
// fsNameSize bytes). BX = file system flags (0x4000: long names supported; 0x0002 case kept;
// 0x0001 case-sensitive), CX = longest name, DX = longest path.
DosRegs LfnVolumeInfo(bool carryIn, LPCSTR root, LPSTR fsName, WORD fsNameSize);

}  // namespace win16
