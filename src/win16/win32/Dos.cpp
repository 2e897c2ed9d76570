// DOS services on Win32: the classic and long-name calls the file services make, over the wide
// file API. DOS paths are the system's own paths (drive letters included); names are OEM and
// become UTF-16 through the layer's code page table. System error codes become the DOS codes
// the callers expect. With the long-name functions off (WIN16_LFN=0) the 71xxh calls answer
// 7100h as on plain DOS, so both paths of the file services run here too.
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/DosCalls.h"
#include "win16/dos.h"
#include "win16/host.h"
#include "win16/kernel.h"
#include "win32/Host.h"
#include "common/Names.h"
#include "win32/Text.h"
#include "win16/keyboard.h"

namespace win16 {
namespace {

constexpr WORD FirstHandle = 5;  // 0-4 are the standard devices
constexpr size_t MaxHandles = 250;
std::vector<intptr_t> OpenFiles;  // DOS handle FirstHandle + i; -1 when free

void* Dta = nullptr;

DosRegs Ok(WORD ax = 0) { return DosRegs{false, ax, 0, 0, 0}; }
DosRegs Fail(WORD error) { return DosRegs{true, error, 0, 0, 0}; }
DosRegs NoLongNames(bool carryIn) { return DosRegs{carryIn, DOS_LFN_UNSUPPORTED, 0, 0, 0}; }

// System error codes below 89 are DOS's own; the rest map to their nearest DOS meaning.
WORD DosError(uint32_t error) {
  switch (error) {
    case 0: return 0;
    case 183: return DOSERR_ACCESS_DENIED;          // already exists: DOS refuses with 5
    case 112: return DOSERR_WRITE_FAULT;            // disk full
    case 123: return DOSERR_INVALID_NAME;
    case 161: case 206: case 267: return DOSERR_PATH_NOT_FOUND;  // bad path, too long, not a folder
    case 1920: return DOSERR_FILE_NOT_FOUND;        // cannot be reached
    default: return error < 89 ? WORD(error) : DOSERR_GENERAL_FAILURE;
  }
}

// ERROR_DISK_FULL and ERROR_HANDLE_DISK_FULL: a write that the disk ends short, not an error.
bool DiskFull(uint32_t error) { return error == 112 || error == 39; }

intptr_t* Slot(WORD handle) {
  if (handle < FirstHandle || size_t(handle - FirstHandle) >= OpenFiles.size()) return nullptr;
  intptr_t* slot = &OpenFiles[handle - FirstHandle];
  return *slot == -1 ? nullptr : slot;
}

DosRegs NewHandle(intptr_t host, WORD cx) {
  for (size_t i = 0; i < OpenFiles.size(); i++) {
    if (OpenFiles[i] == -1) {
      OpenFiles[i] = host;
      return DosRegs{false, WORD(FirstHandle + i), 0, cx, 0};
    }
  }
  if (OpenFiles.size() >= MaxHandles) {
    w32host::CloseFile(host);
    return Fail(DOSERR_TOO_MANY_OPEN_FILES);
  }
  OpenFiles.push_back(host);
  return DosRegs{false, WORD(FirstHandle + OpenFiles.size() - 1), 0, cx, 0};
}

bool NameFits(LPCSTR name, size_t limit) { return name != nullptr && std::strlen(name) <= limit; }

DosRegs Open(LPCSTR name, int access, int share, int existing, bool create, size_t limit) {
  if (!NameFits(name, limit)) return Fail(DOSERR_PATH_NOT_FOUND);
  if (*name == '\0') return Fail(DOSERR_FILE_NOT_FOUND);
  if (NamesDevice(name)) return Fail(DOSERR_ACCESS_DENIED);  // never the device
  if (access > 2) return Fail(DOSERR_INVALID_ACCESS);
  w32host::OpenResult r = w32host::OpenFile(win32::HostPathOf(name), access, share, existing, create);
  if (r.Handle == -1) return Fail(DosError(r.Error));
  return NewHandle(r.Handle, WORD(r.Action));
}

DosRegs Folder(LPCSTR name, bool change, size_t limit) {
  if (!NameFits(name, limit)) return Fail(DOSERR_PATH_NOT_FOUND);
  if (*name == '\0') return Fail(DOSERR_PATH_NOT_FOUND);
  std::wstring path = win32::HostPathOf(name);
  uint32_t e = change ? w32host::ChangeFolder(path) : w32host::MakeFolder(path);
  if (e == 2) e = 3;  // a folder that is not there is a path not found
  return e == 0 ? Ok() : Fail(DosError(e));
}

// The attributes of the name itself; '*' and '?' are characters no Windows name has.
DosRegs GetAttributes(LPCSTR name, size_t limit) {
  if (!NameFits(name, limit)) return Fail(DOSERR_PATH_NOT_FOUND);
  if (*name == '\0') return Fail(DOSERR_FILE_NOT_FOUND);
  uint32_t attributes = 0;
  uint32_t e = w32host::Attributes(win32::HostPathOf(name), &attributes);
  if (e != 0) return Fail(e == 123 ? DOSERR_FILE_NOT_FOUND : DosError(e));
  return DosRegs{false, 0, 0, WORD(attributes & 0x3F), 0};
}

// Fields out of range are brought to the nearest valid value, as a DOS directory entry holds
// whatever was stored (month 0 is January, day 31 of April the 30th, second 62 the 58th).
void NormaliseDosTime(WORD& date, WORD& time) {
  auto clamp = [](int v, int low, int high) { return v < low ? low : v > high ? high : v; };
  static const int Days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int year = 1980 + (date >> 9);
  int month = clamp((date >> 5) & 0x0F, 1, 12);
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  int day = clamp(date & 0x1F, 1, month == 2 && leap ? 29 : Days[month - 1]);
  date = WORD((date & 0xFE00) | (month << 5) | day);
  int hour = clamp(time >> 11, 0, 23), minute = clamp((time >> 5) & 0x3F, 0, 59);
  int halfSeconds = clamp(time & 0x1F, 0, 29);
  time = WORD((hour << 11) | (minute << 5) | halfSeconds);
}

void PutU32(BYTE* at, uint32_t v) {
  for (int i = 0; i < 4; i++) at[i] = BYTE(v >> (8 * i));
}

}  // namespace

namespace dos {
void ResetDrives() {}
}  // namespace dos

// ---- Classic functions ------------------------------------------------------------------------------

DosRegs DosSelectDisk(BYTE drive) {
  dos::RecordCall(0x0E, false);
  if (drive < 26) {
    wchar_t root[] = {wchar_t(L'A' + drive), L':', 0};
    w32host::ChangeFolder(root);  // the drive's current folder, as DOS keeps one per drive
  }
  return DosRegs{false, 26, 0, 0, 0};
}

DosRegs DosCurrentDisk() {
  dos::RecordCall(0x19, false);
  std::wstring folder = w32host::CurrentFolder();
  WORD drive = 2;
  if (folder.size() >= 2 && folder[1] == L':') {
    wchar_t c = folder[0] & ~0x20;
    if (c >= L'A' && c <= L'Z') drive = WORD(c - L'A');
  }
  return Ok(drive);
}

void DosSetDta(void* area) {
  dos::RecordCall(0x1A, false);
  Dta = area;
}
void* DosGetDta() {
  dos::RecordCall(0x2F, false);
  return Dta;
}

DosRegs DosMakeDir(LPCSTR name) {
  dos::RecordCall(0x39, false);
  return Folder(name, false, 127);
}
DosRegs DosChangeDir(LPCSTR name) {
  dos::RecordCall(0x3B, false);
  return Folder(name, true, 127);
}

DosRegs DosCreateFile(LPCSTR name, WORD) {
  dos::RecordCall(0x3C, false);
  DosRegs r = Open(name, 2, 0, 2, true, 127);
  r.CX = 0;
  return r;
}

DosRegs DosCreateNewFile(LPCSTR name, WORD) {
  dos::RecordCall(0x5B, false);
  DosRegs r = Open(name, 2, 0, 0, true, 127);
  r.CX = 0;
  return r;
}

DosRegs DosOpenFile(LPCSTR name, BYTE mode) {
  dos::RecordCall(0x3D, false);
  DosRegs r = Open(name, mode & 3, mode & 0x70, 1, false, 127);
  r.CX = 0;
  return r;
}

DosRegs DosCloseFile(WORD handle) {
  dos::RecordCall(0x3E, false);
  intptr_t* slot = Slot(handle);
  if (slot == nullptr) return Fail(DOSERR_INVALID_HANDLE);
  uint32_t e = w32host::CloseFile(*slot);
  *slot = -1;
  return e == 0 ? Ok() : Fail(DosError(e));
}

DosRegs DosReadFile(WORD handle, void* buffer, WORD count) {
  dos::RecordCall(0x3F, false);
  intptr_t* slot = Slot(handle);
  if (slot == nullptr) return Fail(DOSERR_INVALID_HANDLE);
  uint32_t done = 0;
  uint32_t e = w32host::ReadFile(*slot, buffer, count, &done);
  return e == 0 ? Ok(WORD(done)) : Fail(e == 5 ? DOSERR_ACCESS_DENIED : DOSERR_READ_FAULT);
}

// A full disk ends the write short without an error, as DOS does; 0 bytes cut the file.
DosRegs DosWriteFile(WORD handle, const void* buffer, WORD count) {
  dos::RecordCall(0x40, false);
  intptr_t* slot = Slot(handle);
  if (slot == nullptr) return Fail(DOSERR_INVALID_HANDLE);
  if (count == 0) {
    uint32_t e = w32host::TruncateFile(*slot);
    return e == 0 ? Ok() : Fail(DosError(e));
  }
  uint32_t done = 0;
  uint32_t e = w32host::WriteFile(*slot, buffer, count, &done);
  if (DiskFull(e)) return Ok(WORD(done));
  return e == 0 ? Ok(WORD(done)) : Fail(e == 5 ? DOSERR_ACCESS_DENIED : DOSERR_WRITE_FAULT);
}

DosRegs DosSeek(WORD handle, BYTE whence, DWORD offset) {
  dos::RecordCall(0x42, false);
  intptr_t* slot = Slot(handle);
  if (slot == nullptr) return Fail(DOSERR_INVALID_HANDLE);
  if (whence > 2) return Fail(DOSERR_INVALID_FUNCTION);
  int64_t distance = whence == 0 ? int64_t(offset) : int64_t(int32_t(offset));
  int64_t position = 0;
  uint32_t e = w32host::Seek(*slot, distance, whence, &position);
  if (e != 0) return Fail(e == 131 ? DOSERR_SEEK : DosError(e));
  return DosRegs{false, WORD(position & 0xFFFF), 0, 0, WORD((position >> 16) & 0xFFFF)};
}

DosRegs DosGetAttributes(LPCSTR name) {
  dos::RecordCall(0x4300, false);
  return GetAttributes(name, 127);
}

DosRegs DosFindFirst(LPCSTR name, WORD attributes) {
  dos::RecordCall(0x4E, false);
  if (!NameFits(name, 127)) return Fail(DOSERR_PATH_NOT_FOUND);
  w32host::FindEntry entry;
  uint32_t e = w32host::FindFirst(win32::HostPathOf(name), attributes & 0x16, 0, &entry);
  if (e != 0) return Fail(e == 2 || e == 18 ? DOSERR_NO_MORE_FILES : DosError(e));
  if (Dta != nullptr) {
    BYTE* area = static_cast<BYTE*>(Dta);
    std::memset(area, 0, DosFindRecordSize);
    area[21] = BYTE(entry.Attributes & 0x3F);
    std::string shortName = win32::WideToUtf8(entry.ShortName.empty() ? entry.Name : entry.ShortName);
    shortName.resize(Utf8Fit(shortName, 12));
    PutU32(area + 26, uint32_t(entry.Size > 0xFFFFFFFFu ? 0xFFFFFFFFu : entry.Size));
    std::memcpy(area + 30, shortName.c_str(), shortName.size() + 1);
  }
  return Ok();
}

DosRegs DosGetFileTime(WORD handle) {
  dos::RecordCall(0x5700, false);
  intptr_t* slot = Slot(handle);
  if (slot == nullptr) return Fail(DOSERR_INVALID_HANDLE);
  uint16_t date = 0, time = 0;
  uint32_t e = w32host::GetFileTimeDos(*slot, &date, &time);
  if (e != 0) return Fail(DosError(e));
  return DosRegs{false, 0, 0, time, date};
}

DosRegs DosSetFileTime(WORD handle, WORD time, WORD date) {
  dos::RecordCall(0x5701, false);
  intptr_t* slot = Slot(handle);
  if (slot == nullptr) return Fail(DOSERR_INVALID_HANDLE);
  NormaliseDosTime(date, time);
  uint32_t e = w32host::SetFileTimeDos(*slot, date, time);
  return e == 0 ? Ok() : Fail(DosError(e));
}

// ---- Long-name functions ------------------------------------------------------------------------------

DosRegs LfnOpenCreate(bool carryIn, LPCSTR name, WORD mode, WORD, WORD action) {
  dos::RecordCall(0x716C, carryIn);
  if (!dos::LongNamesEnabled()) return NoLongNames(carryIn);
  if ((action & 0x03) == 0 && (action & 0x10) == 0) return Fail(DOSERR_INVALID_FUNCTION);
  return Open(name, mode & 7, mode & 0x70, action & 0x03, (action & 0x10) != 0, dos::MaxDosName);
}

DosRegs LfnGetAttributes(bool carryIn, LPCSTR name) {
  dos::RecordCall(0x7143, carryIn);
  if (!dos::LongNamesEnabled()) return NoLongNames(carryIn);
  return GetAttributes(name, dos::MaxDosName);
}

// Search handles: the record is filled at once, so a handle only has to be closed.
DosRegs LfnFindFirst(bool carryIn, LPCSTR name, WORD attributes, WORD timeFormat, void* findData) {
  dos::RecordCall(0x714E, carryIn);
  if (!dos::LongNamesEnabled()) return NoLongNames(carryIn);
  if (!NameFits(name, dos::MaxDosName)) return Fail(DOSERR_PATH_NOT_FOUND);
  w32host::FindEntry entry;
  uint32_t e = w32host::FindFirst(win32::HostPathOf(name), attributes & 0xFF, (attributes >> 8) & 0xFF, &entry);
  if (e != 0) return Fail(e == 18 ? DOSERR_NO_MORE_FILES : DosError(e));
  if (findData != nullptr) {
    BYTE* record = static_cast<BYTE*>(findData);
    std::memset(record, 0, LfnFindRecordSize);
    PutU32(record, entry.Attributes & 0x3F);
    uint64_t times[3] = {entry.Created, entry.Accessed, entry.Written};
    for (int i = 0; i < 3; i++) {
      if (timeFormat == 1) continue;  // DOS times: not used by any caller; left zero
      PutU32(record + 4 + 8 * i, uint32_t(times[i]));
      PutU32(record + 8 + 8 * i, uint32_t(times[i] >> 32));
    }
    PutU32(record + 28, uint32_t(entry.Size >> 32));
    PutU32(record + 32, uint32_t(entry.Size));
    std::string longName = win32::WideToUtf8(entry.Name);
    std::string shortName = win32::WideToUtf8(entry.ShortName);
    longName.resize(Utf8Fit(longName, 259));
    shortName.resize(Utf8Fit(shortName, 13));
    std::memcpy(record + 44, longName.c_str(), longName.size() + 1);
    std::memcpy(record + 304, shortName.c_str(), shortName.size() + 1);
  }
  return Ok(1);
}

DosRegs LfnFindClose(bool carryIn, WORD) {
  dos::RecordCall(0x71A1, carryIn);
  if (!dos::LongNamesEnabled()) return NoLongNames(carryIn);
  return Ok();
}

DosRegs LfnMakeDir(bool carryIn, LPCSTR name) {
  dos::RecordCall(0x7139, carryIn);
  if (!dos::LongNamesEnabled()) return NoLongNames(carryIn);
  return Folder(name, false, dos::MaxDosName);
}

DosRegs LfnChangeDir(bool carryIn, LPCSTR name) {
  dos::RecordCall(0x713B, carryIn);
  if (!dos::LongNamesEnabled()) return NoLongNames(carryIn);
  return Folder(name, true, dos::MaxDosName);
}

DosRegs LfnFullPath(bool carryIn, BYTE form, LPCSTR src, LPSTR dest) {
  dos::RecordCall(0x7160, carryIn);
  if (!dos::LongNamesEnabled()) return NoLongNames(carryIn);
  if (!NameFits(src, dos::MaxDosName) || *src == '\0') return Fail(DOSERR_PATH_NOT_FOUND);
  if (form > 2) return Fail(DOSERR_INVALID_FUNCTION);
  std::wstring result;
  uint32_t e = w32host::PathName(win32::HostPathOf(src), form, &result);
  if (e != 0) return Fail(DosError(e));
  std::string oem = win32::WideToUtf8(result);
  if (oem.size() >= size_t(LfnPathSize)) return Fail(DOSERR_PATH_NOT_FOUND);
  std::memcpy(dest, oem.c_str(), oem.size() + 1);
  return Ok();
}

DosRegs LfnVolumeInfo(bool carryIn, LPCSTR root, LPSTR fsName, WORD fsNameSize) {
  dos::RecordCall(0x71A0, carryIn);
  if (!dos::LongNamesEnabled()) return NoLongNames(carryIn);
  if (root == nullptr) return Fail(DOSERR_INVALID_DRIVE);
  std::wstring fileSystem;
  uint32_t flags = 0, longest = 0;
  uint32_t e = w32host::VolumeInformation(win32::HostPathOf(root), &fileSystem, &flags, &longest);
  if (e != 0) return Fail(DOSERR_INVALID_DRIVE);
  if (fsName != nullptr && fsNameSize > 0) {
    std::string name = win32::WideToUtf8(fileSystem);
    name.resize(Utf8Fit(name, fsNameSize - 1u));
    std::memcpy(fsName, name.c_str(), name.size() + 1);
  }
  // FILE_CASE_PRESERVED_NAMES (2) and FILE_CASE_SENSITIVE_SEARCH (1) are DOS's bits too;
  // long names are there when a name may be longer than 8.3.
  WORD bx = WORD((flags & 0x3) | (longest > 12 ? 0x4000 : 0));
  return DosRegs{false, 0, bx, WORD(longest > 0xFFFF ? 0xFFFF : longest), 260};
}

LONG _hwrite(HFILE file, const void* buffer, LONG count) {
  dos::RecordCall(0x40, false);
  intptr_t* slot = file >= 0 ? Slot(WORD(file)) : nullptr;
  if (slot == nullptr || count < 0) return HFILE_ERROR;
  uint32_t done = 0;
  const uint32_t e = w32host::WriteFile(*slot, buffer, uint32_t(count), &done);
  if (e == 0 || DiskFull(e)) return LONG(done);
  return HFILE_ERROR;
}

bool HostSetFileUtcTime(WORD handle, DWORD seconds) {
  intptr_t* slot = Slot(handle);
  return slot != nullptr && w32host::SetFileTimeUtc(*slot, seconds) == 0;
}

bool HostReplaceFile(LPCSTR temporary, LPCSTR name) {
  return w32host::TakeName(win32::HostPathOf(temporary), win32::HostPathOf(name)) == 0;
}

bool HostRemoveFile(LPCSTR name) { return w32host::RemoveFile(win32::HostPathOf(name)) == 0; }

// A GUI program on Windows is not ended by signals of this kind.
void HostRemoveAtSignal(LPCSTR) {}

// No staged files here: the caller writes every file itself (from memory).
HostStaging* HostOpenStaging(LPCSTR, unsigned, unsigned) { return nullptr; }
bool HostStageFile(HostStaging*, unsigned, unsigned, const void*, size_t, int, bool, DWORD, WORD, WORD) { return false; }
int HostCommitStaged(HostStaging*, unsigned, LPCSTR) { return HostStagedRefused; }
bool HostCutCommitted(HostStaging*, LPCSTR, uint64_t) { return false; }
void HostDropStaged(HostStaging*, unsigned) {}
bool HostStopStaging(HostStaging*) { return false; }
void HostCloseStaging(HostStaging*) {}

}  // namespace win16
