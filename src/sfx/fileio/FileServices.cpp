// The file services: open, create a new file, read, write, seek, close, a file's date and time,
// finding a file, making and changing folders, canonical path names and the long-name test,
// over the DOS calls of win16/dos.h, and the layer's host call for a file time in UTC. Long-name
// calls come first; only AX = 7100h (function unknown) falls back to the classic call. Owns
// LastFileError and LastDosError of the state; called from every part.
#include "SfxState.h"
#include "SfxShared.h"
#include "fileio/FileServices.h"
#include "win16/dos.h"
#include "win16/host.h"

namespace sfx {
namespace {

// Names are copied into buffers of this size; longer names are refused before any call.
constexpr uint16_t NameBufferSize = MaxNameLength + 1;

// DOS code recorded for a name that does not fit the buffers: DOS's "path not found", so
// that MapDosError reports it as a missing file or folder (never as a MakeFolder success).
constexpr uint16_t NameTooLongDosError = DOSERR_PATH_NOT_FOUND;

// The attributes the long-name search accepts: plain files, folders, hidden and system files,
// so that everything that exists is found.
constexpr WORD FindAttributes = DOSATTR_HIDDEN | DOSATTR_SYSTEM | DOSATTR_DIRECTORY;

// The access mode bits of the open flags.
constexpr uint16_t AccessMask = 0x0003;

// Copies name into buffer (NameBufferSize bytes). False, copying nothing, when it is longer
// than MaxNameLength characters.
bool CopyName(char* buffer, const char* name) {
  uint16_t length = 0;
  while (name[length] != '\0') {
    if (length == MaxNameLength) return false;
    ++length;
  }
  CopyBytes(buffer, name, uint16_t(length + 1));
  return true;
}

// A refused name: LastDosError as if DOS had not found the path; -1 with FileErrorNotFound.
int16_t RefuseLongName() {
  State.LastDosError = NameTooLongDosError;
  return MapDosError();
}

// One folder request: the long-name call 7100h + function, the classic one on 7100h.
// Result MapDosError.
int16_t FolderRequest(const char* name, bool change) {
  State.LastFileError = 0;
  State.LastDosError = 0;
  char buffer[NameBufferSize];
  if (!CopyName(buffer, name)) return RefuseLongName();
  DosRegs r = change ? LfnChangeDir(true, buffer) : LfnMakeDir(true, buffer);
  if (r.Carry && r.AX == DOS_LFN_UNSUPPORTED) {
    r = change ? DosChangeDir(buffer) : DosMakeDir(buffer);
    if (r.Carry) State.LastDosError = r.AX;
  } else if (r.Carry) {
    State.LastDosError = r.AX;
  }
  return MapDosError();
}

// True when the text holds a DOS wildcard.
bool HasWildcard(const char* text) {
  for (; *text != '\0'; ++text) {
    if (*text == '*' || *text == '?') return true;
  }
  return false;
}

// FindFile's result for a name taken literally: its attributes asked for, long-name call first.
int16_t FindLiteralName(const char* name) {
  DosRegs r = LfnGetAttributes(true, name);
  if (r.Carry && r.AX == DOS_LFN_UNSUPPORTED) r = DosGetAttributes(name);
  if (r.Carry) State.LastDosError = r.AX;
  return MapDosError();
}

}  // namespace

// 0 with LastFileError 0 when LastDosError is 0; otherwise -1 with LastFileError
// FileErrorNotFound (file or path not found), FileErrorTooManyOpen (too many open files) or
// FileErrorAccess (any other).
int16_t MapDosError() {
  switch (State.LastDosError) {
    case 0:
      State.LastFileError = 0;
      return 0;
    case DOSERR_FILE_NOT_FOUND:
    case DOSERR_PATH_NOT_FOUND:
      State.LastFileError = FileErrorNotFound;
      break;
    case DOSERR_TOO_MANY_OPEN_FILES:
      State.LastFileError = FileErrorTooManyOpen;
      break;
    default:
      State.LastFileError = FileErrorAccess;
      break;
  }
  return -1;
}

// The DOS handle of name (ANSI) opened as flags asks, or -1 with LastFileError set: FileErrorInvalid
// for refused flags (no call made), else MapDosError of the failing call.
int16_t FileOpen(const char* name, uint16_t flags) {
  char buffer[NameBufferSize];
  State.LastDosError = 0;
  if (!CopyName(buffer, name)) return RefuseLongName();
  AnsiToOem(buffer, buffer);
  uint16_t access = flags & AccessMask;
  bool create = (flags & OpenCreate) != 0;
  bool truncate = (flags & OpenTruncate) != 0;
  if (access == 3 || (flags & (OpenText | OpenExclusive | OpenAppend)) != 0 || (truncate && access == OpenReadOnly)) {
    State.LastFileError = FileErrorInvalid;
    return -1;
  }
  // 716Ch: sharing "deny none"; open an existing file, or empty it with OpenTruncate; create a
  // missing one with OpenCreate.
  WORD action = WORD((truncate ? 0x02 : 0x01) | (create ? 0x10 : 0x00));
  DosRegs r = LfnOpenCreate(true, buffer, WORD(access | 0x40), 0, action);
  if (!r.Carry) return int16_t(r.AX);
  if (r.AX != DOS_LFN_UNSUPPORTED) {
    State.LastDosError = r.AX;
    return MapDosError();
  }
  // Classic calls: 3Dh opens (compatibility sharing mode), 3Ch creates and empties. OpenCreate
  // without OpenTruncate must keep an existing file, so 3Ch is used then only for a file that
  // 3Dh does not find.
  if (create && !truncate) {
    r = DosOpenFile(buffer, BYTE(access));
    if (r.Carry && r.AX == DOSERR_FILE_NOT_FOUND) r = DosCreateFile(buffer, 0);
  } else if (create) {
    r = DosCreateFile(buffer, 0);
  } else {
    r = DosOpenFile(buffer, BYTE(access));
  }
  if (r.Carry) {
    State.LastDosError = r.AX;
    return MapDosError();
  }
  if (truncate) {
    // Cut the file at position 0; the outcome does not change the result.
    FileSeek(r.AX, 0, 0);
    FileWrite(r.AX, nullptr, 0);
  }
  return int16_t(r.AX);
}

// The DOS handle of a new file made at name (ANSI) for reading and writing, or -1 with
// LastFileError set (MapDosError): a name that is taken, by whatever, fails and is left as it
// is, and a missing folder fails with FileErrorNotFound. 716Ch with "create a missing file"
// alone; 5Bh on 7100h.
int16_t FileCreateNew(const char* name) {
  char buffer[NameBufferSize];
  State.LastDosError = 0;
  if (!CopyName(buffer, name)) return RefuseLongName();
  AnsiToOem(buffer, buffer);
  DosRegs r = LfnOpenCreate(true, buffer, WORD(OpenReadWrite | 0x40), 0, 0x10);
  if (r.Carry && r.AX == DOS_LFN_UNSUPPORTED) r = DosCreateNewFile(buffer, 0);
  if (!r.Carry) return int16_t(r.AX);
  State.LastDosError = r.AX;
  return MapDosError();
}

// Bytes read (fewer at the end of the file), or -1 with FileErrorBadHandle.
int16_t FileRead(uint16_t handle, void* buffer, uint16_t count) {
  State.LastDosError = 0;
  DosRegs r = DosReadFile(handle, buffer, count);
  if (r.Carry) {
    State.LastDosError = r.AX;
    State.LastFileError = FileErrorBadHandle;
    return -1;
  }
  return int16_t(r.AX);
}

// count, or -1: FileErrorBadHandle for a failing call, FileErrorNoSpace (LastDosError 0) when
// fewer bytes were stored than asked. A count of 0 cuts the file at the current position.
int16_t FileWrite(uint16_t handle, const void* buffer, uint16_t count) {
  State.LastDosError = 0;
  DosRegs r = DosWriteFile(handle, buffer, count);
  if (r.Carry) {
    State.LastDosError = r.AX;
    State.LastFileError = FileErrorBadHandle;
    return -1;
  }
  if (r.AX < count) {
    State.LastFileError = FileErrorNoSpace;
    return -1;
  }
  return int16_t(count);
}

// The new position, or -1: FileErrorInvalid for whence above 2 (no call made),
// FileErrorBadHandle for a failing call.
int32_t FileSeek(uint16_t handle, int32_t offset, uint16_t whence) {
  State.LastDosError = 0;
  if (whence > 2) {
    State.LastFileError = FileErrorInvalid;
    return -1;
  }
  DosRegs r = DosSeek(handle, BYTE(whence), DWORD(offset));
  if (r.Carry) {
    State.LastDosError = r.AX;
    State.LastFileError = FileErrorBadHandle;
    return -1;
  }
  return int32_t(MAKELONG(r.AX, r.DX));
}

// 0, or -1 with FileErrorBadHandle (a handle that is not open among the causes).
int16_t FileClose(uint16_t handle) {
  State.LastDosError = 0;
  DosRegs r = DosCloseFile(handle);
  if (r.Carry) {
    State.LastDosError = r.AX;
    State.LastFileError = FileErrorBadHandle;
    return -1;
  }
  return 0;
}

// 0, or the low 8 bits of the DOS error code; the error fields stay as they were.
uint8_t FileSetTime(uint16_t handle, uint16_t date, uint16_t time) {
  DosRegs r = DosSetFileTime(handle, time, date);
  return r.Carry ? uint8_t(r.AX & 0xFF) : 0;
}

// 0, or -1 when the handle is not open or the host refuses the time; the error fields stay as
// they were. Beyond what DOS offers: the layer's host call, for times an archive states in UTC.
int16_t FileSetUtcTime(uint16_t handle, uint32_t seconds) {
  return HostSetFileUtcTime(handle, seconds) ? 0 : -1;
}

// 0 when name (OEM) exists, -1 otherwise (MapDosError). The long-name search finds files and
// folders; the classic one plain files only. A name whose last part holds '*' or '?' is no
// pattern here: those are characters of an entry's name (a host allows them), so it is looked
// up literally by its attributes (7143h, else 4300h), and "a?c" is never found as "abc".
int16_t FindFile(const char* name) {
  char buffer[NameBufferSize];
  if (!CopyName(buffer, name)) return RefuseLongName();
  State.LastDosError = 0;
  if (HasWildcard(BaseName(buffer))) return FindLiteralName(buffer);
  uint8_t found[LfnFindRecordSize];  // the find-data record; its contents are not used
  DosRegs r = LfnFindFirst(true, buffer, FindAttributes, 0, found);
  if (!r.Carry) {
    LfnFindClose(true, r.AX);
    return MapDosError();
  }
  if (r.AX != DOS_LFN_UNSUPPORTED) {
    State.LastDosError = r.AX;
    return MapDosError();
  }
  uint8_t area[DosFindRecordSize];
  void* previous = DosGetDta();
  DosSetDta(area);
  r = DosFindFirst(buffer, 0);
  if (r.Carry) State.LastDosError = r.AX;
  DosSetDta(previous);
  return MapDosError();
}

// 0 when the folder (OEM) was made or DOS refused it with an error other than 2, 3 and 4 (an
// existing folder is refused with access denied); -1 otherwise.
int16_t MakeFolder(const char* name) {
  int16_t result = FolderRequest(name, false);
  if (result != 0 && State.LastFileError == FileErrorAccess) return 0;
  return result;
}

// Selects the drive of path's first character (ignored when it names no drive), then makes
// path (OEM) the current folder: 0, or -1 (MapDosError). The drive stays selected either way.
int16_t ChangeFolder(const char* path) {
  DosSelectDisk(BYTE((path[0] & ~0x20) - 'A'));
  return FolderRequest(path, true);
}

// dest (260 bytes) receives the form of src the system gives (1 short, 2 long), or src itself
// (at most 259 characters of it) when the system gives none. dest and src may be the same.
void FullPathName(char* dest, const char* src, uint16_t form) {
  char result[NameBufferSize];
  result[0] = '\0';
  LfnFullPath(true, BYTE(form), src, result);
  const char* from = result[0] == '\0' ? src : result;
  if (from == dest) return;
  const uint16_t length = static_cast<uint16_t>(Utf8Fit(from, MaxNameLength));  // between characters
  for (uint16_t i = 0; i < length; ++i) dest[i] = from[i];
  dest[length] = '\0';
}

// True when the volume information of "C:\" reports long-name support (flag 0x4000).
bool HasLongNameSupport() {
  char root[16] = "C:\\";
  char fileSystem[16];
  DosRegs r = LfnVolumeInfo(true, root, fileSystem, sizeof fileSystem);
  return !r.Carry && (r.BX & 0x4000) != 0;
}

}  // namespace sfx
