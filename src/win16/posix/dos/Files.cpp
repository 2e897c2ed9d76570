// DOS file handles over host file descriptors: create (3Ch), create new (5Bh), open (3Dh), the
// extended open of the long-name functions (716Ch), close (3Eh), read (3Fh), write (40h), seek
// (42h) and the file's date and time (5700h/5701h). Owns the handle table (handles 0-2 are the standard
// streams, 3 and 4 are DOS's AUX and PRN and stay closed, files get 5 and up).
//
// A regular file opened for reading only is read through a read-ahead buffer of its own: a
// program that reads a file in records of a few bytes and skips small gaps between them (the
// way a ZIP archive is walked) then costs one host read per 64 KiB instead of several calls per
// record. Nothing can change what such a handle reads back, so the buffer is never stale for
// the program itself; a seek within it moves no host position.
//
// Writes go straight to the host; the program gathers them into large pieces itself
// (_hwrite takes a piece of any size). A name that does not exist yet is created exclusively
// and without following a link; a create that empties an existing name empties a regular file
// in place and refuses anything else (a folder, a link, a pipe). Replacing a file safely is
// the program's own rule: it makes a new file exclusively under a temporary name and gives it
// the name with HostReplaceFile, which replaces what is there in one step. Staged files
// (HostOpenStaging and the calls after it) are written on other threads into folders of the
// program's own and take their names with a rename that never replaces.
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <random>
#include <thread>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "posix/dos/DosHost.h"
#include "win16/dos.h"
#include "win16/host.h"
#include "win16/kernel.h"
#include "win16/testing.h"

namespace win16 {
namespace {

constexpr int HandleCount = 255;  // DOS's own limit of handles in one job file table
constexpr int FirstFileHandle = 5;
constexpr size_t ReadAheadSize = 64 * 1024;

// The read-ahead of a read-only handle: Data[0..Length) holds the file's bytes from Start on,
// the handle's position is Start + Next, and the descriptor's own position is Start + Length.
struct ReadAhead {
  std::unique_ptr<unsigned char[]> Data;  // allocated at the first read
  off_t Start = 0;
  size_t Length = 0;
  size_t Next = 0;
};

struct HandleEntry {
  int Fd = -1;
  std::string Host;  // the host path, for error codes
  std::unique_ptr<ReadAhead> Ahead;  // regular files opened for reading only
};

// The files made by this program: for each, a hash of its base name and the folder it was made
// in, the folders kept once each. A run can make tens of thousands of files, so a file costs
// 16 bytes here instead of a copy of its path. IsMadeFile compares resolved paths, and only
// for the made files whose base name has the hash of the name asked for; the list is sorted
// when it is asked, which happens once per command started.
struct MadeFileList {
  std::deque<std::pair<uint64_t, uint32_t>> Files;  // base-name hash, index into Folders
  std::vector<std::string> Folders;
  std::unordered_map<std::string, uint32_t> FolderIndex;
  bool Sorted = true;
  bool Filtered = false;               // only the base names in Expected are remembered
  std::vector<std::string> Expected;
};

MadeFileList& MadeFiles() {
  static MadeFileList list;
  return list;
}

uint64_t BaseNameHash(const std::string& hostPath) {
  return std::hash<std::string_view>{}(std::string_view(hostPath).substr(hostPath.find_last_of('/') + 1));
}

std::array<HandleEntry, HandleCount>& Handles() {
  static std::array<HandleEntry, HandleCount>& table = *[] {
    auto* t = new std::array<HandleEntry, HandleCount>{};
    for (int i = 0; i < 3; ++i) (*t)[size_t(i)].Fd = i;
    return t;
  }();
  return table;
}

DosRegs Failure(WORD code) { return DosRegs{true, code, 0, 0, 0}; }
DosRegs Success(WORD ax) { return DosRegs{false, ax, 0, 0, 0}; }

// The cap of testing::SetFileSizeLimit, 0 when there is none.
uint64_t FileSizeLimit = 0;

// How many of count bytes a write at fd's position may store under the cap.
size_t BytesUnderLimit(int fd, size_t count) {
  if (FileSizeLimit == 0) return count;
  off_t position = lseek(fd, 0, SEEK_CUR);
  if (position < 0) return count;
  if (uint64_t(position) >= FileSizeLimit) return 0;
  uint64_t room = FileSizeLimit - uint64_t(position);
  return room < count ? size_t(room) : count;
}

// A write past a file-size limit must come back short, as a full disk does, instead of
// ending the process.
void IgnoreFileSizeSignal() {
  static const bool done = [] {
    std::signal(SIGXFSZ, SIG_IGN);
    return true;
  }();
  (void)done;
}

// Writes count bytes at fd's position, EINTR repeated: the bytes stored, fewer on a full disk
// (or a file-size limit), which is no error for DOS; -1 with errno when a write fails before
// any byte is stored.
ssize_t WriteHost(int fd, const unsigned char* bytes, size_t count) {
  IgnoreFileSizeSignal();
  count = BytesUnderLimit(fd, count);
  size_t done = 0;
  while (done < count) {
    ssize_t n = write(fd, bytes + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      if (done > 0 || errno == ENOSPC || errno == EFBIG || errno == EDQUOT) break;
      return -1;
    }
    if (n == 0) break;
    done += size_t(n);
  }
  return ssize_t(done);
}

// The descriptor of an open handle, -1 when the handle is not open.
int FdOf(WORD handle) {
  if (handle >= HandleCount) return -1;
  return Handles()[handle].Fd;
}

// Enters fd into the table: the handle, or -1 when the table is full (the fd is closed then).
int NewHandle(int fd, const std::string& host) {
  auto& table = Handles();
  for (int h = FirstFileHandle; h < HandleCount; ++h) {
    if (table[size_t(h)].Fd < 0) {
      table[size_t(h)] = HandleEntry{fd, host, nullptr};
      return h;
    }
  }
  close(fd);
  return -1;
}

// Closes a table entry's descriptor: 0, or the DOS error code.
WORD CloseEntry(const HandleEntry& entry) {
  // The standard streams stay open on the host: the driver may still need them.
  const bool closed = entry.Fd <= 2 || close(entry.Fd) == 0 || errno == EINTR;
  return closed ? 0 : DOSERR_GENERAL_FAILURE;
}

// The permission bits of HostSetNewFileMode, -1 for none.
int NewFileMode = -1;

// The permission bits a file made by a create call is given (the host takes off its umask).
mode_t CreationMode(WORD attributes) {
  mode_t mode = NewFileMode >= 0 ? mode_t(NewFileMode) : 0666;
  return (attributes & DOSATTR_READONLY) != 0 ? mode & ~mode_t(0222) : mode;
}

constexpr int CreateFlags = O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;

// Makes the file at a name that is not taken (5Bh, 716Ch "create new"): one exclusive create,
// which neither follows nor replaces anything at the name. A name that is taken, by a file, a
// folder or a link, dangling or not, fails with "file exists". access is the host access mode.
DosRegs CreateNew(const dos::ResolvedPath& path, int access, WORD attributes) {
  int fd = open(path.Host.c_str(), access | CreateFlags, CreationMode(attributes));
  // A create that finds no entry at all misses a folder on the way: "path not found", with no
  // look at the folder needed to tell it from a missing file.
  if (fd < 0 && errno == ENOENT) return Failure(DOSERR_PATH_NOT_FOUND);
  if (fd < 0) return Failure(errno == EEXIST ? DOSERR_FILE_EXISTS : dos::DosErrorFromErrno(errno, path.Host));
  dos::NoteMadeFile(path.Host);
  int handle = NewHandle(fd, path.Host);
  if (handle < 0) return Failure(DOSERR_TOO_MANY_OPEN_FILES);
  return Success(WORD(handle));
}

// A create that empties an existing file (3Ch, 716Ch with "empty"), as the file's head comment
// says. access is the host access mode; createMissing makes a missing file (else
// a missing name fails). created, when not null, receives 1 when the name did not exist.
DosRegs CreateOrReplace(const dos::ResolvedPath& path, int access, bool createMissing, WORD attributes,
                        WORD* created) {
  const mode_t mode = CreationMode(attributes);
  const int flags = access | CreateFlags;
  if (createMissing) {
    DosRegs made = CreateNew(path, access, attributes);
    if (!made.Carry || made.AX != DOSERR_FILE_EXISTS) {
      if (!made.Carry && created != nullptr) *created = 1;
      return made;
    }
  }
  // The name is taken: a regular file is emptied in place (a link at the name is not
  // followed); a folder, a link or anything else is refused as DOS refuses a folder.
  struct stat info;
  if (lstat(path.Host.c_str(), &info) != 0) return Failure(dos::DosErrorFromErrno(errno, path.Host));
  if (!S_ISREG(info.st_mode)) return Failure(DOSERR_ACCESS_DENIED);
  int fd = open(path.Host.c_str(), (flags & ~(O_CREAT | O_EXCL)) | O_TRUNC, mode);
  if (fd < 0) return Failure(dos::DosErrorFromErrno(errno, path.Host));
  int handle = NewHandle(fd, path.Host);
  if (handle < 0) return Failure(DOSERR_TOO_MANY_OPEN_FILES);
  if (created != nullptr) *created = 0;
  return Success(WORD(handle));
}

// Opens the host file for a DOS request; folders are refused with access denied, as DOS does.
// hostFlags holds the access mode and O_CREAT/O_TRUNC/O_EXCL as wanted.
DosRegs OpenHost(const dos::ResolvedPath& path, int hostFlags, WORD attributes, WORD* created) {
  const mode_t mode = CreationMode(attributes);
  struct stat before;
  bool existed = stat(path.Host.c_str(), &before) == 0;
  if (existed && S_ISDIR(before.st_mode)) return Failure(DOSERR_ACCESS_DENIED);
  int fd = open(path.Host.c_str(), hostFlags | O_CLOEXEC | O_NOCTTY, mode);
  if (fd < 0) return Failure(dos::DosErrorFromErrno(errno, path.Host));
  int handle = NewHandle(fd, path.Host);
  if (handle < 0) return Failure(DOSERR_TOO_MANY_OPEN_FILES);
  if (created != nullptr) *created = existed ? 0 : 1;
  struct stat opened;
  if ((hostFlags & O_ACCMODE) == O_RDONLY && fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode)) {
    Handles()[size_t(handle)].Ahead = std::make_unique<ReadAhead>();
  }
  return Success(WORD(handle));
}

// One host read into buffer, EINTR repeated: the count, 0 at the end of the file, -1 on error.
[[gnu::noinline]] ssize_t ReadOnce(int fd, unsigned char* buffer, size_t count) {
  for (;;) {
    ssize_t n = read(fd, buffer, count);
    if (n >= 0 || errno != EINTR) return n;
  }
}

// The DOS code of a failed host read.
WORD ReadError(int error) {
  // EBADF on an open handle: opened for writing only.
  return error == EBADF || error == EISDIR ? DOSERR_ACCESS_DENIED : DOSERR_READ_FAULT;
}

// A read through the read-ahead: what the buffer holds first, then a refill for a request that
// of less than half the buffer, a read straight into the caller's buffer for a larger one.
DosRegs ReadBuffered(int fd, ReadAhead& ahead, unsigned char* bytes, size_t count) {
  // Left as it comes: only bytes the host has read into it are ever taken.
  if (!ahead.Data) ahead.Data = std::make_unique_for_overwrite<unsigned char[]>(ReadAheadSize);
  size_t done = 0;
  while (done < count) {
    if (ahead.Next < ahead.Length) {
      size_t take = std::min(count - done, ahead.Length - ahead.Next);
      std::memcpy(bytes + done, ahead.Data.get() + ahead.Next, take);
      ahead.Next += take;
      done += take;
      continue;
    }
    // The buffer is used up: the descriptor stands at the handle's position.
    ahead.Start += off_t(ahead.Length);
    ahead.Length = ahead.Next = 0;
    size_t rest = count - done;
    bool direct = rest >= ReadAheadSize / 2;  // large requests gain nothing from a copy
    ssize_t n = direct ? ReadOnce(fd, bytes + done, rest) : ReadOnce(fd, ahead.Data.get(), ReadAheadSize);
    if (n < 0) {
      if (done > 0) break;
      return Failure(ReadError(errno));
    }
    if (n == 0) break;
    if (direct) {
      ahead.Start += n;
      done += size_t(n);
    } else {
      ahead.Length = size_t(n);
    }
  }
  return Success(WORD(done));
}

// A seek on a buffered handle: within the buffer only the handle's position moves; elsewhere
// the descriptor is moved and the buffer emptied. A failed seek changes nothing.
DosRegs SeekBuffered(int fd, ReadAhead& ahead, BYTE whence, DWORD offset) {
  off_t position = -1;
  if (whence == 2) {
    position = lseek(fd, off_t(int32_t(offset)), SEEK_END);
  } else {
    off_t current = ahead.Start + off_t(ahead.Next);
    off_t target = whence == 0 ? off_t(offset) : current + off_t(int32_t(offset));
    if (target >= ahead.Start && target <= ahead.Start + off_t(ahead.Length)) {
      ahead.Next = size_t(target - ahead.Start);
      position = target;
    } else {
      position = lseek(fd, target, SEEK_SET);
      if (position >= 0) ahead.Length = ahead.Next = 0;
    }
  }
  if (position < 0) return Failure(errno == EBADF ? DOSERR_INVALID_HANDLE : DOSERR_SEEK);
  if (whence == 2) {
    ahead.Length = ahead.Next = 0;
    ahead.Start = position;
  } else if (ahead.Length == 0) {
    ahead.Start = position;
  }
  DosRegs result = Success(WORD(uint64_t(position) & 0xFFFF));
  result.DX = WORD((uint64_t(position) >> 16) & 0xFFFF);
  return result;
}

int HostAccess(WORD mode) {
  switch (mode & 0x07) {
    case 0: return O_RDONLY;
    case 1: return O_WRONLY;
    case 2: return O_RDWR;
    default: return -1;
  }
}

}  // namespace

namespace dos {

void NoteMadeFile(const std::string& hostPath) {
  MadeFileList& list = MadeFiles();
  if (list.Filtered) {
    const std::string_view base = std::string_view(hostPath).substr(hostPath.find_last_of('/') + 1);
    if (std::find(list.Expected.begin(), list.Expected.end(), base) == list.Expected.end()) return;
  }
  const std::string folder = hostPath.substr(0, hostPath.find_last_of('/') + 1);
  uint32_t index = 0;
  if (!list.Folders.empty() && list.Folders.back() == folder) {
    index = uint32_t(list.Folders.size() - 1);  // files come folder by folder
  } else {
    auto [it, added] = list.FolderIndex.emplace(folder, uint32_t(list.Folders.size()));
    if (added) list.Folders.push_back(folder);
    index = it->second;
  }
  const std::pair<uint64_t, uint32_t> file{BaseNameHash(hostPath), index};
  if (!list.Files.empty() && file < list.Files.back()) list.Sorted = false;
  list.Files.push_back(file);
}

void ExpectMadeFileName(const std::string& baseName) {
  MadeFileList& list = MadeFiles();
  list.Filtered = true;
  if (std::find(list.Expected.begin(), list.Expected.end(), baseName) == list.Expected.end())
    list.Expected.push_back(baseName);
}

bool IsMadeFile(const std::string& hostPath) {
  char wanted[PATH_MAX];
  if (realpath(hostPath.c_str(), wanted) == nullptr) return false;
  MadeFileList& list = MadeFiles();
  if (!list.Sorted) {
    std::sort(list.Files.begin(), list.Files.end());
    list.Sorted = true;
  }
  const std::string name = hostPath.substr(hostPath.find_last_of('/') + 1);
  const uint64_t hash = BaseNameHash(hostPath);
  auto from = std::lower_bound(list.Files.begin(), list.Files.end(), std::pair<uint64_t, uint32_t>{hash, 0});
  for (auto it = from; it != list.Files.end() && it->first == hash; ++it) {
    char made[PATH_MAX];
    const std::string path = list.Folders[it->second] + name;
    if (realpath(path.c_str(), made) != nullptr && std::string(made) == wanted) return true;
  }
  return false;
}

}  // namespace dos

namespace testing {
void SetFileSizeLimit(uint64_t bytes) { FileSizeLimit = bytes; }
}  // namespace testing

DosRegs DosCreateFile(LPCSTR name, WORD attributes) {
  dos::RecordCall(0x3C, false);
  dos::ResolvedPath path;
  WORD error = 0;
  if (!dos::DosToHost(name, path, error)) return Failure(error);
  return CreateOrReplace(path, O_RDWR, true, attributes, nullptr);
}

DosRegs DosOpenFile(LPCSTR name, BYTE mode) {
  dos::RecordCall(0x3D, false);
  int access = HostAccess(mode);
  if (access < 0) return Failure(DOSERR_INVALID_ACCESS);
  dos::ResolvedPath path;
  WORD error = 0;
  if (!dos::DosToHost(name, path, error)) return Failure(error);
  return OpenHost(path, access, 0, nullptr);
}

DosRegs LfnOpenCreate(bool carryIn, LPCSTR name, WORD mode, WORD attributes, WORD action) {
  dos::RecordCall(0x716C, carryIn);
  if (!dos::LongNamesEnabled()) return DosRegs{carryIn, DOS_LFN_UNSUPPORTED, 0, 0, 0};
  int access = HostAccess(mode);
  WORD ifExists = action & 0x03;
  bool createMissing = (action & 0x10) != 0;
  if (access < 0 || ifExists == 3 || (ifExists == 0 && !createMissing)) return Failure(DOSERR_INVALID_FUNCTION);
  dos::ResolvedPath path;
  WORD error = 0;
  if (!dos::DosToHost(name, path, error)) return Failure(error);
  if (ifExists == 2) {
    WORD created = 0;
    DosRegs result = CreateOrReplace(path, access, createMissing, attributes, &created);
    if (!result.Carry) result.CX = created != 0 ? 2 : 3;
    return result;
  }
  if (ifExists == 0) {
    DosRegs result = CreateNew(path, access, attributes);
    if (!result.Carry) result.CX = 2;
    return result;
  }
  WORD created = 0;
  DosRegs result = OpenHost(path, access | (createMissing ? O_CREAT : 0), attributes, &created);
  if (result.Carry) return result;
  result.CX = created != 0 ? 2 : 1;
  return result;
}

DosRegs DosCreateNewFile(LPCSTR name, WORD attributes) {
  dos::RecordCall(0x5B, false);
  dos::ResolvedPath path;
  WORD error = 0;
  if (!dos::DosToHost(name, path, error)) return Failure(error);
  return CreateNew(path, O_RDWR, attributes);
}

void HostSetNewFileMode(int mode) { NewFileMode = mode < 0 ? -1 : mode & 0777; }

DosRegs DosCloseFile(WORD handle) {
  dos::RecordCall(0x3E, false);
  int fd = FdOf(handle);
  if (fd < 0) return Failure(DOSERR_INVALID_HANDLE);
  HandleEntry entry = std::move(Handles()[handle]);
  Handles()[handle] = HandleEntry{};
  const WORD code = CloseEntry(entry);
  return code != 0 ? Failure(code) : Success(0);
}

DosRegs DosReadFile(WORD handle, void* buffer, WORD count) {
  dos::RecordCall(0x3F, false);
  int fd = FdOf(handle);
  if (fd < 0) return Failure(DOSERR_INVALID_HANDLE);
  auto* bytes = static_cast<unsigned char*>(buffer);
  if (ReadAhead* ahead = Handles()[handle].Ahead.get()) return ReadBuffered(fd, *ahead, bytes, count);
  size_t done = 0;
  while (done < count) {
    ssize_t n = ReadOnce(fd, bytes + done, count - done);
    if (n < 0) {
      if (done > 0) break;
      return Failure(ReadError(errno));
    }
    if (n == 0) break;
    done += size_t(n);
  }
  return Success(WORD(done));
}

DosRegs DosWriteFile(WORD handle, const void* buffer, WORD count) {
  dos::RecordCall(0x40, false);
  int fd = FdOf(handle);
  if (fd < 0) return Failure(DOSERR_INVALID_HANDLE);
  if (count == 0) {
    // DOS: a write of 0 bytes sets the file's size to the current position.
    off_t position = lseek(fd, 0, SEEK_CUR);
    if (position < 0 || ftruncate(fd, position) != 0) {
      return Failure(errno == EBADF || errno == EINVAL ? DOSERR_ACCESS_DENIED : DOSERR_WRITE_FAULT);
    }
    return Success(0);
  }
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  // A full disk (or a file-size limit) is no error for DOS: the count comes back short.
  ssize_t done = WriteHost(fd, bytes, count);
  if (done < 0) return Failure(errno == EBADF ? DOSERR_ACCESS_DENIED : DOSERR_WRITE_FAULT);
  return Success(WORD(done));
}

DosRegs DosSeek(WORD handle, BYTE whence, DWORD offset) {
  dos::RecordCall(0x42, false);
  int fd = FdOf(handle);
  if (fd < 0) return Failure(DOSERR_INVALID_HANDLE);
  if (whence > 2) return Failure(DOSERR_INVALID_FUNCTION);
  if (ReadAhead* ahead = Handles()[handle].Ahead.get()) return SeekBuffered(fd, *ahead, whence, offset);
  // From the start the offset is unsigned; from the current position and the end, signed.
  off_t distance = whence == 0 ? off_t(offset) : off_t(int32_t(offset));
  off_t position = lseek(fd, distance, whence == 0 ? SEEK_SET : whence == 1 ? SEEK_CUR : SEEK_END);
  if (position < 0) return Failure(errno == EBADF ? DOSERR_INVALID_HANDLE : DOSERR_SEEK);
  DosRegs result = Success(WORD(uint64_t(position) & 0xFFFF));
  result.DX = WORD((uint64_t(position) >> 16) & 0xFFFF);
  return result;
}

DosRegs DosGetFileTime(WORD handle) {
  dos::RecordCall(0x5700, false);
  int fd = FdOf(handle);
  if (fd < 0) return Failure(DOSERR_INVALID_HANDLE);
  struct stat info;
  if (fstat(fd, &info) != 0) return Failure(DOSERR_GENERAL_FAILURE);
  DosRegs result = Success(0);
  dos::HostToDosTime(info.st_mtim.tv_sec, result.DX, result.CX);
  return result;
}

namespace {

// Sets fd's modification time to when (whole seconds); the access time stays. futimens's result.
int SetModifiedTime(int fd, time_t when) {
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = when;
  times[1].tv_nsec = 0;
  return futimens(fd, times);
}

}  // namespace

DosRegs DosSetFileTime(WORD handle, WORD time, WORD date) {
  dos::RecordCall(0x5701, false);
  int fd = FdOf(handle);
  if (fd < 0) return Failure(DOSERR_INVALID_HANDLE);
  if (SetModifiedTime(fd, dos::DosTimeToHost(date, time)) != 0) {
    return Failure(dos::DosErrorFromErrno(errno, Handles()[handle].Host));
  }
  return Success(0);
}

bool HostSetFileUtcTime(WORD handle, DWORD seconds) {
  int fd = FdOf(handle);
  if (fd < 0) return false;
  return SetModifiedTime(fd, time_t(seconds)) == 0;
}

LONG _hwrite(HFILE file, const void* buffer, LONG count) {
  dos::RecordCall(0x40, false);
  const int fd = file >= 0 ? FdOf(WORD(file)) : -1;
  if (fd < 0 || count < 0) return HFILE_ERROR;
  // A full disk (or a file-size limit) comes back short, as with the DOS write.
  const ssize_t done = WriteHost(fd, static_cast<const unsigned char*>(buffer), size_t(count));
  return done < 0 ? HFILE_ERROR : LONG(done);
}

bool HostReplaceFile(LPCSTR temporary, LPCSTR name) {
  dos::ResolvedPath from, to;
  WORD error = 0;
  if (!dos::DosToHost(temporary, from, error)) return false;
  if (!dos::DosToHost(name, to, error)) {
    unlink(from.Host.c_str());
    return false;
  }
  // rename replaces a file, a link (never followed) or a pipe at the name in one step; it
  // refuses a folder, and in a sticky folder another owner's file.
  if (rename(from.Host.c_str(), to.Host.c_str()) != 0) {
    unlink(from.Host.c_str());
    return false;
  }
  dos::NoteMadeFile(to.Host);
  return true;
}

bool HostRemoveFile(LPCSTR name) {
  dos::ResolvedPath path;
  WORD error = 0;
  if (!dos::DosToHost(name, path, error)) return false;
  return unlink(path.Host.c_str()) == 0;  // a link is removed itself
}

namespace {

// The file HostRemoveAtSignal names, as a host path in fixed storage: the handler reads it and
// calls unlink, sigaction and raise only.
constexpr int EndingSignals[] = {SIGTERM, SIGHUP, SIGINT};
char TemporaryAtSignal[PATH_MAX];
volatile sig_atomic_t TemporaryNamed = 0;
struct sigaction ActionsBefore[3];
bool Caught[3];

void RemoveStagingAtSignal();

void RemoveTemporaryAndEnd(int sig) {
  const int savedErrno = errno;
  if (TemporaryNamed) {
    TemporaryNamed = 0;
    unlink(TemporaryAtSignal);
  }
  RemoveStagingAtSignal();
  // What was there before (the terminal driver's restoring handler, or the default action)
  // takes the signal next: sent again, it arrives when this handler returns.
  for (int i = 0; i < 3; ++i) {
    if (EndingSignals[i] == sig && Caught[i]) sigaction(sig, &ActionsBefore[i], nullptr);
  }
  raise(sig);
  errno = savedErrno;
}

void CatchEndingSignals() {
  static bool done = false;
  if (done) return;
  done = true;
  struct sigaction action {};
  action.sa_handler = RemoveTemporaryAndEnd;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (int i = 0; i < 3; ++i) {
    struct sigaction before {};
    sigaction(EndingSignals[i], nullptr, &before);
    // A signal somebody chose to ignore (nohup's SIGHUP) stays ignored.
    if (!(before.sa_flags & SA_SIGINFO) && before.sa_handler == SIG_IGN) continue;
    Caught[i] = sigaction(EndingSignals[i], &action, &ActionsBefore[i]) == 0;
  }
}

}  // namespace

// ---- Staged files ---------------------------------------------------------------------------
// The folder is made exclusively (mkdirat, 0700) under a random hidden name in the target
// folder and kept open; its files are made exclusively by number (openat with O_EXCL and
// O_NOFOLLOW on the folder's descriptor) and leave it by renameat2 with RENAME_NOREPLACE, which
// never replaces what is at the name. Present says which numbers may have a file: it is set
// before a file is made and cleared once it is gone, so that the signal handler, which has only
// the descriptors and this table, removes every file (unlinkat) and then the folder, again
// until the folder goes (a thread may make one more file meanwhile: it sees Stopped after and
// removes it itself, or finds the folder gone).
}  // namespace win16

struct win16::HostStaging {
  int Parent = -1;  // the target folder
  std::atomic<unsigned> Folders{0};  // made so far (the signal clean-up reads it)
  int Folder[64];  // the staging folders inside it, one for each thread that writes
  char Name[64][16] = {};
  unsigned Slots = 0;
  std::unique_ptr<std::atomic<uint8_t>[]> Present;  // 0, or 1 + the folder of the slot's file
  std::unique_ptr<std::atomic<uint64_t>[]> Inode;  // of each slot's file, once written
  std::atomic<bool> Stopped{false};
  std::atomic<int> Active{0};  // threads inside HostStageFile
  bool FolderGone = false;
  uint64_t CommittedInode = 0;  // of the file HostCommitStaged named last
};

namespace win16 {
namespace {

std::atomic<HostStaging*> StagingAtSignal{nullptr};

// slot's name, in a signal handler too.
void SlotName(unsigned slot, char* name) {
  char digits[12];
  int n = 0;
  do {
    digits[n++] = char('0' + slot % 10);
    slot /= 10;
  } while (slot != 0);
  for (int i = 0; i < n; ++i) name[i] = digits[n - 1 - i];
  name[n] = '\0';
}

// Removes every file Present names and then the folders; true once they are gone.
bool RemoveStagedFiles(HostStaging& s) {
  char name[12];
  for (unsigned slot = 0; slot < s.Slots; ++slot) {
    const unsigned present = s.Present[slot].load();
    if (present == 0) continue;
    SlotName(slot, name);
    unlinkat(s.Folder[present - 1], name, 0);
    s.Present[slot].store(0);
  }
  bool gone = true;
  for (unsigned i = 0; i < s.Folders; ++i) {
    if (unlinkat(s.Parent, s.Name[i], AT_REMOVEDIR) != 0 && errno == ENOTEMPTY) gone = false;
  }
  return gone;
}

void RemoveStagingAtSignal() {
  HostStaging* s = StagingAtSignal.load();
  if (s == nullptr || s->FolderGone) return;
  s->Stopped.store(true);
  for (int pass = 0; pass < 10000 && !RemoveStagedFiles(*s); ++pass) sched_yield();
}

}  // namespace

HostStaging* HostOpenStaging(LPCSTR dos, unsigned slots, unsigned folders) {
#ifndef RENAME_NOREPLACE
  (void)dos;
  (void)slots;
  (void)folders;
  return nullptr;
#else
  if (dos == nullptr || *dos == '\0' || FileSizeLimit != 0 || slots == 0 || folders == 0 || folders > 64) {
    return nullptr;
  }
  dos::ResolvedPath path;
  WORD error = 0;
  if (!dos::DosToHost(dos, path, error)) return nullptr;
  const int parent = open(path.Host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent < 0) return nullptr;
  auto s = std::make_unique<HostStaging>();
  s->Parent = parent;
  s->Slots = slots;
  s->Present.reset(new std::atomic<uint8_t>[slots]);
  s->Inode.reset(new std::atomic<uint64_t>[slots]);
  for (unsigned i = 0; i < slots; ++i) {
    s->Present[i].store(0);
    s->Inode[i].store(0);
  }
  // The signal clean-up knows the record before the first folder is made, and each folder from
  // the moment it is there (Folders counts it at once), so that a signal at any point removes
  // every folder made so far.
  IgnoreFileSizeSignal();
  CatchEndingSignals();
  StagingAtSignal.store(s.get());
  std::random_device source;
  static const char Digits[] = "0123456789abcdef";
  while (s->Folders < folders) {
    const unsigned index = s->Folders;
    char* const folderName = s->Name[index];
    s->Folder[index] = -1;
    int made = -1;
    for (int attempt = 0; attempt < 100 && made < 0; ++attempt) {
      uint32_t random = source();
      char* p = folderName;
      *p++ = '.';
      *p++ = 's';
      *p++ = 'f';
      for (int i = 0; i < 5; ++i, random >>= 4) *p++ = Digits[random & 15];
      std::memcpy(p, ".tmp", 5);
      if (mkdirat(parent, folderName, 0700) != 0) {
        if (errno == EEXIST) continue;
        break;
      }
      s->Folders.store(index + 1);
      const int folder = openat(parent, folderName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      struct stat info;
      if (folder >= 0 && fstat(folder, &info) == 0 && info.st_uid == geteuid()) {
        made = folder;
      } else {
        if (folder >= 0) close(folder);
        s->Folders.store(index);  // not the folder made a moment ago: left as it is
        break;
      }
    }
    if (made < 0) break;
    s->Folder[index] = made;
  }
  if (s->Folders < folders) {
    // Those made are removed again.
    StagingAtSignal.store(nullptr);
    for (unsigned i = 0; i < s->Folders; ++i) {
      unlinkat(parent, s->Name[i], AT_REMOVEDIR);
      close(s->Folder[i]);
    }
    close(parent);
    return nullptr;
  }
  return s.release();
#endif
}

bool HostStageFile(HostStaging* s, unsigned folder, unsigned slot, const void* bytes, size_t size, int mode,
                   bool utc, DWORD seconds, WORD date, WORD time) {
  if (s == nullptr || slot >= s->Slots || folder >= s->Folders) return false;
  const int dir = s->Folder[folder];
  s->Active.fetch_add(1);
  bool done = false;
  if (!s->Stopped.load()) {
    char name[12];
    SlotName(slot, name);
    s->Present[slot].store(uint8_t(folder + 1));
    const mode_t bits = mode >= 0 ? mode_t(mode & 0777) : 0666;
    const int fd = openat(dir, name, O_WRONLY | CreateFlags, bits);
    if (fd >= 0) {
      done = true;
      const auto* p = static_cast<const unsigned char*>(bytes);
      for (size_t left = size; left > 0 && done;) {
        const ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
          done = false;
        } else {
          p += n;
          left -= size_t(n);
        }
      }
      struct stat info;
      done = done && SetModifiedTime(fd, utc ? time_t(seconds) : dos::DosTimeToHost(date, time)) == 0 &&
             fstat(fd, &info) == 0;
      if (done) s->Inode[slot].store(uint64_t(info.st_ino));
      done = close(fd) == 0 && done;
      if (done && s->Stopped.load()) done = false;  // stopped meanwhile: its room is given back
      if (!done) unlinkat(dir, name, 0);
    }
    if (!done) s->Present[slot].store(0);
  }
  s->Active.fetch_sub(1);
  return done;
}

int HostCommitStaged(HostStaging* s, unsigned slot, LPCSTR name) {
#ifndef RENAME_NOREPLACE
  (void)s;
  (void)slot;
  (void)name;
  return HostStagedRefused;
#else
  const unsigned present = s != nullptr && slot < s->Slots ? s->Present[slot].load() : 0;
  if (present == 0) return HostStagedRefused;
  char from[12];
  SlotName(slot, from);
  dos::ResolvedPath to;
  WORD error = 0;
  if (dos::DosToHost(name, to, error)) {
    if (renameat2(s->Folder[present - 1], from, AT_FDCWD, to.Host.c_str(), RENAME_NOREPLACE) == 0) {
      s->Present[slot].store(0);
      s->CommittedInode = s->Inode[slot].load();
      dos::NoteMadeFile(to.Host);
      return HostStaged;
    }
    // A missing folder on the way; the staged file itself is there (Present).
    if (errno == ENOENT) return HostStagedNoFolder;
    if (errno == EINVAL || errno == ENOSYS) {
      HostDropStaged(s, slot);
      return HostStagedUnsupported;
    }
  }
  HostDropStaged(s, slot);
  return HostStagedRefused;
#endif
}

bool HostCutCommitted(HostStaging* s, LPCSTR name, uint64_t size) {
  dos::ResolvedPath path;
  WORD error = 0;
  if (s == nullptr || !dos::DosToHost(name, path, error)) return false;
  const int fd = open(path.Host.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info;
  bool cut = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && uint64_t(info.st_ino) == s->CommittedInode &&
             ftruncate(fd, off_t(size)) == 0;
  cut = cut && futimens(fd, nullptr) == 0;
  close(fd);
  return cut;
}

void HostDropStaged(HostStaging* s, unsigned slot) {
  const unsigned present = s != nullptr && slot < s->Slots ? s->Present[slot].load() : 0;
  if (present == 0) return;
  char name[12];
  SlotName(slot, name);
  unlinkat(s->Folder[present - 1], name, 0);
  s->Present[slot].store(0);
}

bool HostStopStaging(HostStaging* s) {
  if (s == nullptr || s->FolderGone) return false;
  s->Stopped.store(true);
  while (s->Active.load() != 0) std::this_thread::yield();
  RemoveStagedFiles(*s);
  s->FolderGone = true;
  return true;
}

void HostCloseStaging(HostStaging* s) {
  if (s == nullptr) return;
  HostStopStaging(s);
  StagingAtSignal.store(nullptr);
  for (unsigned i = 0; i < s->Folders; ++i) close(s->Folder[i]);
  close(s->Parent);
  delete s;
}

void HostRemoveAtSignal(LPCSTR name) {
  TemporaryNamed = 0;
  if (name == nullptr || *name == '\0') return;
  dos::ResolvedPath path;
  WORD error = 0;
  if (!dos::DosToHost(name, path, error) || path.Host.size() >= sizeof TemporaryAtSignal) return;
  CatchEndingSignals();
  std::memcpy(TemporaryAtSignal, path.Host.c_str(), path.Host.size() + 1);
  TemporaryNamed = 1;
}

}  // namespace win16
