// The Win32 side of the DOS services: files, searches, folders, path names and volume
// information through the wide file API. Errors are the system's codes; the DOS side maps them.
//
// Nothing is written through what is already at a name. Every create opens a reparse point
// itself instead of following it (FILE_FLAG_OPEN_REPARSE_POINT): the exclusive create
// (CREATE_NEW) takes a link at the name, dangling or not, as a taken name, and a create that
// empties an existing file refuses a link or a folder there. Owns the list of the files made,
// which the program search of HostKernel.cpp asks.

#include "win32/Host.h"

#include <windows.h>

#include <set>
#include <string>
#include <vector>


namespace w32host {
namespace {

// Wraps the wide file calls so that failures come back as error codes, with 0 for success;
// CurrentFolder alone returns its text directly. OpenFile gives out the system handle as an
// integer, H turns it back for the calls that read, write, seek, cut or date the file, and the
// caller ends its use with CloseFile. The only shared state is the process's current folder, which
// ChangeFolder sets and relative paths depend on.
HANDLE H(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
uint64_t Join(const FILETIME& t) { return (uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime; }

// The files this program made, as full paths folded to upper case (Windows names are compared
// without case); only those of the expected base names once ExpectMadeFileName was called.
struct MadeFileList {
  std::set<std::wstring> Files;
  bool Filtered = false;
  std::set<std::wstring> Expected;
};
MadeFileList& MadeFiles() {
  static MadeFileList list;
  return list;
}

std::wstring Folded(std::wstring text) {
  if (!text.empty()) CharUpperBuffW(text.data(), DWORD(text.size()));
  return text;
}

// The list's form of a path: full, folded; the path itself when it has no full path.
std::wstring MadeFileKey(const std::wstring& path) {
  const std::wstring full = FullPath(path);
  return Folded(full.empty() ? path : full);
}

std::wstring BaseOf(const std::wstring& path) {
  size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

}  // namespace

OpenResult OpenFile(const std::wstring& path, int access, int share, int existing, bool createMissing) {
  DWORD desired = access == 0 ? GENERIC_READ : access == 1 ? GENERIC_WRITE : GENERIC_READ | GENERIC_WRITE;
  // DOS sharing modes: 1 deny both, 2 deny write, 3 deny read; compatibility (0) and deny
  // none (4) share everything.
  DWORD shareMode = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  switch ((share >> 4) & 7) {
    case 1: shareMode = 0; break;
    case 2: shareMode = FILE_SHARE_READ; break;
    case 3: shareMode = FILE_SHARE_WRITE; break;
  }
  DWORD disposition;
  if (existing == 0) {
    if (!createMissing) return OpenResult{-1, ERROR_INVALID_FUNCTION, 0};
    disposition = CREATE_NEW;
  } else if (existing == 1) {
    disposition = createMissing ? OPEN_ALWAYS : OPEN_EXISTING;
  } else {
    // Emptied in place only as a plain file: a link (any reparse point) or a folder at the
    // name is refused, never followed.
    DWORD a = GetFileAttributesW(path.c_str());
    if (a != INVALID_FILE_ATTRIBUTES && (a & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
      return OpenResult{-1, ERROR_ACCESS_DENIED, 0};
    }
    disposition = createMissing ? CREATE_ALWAYS : TRUNCATE_EXISTING;
    desired |= GENERIC_WRITE;
  }
  const DWORD flags = FILE_ATTRIBUTE_NORMAL | (existing == 1 ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  HANDLE h = CreateFileW(path.c_str(), desired, shareMode, nullptr, disposition, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) return OpenResult{-1, GetLastError(), 0};
  bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
  int action = 1;
  if (disposition == CREATE_NEW) action = 2;
  else if (disposition == OPEN_ALWAYS) action = existed ? 1 : 2;
  else if (disposition == CREATE_ALWAYS) action = existed ? 3 : 2;
  else if (disposition == TRUNCATE_EXISTING) action = 3;
  if (action != 1) NoteMadeFile(path);
  return OpenResult{reinterpret_cast<intptr_t>(h), 0, action};
}

void NoteMadeFile(const std::wstring& path) {
  MadeFileList& list = MadeFiles();
  const std::wstring full = MadeFileKey(path);
  if (list.Filtered && list.Expected.count(BaseOf(full)) == 0) return;
  list.Files.insert(full);
}

void ExpectMadeFileName(const std::wstring& baseName) {
  MadeFileList& list = MadeFiles();
  list.Filtered = true;
  list.Expected.insert(Folded(baseName));
}

bool IsMadeFile(const std::wstring& path) {
  return MadeFiles().Files.count(MadeFileKey(path)) != 0;
}

uint32_t ReadFile(intptr_t handle, void* buffer, uint32_t count, uint32_t* done) {
  DWORD n = 0;
  // At the end of a file the call succeeds with n at 0, so callers recognise the end by the count
  // and not by an error.
  BOOL ok = ::ReadFile(H(handle), buffer, count, &n, nullptr);
  *done = n;
  return ok ? 0 : GetLastError();
}

uint32_t TakeName(const std::wstring& from, const std::wstring& to) {
  if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    NoteMadeFile(to);
    return 0;
  }
  const uint32_t error = GetLastError();
  DeleteFileW(from.c_str());
  return error;
}

uint32_t RemoveFile(const std::wstring& path) { return DeleteFileW(path.c_str()) ? 0 : GetLastError(); }

uint32_t WriteFile(intptr_t handle, const void* buffer, uint32_t count, uint32_t* done) {
  DWORD n = 0;
  BOOL ok = ::WriteFile(H(handle), buffer, count, &n, nullptr);
  *done = n;
  return ok ? 0 : GetLastError();
}

// The file is cut or extended at the current position, so Seek has to come first.
uint32_t TruncateFile(intptr_t handle) { return SetEndOfFile(H(handle)) ? 0 : GetLastError(); }

uint32_t Seek(intptr_t handle, int64_t offset, int whence, int64_t* position) {
  LARGE_INTEGER distance, result;
  distance.QuadPart = offset;
  // Any whence other than 0 or 1 counts from the end. The position is stored only when the move
  // succeeds.
  DWORD method = whence == 0 ? FILE_BEGIN : whence == 1 ? FILE_CURRENT : FILE_END;
  if (!SetFilePointerEx(H(handle), distance, &result, method)) return GetLastError();
  *position = result.QuadPart;
  return 0;
}

uint32_t CloseFile(intptr_t handle) { return CloseHandle(H(handle)) ? 0 : GetLastError(); }

intptr_t OpenForReadsAt(const std::wstring& path) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  return h == INVALID_HANDLE_VALUE ? -1 : reinterpret_cast<intptr_t>(h);
}

// On a handle opened for synchronous reads, the OVERLAPPED record's offset is where the read
// begins; the call returns when it is done.
uint32_t ReadAt(intptr_t handle, uint64_t offset, void* buffer, uint32_t count, uint32_t* done) {
  OVERLAPPED at{};
  at.Offset = DWORD(offset);
  at.OffsetHigh = DWORD(offset >> 32);
  DWORD n = 0;
  const BOOL ok = ::ReadFile(H(handle), buffer, count, &n, &at);
  *done = n;
  if (ok) return 0;
  const DWORD error = GetLastError();
  return error == ERROR_HANDLE_EOF ? 0 : error;
}

uint32_t GetFileTimeDos(intptr_t handle, uint16_t* date, uint16_t* time) {
  FILETIME written, local;
  if (!GetFileTime(H(handle), nullptr, nullptr, &written)) return GetLastError();
  // The conversions fill local variables first, so the caller's date and time stay unchanged on
  // failure.
  WORD d = 0, t = 0;
  if (!FileTimeToLocalFileTime(&written, &local) || !FileTimeToDosDateTime(&local, &d, &t)) {
    return GetLastError();
  }
  *date = d;
  *time = t;
  return 0;
}

// The DOS time is local time: converted through the time zone rules in force at that date.
uint32_t SetFileTimeDos(intptr_t handle, uint16_t date, uint16_t time) {
  FILETIME local, utc;
  if (!DosDateTimeToFileTime(date, time, &local)) return GetLastError();
  SYSTEMTIME localFields, utcFields;
  // The time zone conversion takes separate fields, hence the detour through SYSTEMTIME. If all
  // three steps succeed utc is ready and the branch has nothing left to do; if one fails, the
  // simpler conversion is tried.
  if (FileTimeToSystemTime(&local, &localFields) &&
      TzSpecificLocalTimeToSystemTime(nullptr, &localFields, &utcFields) &&
      SystemTimeToFileTime(&utcFields, &utc)) {
  } else if (!LocalFileTimeToFileTime(&local, &utc)) {
    return GetLastError();
  }
  // The null pointers leave the creation and last-access times as they are.
  return ::SetFileTime(H(handle), nullptr, nullptr, &utc) ? 0 : GetLastError();
}

// A FILETIME counts 100 ns from 1601-01-01 UTC, 11644473600 s before 1970.
uint32_t SetFileTimeUtc(intptr_t handle, uint32_t seconds) {
  const uint64_t ticks = (uint64_t(seconds) + 11644473600ull) * 10000000ull;
  FILETIME utc{DWORD(ticks & 0xFFFFFFFF), DWORD(ticks >> 32)};
  return ::SetFileTime(H(handle), nullptr, nullptr, &utc) ? 0 : GetLastError();
}

uint32_t FindFirst(const std::wstring& pattern, uint32_t allowed, uint32_t required, FindEntry* entry) {
  WIN32_FIND_DATAW data;
  HANDLE search = FindFirstFileW(pattern.c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) return GetLastError();
  // Only these three bits can exclude an entry for not being allowed; a read-only or archive bit
  // never does.
  constexpr DWORD Selective = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DIRECTORY;
  do {
    DWORD a = data.dwFileAttributes;
    // With allowed 0x02, a hidden folder (0x12) leaves 0x10 and is passed over. A search that
    // requires folders must therefore allow them too. The continue jumps to the loop condition,
    // which fetches the next entry.
    if ((a & Selective & ~allowed) != 0 || (a & required) != required) continue;
    entry->Attributes = a;
    entry->Created = Join(data.ftCreationTime);
    entry->Accessed = Join(data.ftLastAccessTime);
    entry->Written = Join(data.ftLastWriteTime);
    entry->Size = (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    entry->Name = data.cFileName;
    entry->ShortName = data.cAlternateFileName;
    FindClose(search);
    return 0;
  } while (FindNextFileW(search, &data));
  FindClose(search);
  // Entries that matched the pattern but failed the attribute test end here as well, as if no file
  // existed.
  return ERROR_FILE_NOT_FOUND;
}

uint32_t Attributes(const std::wstring& path, uint32_t* attributes) {
  DWORD a = GetFileAttributesW(path.c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return GetLastError();
  *attributes = a;
  return 0;
}

uint32_t MakeFolder(const std::wstring& path) {
  return CreateDirectoryW(path.c_str(), nullptr) ? 0 : GetLastError();
}

uint32_t ChangeFolder(const std::wstring& path) {
  return SetCurrentDirectoryW(path.c_str()) ? 0 : GetLastError();
}

std::wstring CurrentFolder() {
  // With no buffer the call returns the size including the terminating zero; the second call
  // returns the length without it, hence the resize.
  DWORD n = GetCurrentDirectoryW(0, nullptr);
  std::wstring folder(n, L'\0');
  n = GetCurrentDirectoryW(n, folder.data());
  folder.resize(n);
  return folder;
}

uint32_t PathName(const std::wstring& path, int form, std::wstring* result) {
  // Full paths are built from the text and the current folder, so form 0 works for a file that
  // does not exist. The short and long forms look the names up on disk and can fail for a missing
  // one.
  DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (n == 0) return GetLastError();
  std::wstring full(n, L'\0');
  n = GetFullPathNameW(path.c_str(), n, full.data(), nullptr);
  full.resize(n);
  if (form == 0) {
    *result = full;
    return 0;
  }
  // Both functions have the same signature, so one pair of calls, first for the size and then for
  // the text, serves either form.
  auto convert = form == 1 ? GetShortPathNameW : GetLongPathNameW;
  n = convert(full.c_str(), nullptr, 0);
  if (n == 0) return GetLastError();
  std::wstring out(n, L'\0');
  n = convert(full.c_str(), out.data(), n);
  if (n == 0) return GetLastError();
  out.resize(n);
  *result = out;
  return 0;
}

std::wstring FullPath(const std::wstring& path) {
  std::wstring full;
  return PathName(path, 0, &full) == 0 ? full : std::wstring();
}

uint32_t VolumeInformation(const std::wstring& root, std::wstring* fileSystem, uint32_t* flags,
                           uint32_t* longestName) {
  wchar_t name[MAX_PATH + 1] = L"";
  DWORD longest = 0, systemFlags = 0;
  // The label and serial number are not asked for. The outputs are written only after success.
  if (!GetVolumeInformationW(root.c_str(), nullptr, 0, nullptr, &longest, &systemFlags, name,
                             MAX_PATH + 1)) {
    return GetLastError();
  }
  *fileSystem = name;
  *flags = systemFlags;
  *longestName = longest;
  return 0;
}

}  // namespace w32host
