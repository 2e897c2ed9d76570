// A file's attributes by its name (4300h, and 7143h with BL = 0 of the long-name functions):
// the existence test that takes a name literally, with '*' and '?' as the characters they are.
// The name's last component is looked at itself (lstat): a link is a file, never followed. A
// file is read-only when it has no write bit or this user may not write it.
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "posix/dos/DosHost.h"
#include "win16/dos.h"

namespace win16 {
namespace {

DosRegs GetAttributes(LPCSTR name) {
  dos::ResolvedPath path;
  WORD error = 0;
  if (!dos::DosToHost(name, path, error)) return DosRegs{true, error, 0, 0, 0};
  struct stat info;
  if (lstat(path.Host.c_str(), &info) != 0) {
    return DosRegs{true, dos::DosErrorFromErrno(errno, path.Host), 0, 0, 0};
  }
  WORD attributes = S_ISDIR(info.st_mode) ? DOSATTR_DIRECTORY : DOSATTR_ARCHIVE;
  // Read-only: no write bit at all, or a file this user may not write (someone else's).
  if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ||
      (S_ISREG(info.st_mode) && faccessat(AT_FDCWD, path.Host.c_str(), W_OK, AT_EACCESS) != 0)) {
    attributes |= DOSATTR_READONLY;
  }
  return DosRegs{false, 0, 0, attributes, 0};
}

}  // namespace

DosRegs DosGetAttributes(LPCSTR name) {
  dos::RecordCall(0x4300, false);
  return GetAttributes(name);
}

DosRegs LfnGetAttributes(bool carryIn, LPCSTR name) {
  dos::RecordCall(0x7143, carryIn);
  if (!dos::LongNamesEnabled()) return DosRegs{carryIn, DOS_LFN_UNSUPPORTED, 0, 0, 0};
  return GetAttributes(name);
}

}  // namespace win16
