// The Win32 side of the DOS services: files, searches, folders, path names and volume
// information through the wide file API. Errors are the system's codes; the DOS side maps them.
//
// Files are never written through what is already at their name. A new name is made with one
// exclusive create that opens a reparse point itself instead of following it (CREATE_NEW,
// FILE_FLAG_OPEN_REPARSE_POINT), so a link at the name, dangling or not, counts as a taken
// name. A create that would empty an existing file writes a file of its own instead, made the
// same way under a temporary name in the same folder; it takes the name at its close
// (MoveFileExW, MOVEFILE_REPLACE_EXISTING), so a link there is replaced, never followed, and a
// hard link's other names keep their content. A file the close never reaches (abandoned, or
// left open when the program ends) is removed and the existing one stays as it was. An
// existing read-only file is not replaced. Owns the table of replacements and the list of the
// files made (for the program search of HostKernel.cpp).

#include "win32/Host.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>


namespace w32host {
namespace {

HANDLE H(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

uint64_t Join(const FILETIME& t) { return (uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime; }

// The temporary files that replace an existing file at their close: handle -> (temporary
// name, the name it takes). Never destroyed: the program's end still removes them.
struct Replacement {
  std::wstring Temporary, Final;
};
std::map<intptr_t, Replacement>& Replacements() {
  static auto* table = new std::map<intptr_t, Replacement>;
  return *table;
}

// The files this program made, as full paths folded to upper case (Windows names are compared
// without case); only those of the expected base names once ExpectMadeFileName was called.
struct MadeFileList {
  std::set<std::wstring> Files;
  bool Filtered = false;
  std::vector<std::wstring> Expected;
};
MadeFileList& MadeFiles() {
  static MadeFileList list;
  return list;
}

std::wstring Folded(std::wstring text) {
  if (!text.empty()) CharUpperBuffW(text.data(), DWORD(text.size()));
  return text;
}

std::wstring FullPath(const std::wstring& path) {
  DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (n == 0) return path;
  std::wstring full(n, L'\0');
  n = GetFullPathNameW(path.c_str(), n, full.data(), nullptr);
  full.resize(n);
  return full;
}

std::wstring BaseOf(const std::wstring& path) {
  size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// A fresh temporary name in path's folder, unpredictable; the exclusive create makes it safe
// whatever another program makes meanwhile.
std::wstring TemporaryName(const std::wstring& path) {
  static std::mt19937_64 random{std::random_device{}() ^ (uint64_t(GetCurrentProcessId()) << 32) ^ GetTickCount()};
  static const wchar_t Digits[] = L"0123456789abcdef";
  size_t slash = path.find_last_of(L"\\/");
  std::wstring name = (slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1)) + L".w16-";
  uint64_t bits = random();
  for (int i = 0; i < 16; ++i, bits >>= 4) name += Digits[bits & 15];
  return name + L".tmp";
}

void RemoveReplacements();

HANDLE CreateExclusive(const std::wstring& path, DWORD desired, DWORD shareMode) {
  static const bool registered = [] {
    std::atexit(RemoveReplacements);
    return true;
  }();
  (void)registered;
  return CreateFileW(path.c_str(), desired, shareMode, nullptr, CREATE_NEW,
                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// A create at a taken name: a folder or a read-only file is refused (access denied); anything
// else, a file, a link or another reparse point, gets a temporary file that replaces it at
// the close.
OpenResult CreateReplacement(const std::wstring& path, DWORD desired, DWORD shareMode) {
  DWORD a = GetFileAttributesW(path.c_str());
  if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT) == 0 &&
      (a & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) {
    return OpenResult{-1, ERROR_ACCESS_DENIED, 0};
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::wstring temporary = TemporaryName(path);
    HANDLE h = CreateExclusive(temporary, desired, shareMode);
    if (h == INVALID_HANDLE_VALUE) {
      DWORD e = GetLastError();
      if (e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS) continue;
      return OpenResult{-1, e, 0};
    }
    intptr_t handle = reinterpret_cast<intptr_t>(h);
    Replacements()[handle] = Replacement{temporary, FullPath(path)};
    return OpenResult{handle, 0, 3};
  }
  return OpenResult{-1, ERROR_ACCESS_DENIED, 0};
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
  if (existing == 0 && !createMissing) return OpenResult{-1, ERROR_INVALID_FUNCTION, 0};
  if (existing == 0 || existing == 2) {
    if (existing == 2) desired |= GENERIC_WRITE;
    if (createMissing) {
      HANDLE h = CreateExclusive(path, desired, shareMode);
      if (h != INVALID_HANDLE_VALUE) {
        NoteMadeFile(path);
        return OpenResult{reinterpret_cast<intptr_t>(h), 0, 2};
      }
      DWORD e = GetLastError();
      if (existing == 0 || (e != ERROR_FILE_EXISTS && e != ERROR_ALREADY_EXISTS)) return OpenResult{-1, e, 0};
    } else if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
      return OpenResult{-1, GetLastError(), 0};
    }
    return CreateReplacement(path, desired, shareMode);
  }
  DWORD disposition = createMissing ? OPEN_ALWAYS : OPEN_EXISTING;
  HANDLE h = CreateFileW(path.c_str(), desired, shareMode, nullptr, disposition,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return OpenResult{-1, GetLastError(), 0};
  bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
  int action = disposition == OPEN_ALWAYS && !existed ? 2 : 1;
  if (action == 2) NoteMadeFile(path);
  return OpenResult{reinterpret_cast<intptr_t>(h), 0, action};
}

uint32_t ReadFile(intptr_t handle, void* buffer, uint32_t count, uint32_t* done) {
  DWORD n = 0;
  BOOL ok = ::ReadFile(H(handle), buffer, count, &n, nullptr);
  *done = n;
  return ok ? 0 : GetLastError();
}

uint32_t WriteFile(intptr_t handle, const void* buffer, uint32_t count, uint32_t* done) {
  DWORD n = 0;
  BOOL ok = ::WriteFile(H(handle), buffer, count, &n, nullptr);
  *done = n;
  return ok ? 0 : GetLastError();
}

uint32_t TruncateFile(intptr_t handle) { return SetEndOfFile(H(handle)) ? 0 : GetLastError(); }

uint32_t Seek(intptr_t handle, int64_t offset, int whence, int64_t* position) {
  LARGE_INTEGER distance, result;
  distance.QuadPart = offset;
  DWORD method = whence == 0 ? FILE_BEGIN : whence == 1 ? FILE_CURRENT : FILE_END;
  if (!SetFilePointerEx(H(handle), distance, &result, method)) return GetLastError();
  *position = result.QuadPart;
  return 0;
}

uint32_t CloseFile(intptr_t handle) {
  uint32_t error = CloseHandle(H(handle)) ? 0 : GetLastError();
  auto it = Replacements().find(handle);
  if (it == Replacements().end()) return error;
  Replacement replacement = std::move(it->second);
  Replacements().erase(it);
  if (error != 0) {
    DeleteFileW(replacement.Temporary.c_str());
    return error;
  }
  // A name that cannot be taken (a file in use without delete sharing, a folder that forbids
  // it) keeps the old file; the new one is removed.
  if (!MoveFileExW(replacement.Temporary.c_str(), replacement.Final.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    DeleteFileW(replacement.Temporary.c_str());
    return ERROR_ACCESS_DENIED;
  }
  NoteMadeFile(replacement.Final);
  return 0;
}

uint32_t AbandonFile(intptr_t handle) {
  uint32_t error = CloseHandle(H(handle)) ? 0 : GetLastError();
  auto it = Replacements().find(handle);
  if (it == Replacements().end()) return error;
  DeleteFileW(it->second.Temporary.c_str());
  Replacements().erase(it);
  return error;
}

namespace {
// The program is ending with replacements still open: none of them is complete.
void RemoveReplacements() {
  for (auto& [handle, replacement] : Replacements()) {
    CloseHandle(H(handle));
    DeleteFileW(replacement.Temporary.c_str());
  }
  Replacements().clear();
}
}  // namespace

void NoteMadeFile(const std::wstring& path) {
  MadeFileList& list = MadeFiles();
  const std::wstring full = Folded(FullPath(path));
  if (list.Filtered && std::find(list.Expected.begin(), list.Expected.end(), BaseOf(full)) == list.Expected.end()) return;
  list.Files.insert(full);
}

void ExpectMadeFileName(const std::wstring& baseName) {
  MadeFileList& list = MadeFiles();
  list.Filtered = true;
  const std::wstring folded = Folded(baseName);
  if (std::find(list.Expected.begin(), list.Expected.end(), folded) == list.Expected.end()) list.Expected.push_back(folded);
}

bool IsMadeFile(const std::wstring& path) {
  const MadeFileList& list = MadeFiles();
  return list.Files.count(Folded(FullPath(path))) != 0;
}

uint32_t GetFileTimeDos(intptr_t handle, uint16_t* date, uint16_t* time) {
  FILETIME written, local;
  if (!GetFileTime(H(handle), nullptr, nullptr, &written)) return GetLastError();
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
  if (FileTimeToSystemTime(&local, &localFields) &&
      TzSpecificLocalTimeToSystemTime(nullptr, &localFields, &utcFields) &&
      SystemTimeToFileTime(&utcFields, &utc)) {
  } else if (!LocalFileTimeToFileTime(&local, &utc)) {
    return GetLastError();
  }
  return ::SetFileTime(H(handle), nullptr, nullptr, &utc) ? 0 : GetLastError();
}

uint32_t FindFirst(const std::wstring& pattern, uint32_t allowed, uint32_t required, FindEntry* entry) {
  WIN32_FIND_DATAW data;
  HANDLE search = FindFirstFileW(pattern.c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) return GetLastError();
  constexpr DWORD Selective = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DIRECTORY;
  do {
    DWORD a = data.dwFileAttributes;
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
  DWORD n = GetCurrentDirectoryW(0, nullptr);
  std::wstring folder(n, L'\0');
  n = GetCurrentDirectoryW(n, folder.data());
  folder.resize(n);
  return folder;
}

uint32_t PathName(const std::wstring& path, int form, std::wstring* result) {
  DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (n == 0) return GetLastError();
  std::wstring full(n, L'\0');
  n = GetFullPathNameW(path.c_str(), n, full.data(), nullptr);
  full.resize(n);
  if (form == 0) {
    *result = full;
    return 0;
  }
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

uint32_t VolumeInformation(const std::wstring& root, std::wstring* fileSystem, uint32_t* flags,
                           uint32_t* longestName) {
  wchar_t name[MAX_PATH + 1] = L"";
  DWORD longest = 0, systemFlags = 0;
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
