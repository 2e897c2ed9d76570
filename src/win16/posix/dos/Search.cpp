// DOS file searches: the disk transfer area (1Ah/2Fh), find first with short names (4Eh) and
// with long names (714Eh), and closing a long-name search (71A1h). A name's last component may
// hold the wildcards '*' and '?' (matched without regard to case, "*.*" matching every name).
// Entries are reported as the folder holds them: a link is found as a file of its own, also when
// it points nowhere, and is never followed to what it names.
// Owns the transfer area pointer and the table of open long-name searches.
#include <cctype>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "posix/dos/DosHost.h"
#include "win16/dos.h"
#include "win16/keyboard.h"

namespace win16 {
namespace {

// The transfer area DOS gives a program at start (PSP:0080h).
unsigned char DefaultDta[128];
void* CurrentDta = DefaultDta;

struct FoundEntry {
  std::string Name;  // UTF-8, as the host holds it
  struct stat Info;
  WORD Attributes;
};

struct OpenSearch {
  std::vector<FoundEntry> Rest;  // matches not yet reported (for a later find next)
};

std::map<WORD, OpenSearch>& Searches() {
  static std::map<WORD, OpenSearch> table;
  return table;
}
WORD NextSearchHandle = 0x0100;

DosRegs Failure(WORD code) { return DosRegs{true, code, 0, 0, 0}; }

WORD AttributesOf(const struct stat& info) {
  WORD attributes = S_ISDIR(info.st_mode) ? DOSATTR_DIRECTORY : DOSATTR_ARCHIVE;
  if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) attributes |= DOSATTR_READONLY;
  return attributes;
}

// DOS's rule: plain files are always found; a folder, hidden or system file only when the
// mask allows its attribute; the required bits must all be present.
bool AttributesMatch(WORD found, WORD allowed, WORD required) {
  WORD special = found & (DOSATTR_HIDDEN | DOSATTR_SYSTEM | DOSATTR_DIRECTORY);
  if ((special & ~allowed) != 0) return false;
  return (found & required) == required;
}

// DOS wildcards: '*' matches any run of characters, '?' any one character, letters match
// without regard to case; nothing else is special (no character classes, no escapes), so a
// pattern always matches its own text and an existing file is never missed.
bool WildcardMatch(const char* pattern, const char* name) {
  const char* star = nullptr;  // the last '*' seen, for backtracking
  const char* resume = nullptr;
  while (*name != '\0') {
    if (*pattern == '*') {
      star = pattern++;
      resume = name;
    } else if (*pattern == '?' ||
               (*pattern != '\0' && std::tolower(static_cast<unsigned char>(*pattern)) ==
                                        std::tolower(static_cast<unsigned char>(*name)))) {
      ++pattern;
      ++name;
    } else if (star != nullptr) {
      pattern = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == '\0';
}

// Every entry matching the resolved name, in directory order. False with a DOS error code when
// the folder is missing or nothing matches.
bool FindMatches(const std::string& host, WORD allowed, WORD required, std::vector<FoundEntry>& found, WORD& error) {
  size_t slash = host.find_last_of('/');
  std::string folder = slash == 0 ? std::string("/") : host.substr(0, slash);
  std::string pattern = host.substr(slash + 1);
  if (pattern.find_first_of("*?") == std::string::npos) {
    FoundEntry entry;
    if (pattern.empty() || lstat(host.c_str(), &entry.Info) != 0) {
      error = pattern.empty() ? DOSERR_FILE_NOT_FOUND : dos::DosErrorFromErrno(errno, host);
      return false;
    }
    entry.Name = pattern;
    entry.Attributes = AttributesOf(entry.Info);
    if (!AttributesMatch(entry.Attributes, allowed, required)) {
      error = DOSERR_FILE_NOT_FOUND;
      return false;
    }
    found.push_back(entry);
    return true;
  }
  if (pattern == "*.*") pattern = "*";
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) {
    WORD code = dos::DosErrorFromErrno(errno, folder);
    error = code == DOSERR_FILE_NOT_FOUND ? DOSERR_PATH_NOT_FOUND : code;
    return false;
  }
  while (const dirent* item = readdir(dir)) {
    if (std::strcmp(item->d_name, ".") == 0 || std::strcmp(item->d_name, "..") == 0) continue;
    if (!WildcardMatch(pattern.c_str(), item->d_name)) continue;
    FoundEntry entry;
    std::string full = (folder == "/" ? std::string() : folder) + "/" + item->d_name;
    if (lstat(full.c_str(), &entry.Info) != 0) continue;
    entry.Name = item->d_name;
    entry.Attributes = AttributesOf(entry.Info);
    if (AttributesMatch(entry.Attributes, allowed, required)) found.push_back(entry);
  }
  closedir(dir);
  if (found.empty()) {
    error = DOSERR_NO_MORE_FILES;
    return false;
  }
  return true;
}

void PutWord(unsigned char* at, WORD v) {
  at[0] = BYTE(v);
  at[1] = BYTE(v >> 8);
}
void PutDword(unsigned char* at, DWORD v) {
  PutWord(at, WORD(v));
  PutWord(at + 2, WORD(v >> 16));
}
void PutQword(unsigned char* at, uint64_t v) {
  PutDword(at, DWORD(v));
  PutDword(at + 4, DWORD(v >> 32));
}

// At most size - 1 bytes of name, never cut inside a character, and a NUL.
void PutName(unsigned char* at, size_t size, const std::string& utf8) {
  const size_t n = Utf8Fit(utf8, size - 1);
  std::memcpy(at, utf8.data(), n);
  at[n] = 0;
}

// The 43-byte record of 4Eh: 21 attribute, 22 time, 24 date, 26 size, 30 name (13 bytes).
void FillDta(unsigned char* dta, const FoundEntry& entry) {
  std::memset(dta, 0, DosFindRecordSize);
  dta[21] = BYTE(entry.Attributes);
  WORD date = 0;
  WORD time = 0;
  dos::HostToDosTime(entry.Info.st_mtim.tv_sec, date, time);
  PutWord(dta + 22, time);
  PutWord(dta + 24, date);
  PutDword(dta + 26, DWORD(entry.Info.st_size > 0xFFFFFFFF ? 0xFFFFFFFF : entry.Info.st_size));
  PutName(dta + 30, 13, entry.Name);
}

// The 318-byte record of 714Eh: 0 attributes, 4/12/20 creation, access and write time (64-bit
// file times, or DOS time and date in the low half with timeFormat 1), 28 size high, 32 size
// low, 44 long name (260 bytes), 304 short name (14 bytes; empty, the host has none).
void FillFindData(unsigned char* data, const FoundEntry& entry, WORD timeFormat) {
  std::memset(data, 0, LfnFindRecordSize);
  PutDword(data, entry.Attributes);
  const struct timespec* times[3] = {&entry.Info.st_mtim, &entry.Info.st_atim, &entry.Info.st_mtim};
  for (int i = 0; i < 3; ++i) {
    if (timeFormat == 1) {
      WORD date = 0;
      WORD time = 0;
      dos::HostToDosTime(times[i]->tv_sec, date, time);
      PutWord(data + 4 + 8 * i, time);
      PutWord(data + 6 + 8 * i, date);
    } else {
      PutQword(data + 4 + 8 * i, dos::HostToFileTime(*times[i]));
    }
  }
  uint64_t size = uint64_t(entry.Info.st_size);
  PutDword(data + 28, DWORD(size >> 32));
  PutDword(data + 32, DWORD(size));
  PutName(data + 44, 260, entry.Name);
}

}  // namespace

void DosSetDta(void* area) {
  dos::RecordCall(0x1A, false);
  CurrentDta = area != nullptr ? area : DefaultDta;
}
void* DosGetDta() {
  dos::RecordCall(0x2F, false);
  return CurrentDta;
}

DosRegs DosFindFirst(LPCSTR name, WORD attributes) {
  dos::RecordCall(0x4E, false);
  dos::ResolvedPath path;
  WORD error = 0;
  if (!dos::DosToHost(name, path, error)) return Failure(error);
  std::vector<FoundEntry> found;
  if (!FindMatches(path.Host, attributes & 0xFF, 0, found, error)) return Failure(error);
  FillDta(static_cast<unsigned char*>(CurrentDta), found.front());
  return DosRegs{false, 0, 0, 0, 0};
}

DosRegs LfnFindFirst(bool carryIn, LPCSTR name, WORD attributes, WORD timeFormat, void* findData) {
  dos::RecordCall(0x714E, carryIn);
  if (!dos::LongNamesEnabled()) return DosRegs{carryIn, DOS_LFN_UNSUPPORTED, 0, 0, 0};
  dos::ResolvedPath path;
  WORD error = 0;
  if (!dos::DosToHost(name, path, error)) return Failure(error);
  std::vector<FoundEntry> found;
  if (!FindMatches(path.Host, attributes & 0xFF, attributes >> 8, found, error)) return Failure(error);
  FillFindData(static_cast<unsigned char*>(findData), found.front(), timeFormat);
  if (Searches().size() >= 0x100) return Failure(DOSERR_TOO_MANY_OPEN_FILES);
  while (Searches().count(NextSearchHandle) != 0 || NextSearchHandle == 0) ++NextSearchHandle;
  WORD handle = NextSearchHandle++;
  found.erase(found.begin());
  Searches()[handle] = OpenSearch{std::move(found)};
  return DosRegs{false, handle, 0, 0, 0};
}

DosRegs LfnFindClose(bool carryIn, WORD searchHandle) {
  dos::RecordCall(0x71A1, carryIn);
  if (!dos::LongNamesEnabled()) return DosRegs{carryIn, DOS_LFN_UNSUPPORTED, 0, 0, 0};
  if (Searches().erase(searchHandle) == 0) return Failure(DOSERR_INVALID_HANDLE);
  return DosRegs{false, 0, 0, 0, 0};
}

}  // namespace win16
