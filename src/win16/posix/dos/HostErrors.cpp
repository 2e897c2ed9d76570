// Host errors as DOS error codes: the one table that turns an errno after a host call into the
// code a DOS call returns in AX.
#include <cerrno>
#include <sys/stat.h>

#include <iterator>

#include "posix/dos/DosHost.h"
#include "win16/dos.h"

namespace win16::dos {
namespace {

struct ErrnoCode {
  int Errno;
  WORD Code;
};

// ENOENT is decided by the caller's path (2 or 3); what is not listed is a general failure.
const ErrnoCode ErrnoCodes[] = {
    {ENOTDIR, DOSERR_PATH_NOT_FOUND},      {ENAMETOOLONG, DOSERR_PATH_NOT_FOUND},
    {ELOOP, DOSERR_PATH_NOT_FOUND},        {EACCES, DOSERR_ACCESS_DENIED},
    {EPERM, DOSERR_ACCESS_DENIED},         {EROFS, DOSERR_ACCESS_DENIED},
    {EEXIST, DOSERR_ACCESS_DENIED},        {EISDIR, DOSERR_ACCESS_DENIED},
    {ETXTBSY, DOSERR_ACCESS_DENIED},       {EBUSY, DOSERR_ACCESS_DENIED},
    {ENOTEMPTY, DOSERR_ACCESS_DENIED},     {ENOSPC, DOSERR_ACCESS_DENIED},
    {EDQUOT, DOSERR_ACCESS_DENIED},        {EMLINK, DOSERR_ACCESS_DENIED},
    {EMFILE, DOSERR_TOO_MANY_OPEN_FILES},  {ENFILE, DOSERR_TOO_MANY_OPEN_FILES},
    {EBADF, DOSERR_INVALID_HANDLE},        {ENOMEM, DOSERR_INSUFFICIENT_MEMORY},
    {EILSEQ, DOSERR_INVALID_NAME},         {EINVAL, DOSERR_INVALID_NAME},
    {ENXIO, DOSERR_PATH_NOT_FOUND},        {ENODEV, DOSERR_PATH_NOT_FOUND},
    {ESPIPE, DOSERR_SEEK},                 {EIO, DOSERR_GENERAL_FAILURE},
};
static_assert(std::size(ErrnoCodes) == 24);

// The folder part of a host path ("/" for "/x").
std::string ParentOf(const std::string& host) {
  size_t slash = host.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : host.substr(0, slash);
}

}  // namespace

WORD DosErrorFromErrno(int error, const std::string& hostPath) {
  if (error == ENOENT) {
    struct stat info;
    bool folderThere = stat(ParentOf(hostPath).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    return folderThere ? DOSERR_FILE_NOT_FOUND : DOSERR_PATH_NOT_FOUND;
  }
  for (const ErrnoCode& entry : ErrnoCodes) {
    if (entry.Errno == error) return entry.Code;
  }
  return DOSERR_GENERAL_FAILURE;
}

}  // namespace win16::dos
