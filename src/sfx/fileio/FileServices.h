// The file services: files, folders and path names over the DOS calls of the platform layer.
// A failing call returns -1 and leaves its error number in State.LastFileError.
#pragma once

#include <cstdint>

#include "SfxState.h"

namespace sfx {

// The error numbers of State.LastFileError (the C library's numbers for the same causes).
constexpr uint16_t FileErrorNotFound = 2;      // no such file or folder
constexpr uint16_t FileErrorBadHandle = 9;     // a read, write, seek or close that failed
constexpr uint16_t FileErrorAccess = 13;       // refused (a folder that exists among the causes)
constexpr uint16_t FileErrorInvalid = 22;      // flags or a seek origin that are refused
constexpr uint16_t FileErrorTooManyOpen = 24;  // no handle left
constexpr uint16_t FileErrorNoSpace = 28;      // fewer bytes written than asked

// The longest name the calls take.
constexpr uint16_t MaxNameLength = 259;

constexpr uint16_t OpenReadOnly = 0x0000;
constexpr uint16_t OpenWriteOnly = 0x0001;
constexpr uint16_t OpenReadWrite = 0x0002;
constexpr uint16_t OpenAppend = 0x0008;
constexpr uint16_t OpenCreate = 0x0100;
constexpr uint16_t OpenTruncate = 0x0200;
constexpr uint16_t OpenExclusive = 0x0400;
constexpr uint16_t OpenText = 0x4000;
constexpr uint16_t OpenBinary = 0x8000;

int16_t FileOpen(const char* name, uint16_t flags);           // handle or -1; name ANSI
int16_t FileCreateNew(const char* name);                       // handle or -1; name ANSI
int16_t FileRead(uint16_t handle, void* buffer, uint16_t count);  // bytes or -1
int16_t FileWrite(uint16_t handle, const void* buffer, uint16_t count);
int32_t FileSeek(uint16_t handle, int32_t offset, uint16_t whence);
int16_t FileClose(uint16_t handle);
uint8_t FileSetTime(uint16_t handle, uint16_t date, uint16_t time);
int16_t FileSetUtcTime(uint16_t handle, uint32_t seconds);    // 0 or -1; seconds since 1970 UTC
int16_t FindFile(const char* name);                            // 0 found, -1 otherwise
int16_t MakeFolder(const char* name);
int16_t ChangeFolder(const char* path);
constexpr uint16_t ShortPathForm = 1;
constexpr uint16_t LongPathForm = 2;
void FullPathName(char* dest, const char* src, uint16_t form);  // form ShortPathForm or LongPathForm
bool HasLongNameSupport();
int16_t MapDosError();

// ---- The output file (fileio/OutputFile.cpp) ----------------------------------------------------
// One file at a time, written through a gathering of OutputGatherSize bytes: the writer puts
// its bytes at OutputSpace (OutputRoom of them fit) and commits them; a full gathering is
// written at once, the rest by OutputFlush. An existing file at the name is replaced only when
// the new one is closed, by a file made exclusively under a temporary name beside it.
constexpr uint32_t OutputGatherSize = 256 * 1024;
// Makes the output file at name (ANSI): 0, or -1 with LastFileError. A new name is created
// exclusively; a taken one fails when onlyNew (it stays as it is), otherwise the file is written
// under a temporary name and replaces it at OutputClose (a folder or a read-only file at the
// name is refused with FileErrorAccess and left as it is). A missing folder on the way fails with FileErrorNotFound.
int16_t OutputCreate(const char* name, bool onlyNew);
bool OutputIsOpen();
uint8_t* OutputSpace();
uint32_t OutputRoom();
// count more bytes placed at OutputSpace: 0, or -1 when the gathering was full and its write
// failed (FileErrorNoSpace: fewer bytes stored; FileErrorBadHandle). With no file open the
// bytes are dropped.
int16_t OutputCommit(uint32_t count);
// Writes what is gathered: 0 or -1 as OutputCommit.
int16_t OutputFlush();
// Drops what is gathered (the output of a --test run, which has no file).
void OutputDiscard();
// The file's DOS date and time: 0, or the low 8 bits of the DOS error code.
uint8_t OutputSetTime(uint16_t date, uint16_t time);
// The file's modification time as seconds since 1970-01-01 UTC: 0, or -1 when it was refused.
int16_t OutputSetUtcTime(uint32_t seconds);
// Closes the file (what is still gathered is dropped: flush first) and, for a replacement, gives
// the new file its name: 0, or -1 when the close or the replacing failed (the temporary file is
// removed then and the old file stays). 0 when no file is open. Only for a complete, checked
// file.
int16_t OutputClose();
// Closes a file that is not complete (what is gathered is dropped): a replacement's temporary
// file is removed and the file at the name stays exactly as it was; a file at a new name stays
// as it was written. Nothing when no file is open.
void OutputAbandon();

}  // namespace sfx
