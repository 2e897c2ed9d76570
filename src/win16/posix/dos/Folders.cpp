// DOS drive and folder calls: select and report the current disk (0Eh, 19h), make and change
// folders (39h, 3Bh, 7139h, 713Bh), the true name of a path (7160h) and volume information
// (71A0h). The drive table itself lives in posix/dos/Drives.cpp.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "posix/dos/DosHost.h"
#include "win16/dos.h"

namespace win16 {
namespace {

DosRegs Failure(WORD code) { return DosRegs{true, code, 0, 0, 0}; }
DosRegs Success() { return DosRegs{false, 0, 0, 0, 0}; }
DosRegs Unsupported(bool carryIn) { return DosRegs{carryIn, DOS_LFN_UNSUPPORTED, 0, 0, 0}; }

DosRegs MakeDir(LPCSTR name) {
  dos::ResolvedPath path;
  WORD error = 0;
  if (!dos::DosToHost(name, path, error)) return Failure(error);
  // DOS answers "access denied" for a folder (or file) that exists already.
  if (mkdir(path.Host.c_str(), 0777) != 0) {
    WORD code = dos::DosErrorFromErrno(errno, path.Host);
    return Failure(code == DOSERR_FILE_NOT_FOUND ? DOSERR_PATH_NOT_FOUND : code);
  }
  return Success();
}

DosRegs ChangeDir(LPCSTR name) {
  dos::ResolvedPath path;
  WORD error = 0;
  if (!dos::DosToHost(name, path, error)) return Failure(error);
  WORD code = dos::SetCurrentFolder(path);
  return code == 0 ? Success() : Failure(code);
}

}  // namespace

DosRegs DosSelectDisk(BYTE drive) {
  dos::RecordCall(0x0E, false);
  dos::SelectDrive(drive);
  return DosRegs{false, WORD(dos::DriveCount), 0, 0, 0};
}

DosRegs DosCurrentDisk() {
  dos::RecordCall(0x19, false);
  return DosRegs{false, WORD(dos::CurrentDrive()), 0, 0, 0};
}

DosRegs DosMakeDir(LPCSTR name) {
  dos::RecordCall(0x39, false);
  return MakeDir(name);
}
DosRegs DosChangeDir(LPCSTR name) {
  dos::RecordCall(0x3B, false);
  return ChangeDir(name);
}

DosRegs LfnMakeDir(bool carryIn, LPCSTR name) {
  dos::RecordCall(0x7139, carryIn);
  if (!dos::LongNamesEnabled()) return Unsupported(carryIn);
  return MakeDir(name);
}

DosRegs LfnChangeDir(bool carryIn, LPCSTR name) {
  dos::RecordCall(0x713B, carryIn);
  if (!dos::LongNamesEnabled()) return Unsupported(carryIn);
  return ChangeDir(name);
}

DosRegs LfnFullPath(bool carryIn, BYTE form, LPCSTR src, LPSTR dest) {
  dos::RecordCall(0x7160, carryIn);
  if (!dos::LongNamesEnabled()) return Unsupported(carryIn);
  if (form > 2) return Failure(DOSERR_INVALID_FUNCTION);
  dos::ResolvedPath path;
  WORD error = 0;
  if (!dos::DosToHost(src, path, error)) return Failure(error);
  std::string host = path.Host;
  if (form != 0) {
    // The host has no short names: both forms are the canonical path of what exists.
    char* canonical = realpath(path.Host.c_str(), nullptr);
    if (canonical == nullptr) return Failure(dos::DosErrorFromErrno(errno, path.Host));
    host = canonical;
    std::free(canonical);
  }
  std::string dos;
  if (!dos::HostToDos(host, dos)) return Failure(DOSERR_PATH_NOT_FOUND);
  if (dos.size() >= size_t(LfnPathSize)) return Failure(DOSERR_PATH_NOT_FOUND);
  std::memcpy(dest, dos.c_str(), dos.size() + 1);
  return Success();
}

DosRegs LfnVolumeInfo(bool carryIn, LPCSTR root, LPSTR fsName, WORD fsNameSize) {
  dos::RecordCall(0x71A0, carryIn);
  if (!dos::LongNamesEnabled()) return Unsupported(carryIn);
  // The root of a drive: "X:\" (or "X:/").
  if (root == nullptr || std::strlen(root) != 3 || root[1] != ':' || (root[2] != '\\' && root[2] != '/')) {
    return Failure(DOSERR_PATH_NOT_FOUND);
  }
  int drive = (root[0] & ~0x20) - 'A';
  if (drive < 0 || drive >= dos::DriveCount || dos::DriveRoot(drive).empty()) return Failure(DOSERR_INVALID_DRIVE);
  struct stat info;
  if (stat(dos::DriveRoot(drive).c_str(), &info) != 0) return Failure(DOSERR_INVALID_DRIVE);
  static const char Name[] = "POSIX";
  if (fsName != nullptr && fsNameSize > 0) {
    size_t n = sizeof Name - 1 < size_t(fsNameSize) - 1 ? sizeof Name - 1 : size_t(fsNameSize) - 1;
    std::memcpy(fsName, Name, n);
    fsName[n] = '\0';
  }
  // Long names, case kept, case-sensitive names, as the host's file systems have them.
  return DosRegs{false, 0, 0x4003, 255, 260};
}

}  // namespace win16
