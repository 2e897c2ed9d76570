// KERNEL system information: SetErrorMode, GetVersion (WIN16_VERSION, default 3.95) and
// GetWindowsDirectory (WIN16_WINDIR, default C:\WINDOWS; a per-user folder when the host lacks
// it). Owns the cached version and Windows directory.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include <string>

#include "posix/dos/DosHost.h"
#include "common/Settings.h"
#include "posix/System.h"
#include "win16/kernel.h"

namespace win16 {
namespace {

UINT ErrorMode = 0;
int CachedVersion = -1;                // low word of GetVersion; -1: not read yet
bool WindowsDirectoryKnown = false;
std::string WindowsDirectoryDos;       // OEM, DOS form
std::string WindowsDirectoryHostPath;  // host form

// "major.minor" (minor as written: "3.95" is 95, "3.1" is 10 as the platform counts it).
int ParseVersion(const std::string& text) {
  char* end = nullptr;
  long major = std::strtol(text.c_str(), &end, 10);
  if (end == text.c_str() || major < 0 || major > 255) return -1;
  long minor = 0;
  if (*end == '.') {
    const char* digits = end + 1;
    minor = std::strtol(digits, &end, 10);
    if (end == digits || minor < 0 || minor > 255) return -1;
    if (end - digits == 1) minor *= 10;
  }
  if (*end != '\0') return -1;
  return int(major | (minor << 8));
}

// mkdir -p of a host folder; true when it exists afterwards.
bool MakeHostFolders(const std::string& path) {
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      std::string part = path.substr(0, i);
      if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return false;
    }
  }
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The Windows directory: WIN16_WINDIR (DOS form) when it names an existing host folder;
// otherwise ~/.win16/WINDOWS, made on demand. Without a home it is WINDOWS in the user's own
// folder under /tmp: WIN.INI there names programs the archive manager button starts, so it is
// never a folder of the shared /tmp that anyone could have made first. When even that folder
// is not the user's own, the configured folder stands, missing: no WIN.INI, its defaults.
void FindWindowsDirectory() {
  WindowsDirectoryKnown = true;
  std::string configured = settings::Text("WINDIR", "C:\\WINDOWS");
  dos::ResolvedPath path;
  WORD error = 0;
  struct stat info;
  if (dos::DosToHost(configured, path, error) && stat(path.Host.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    WindowsDirectoryHostPath = path.Host;
  } else {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
      WindowsDirectoryHostPath = std::string(home) + "/.win16/WINDOWS";
      MakeHostFolders(WindowsDirectoryHostPath);
    } else if (const std::string own = PrivateTempFolder(); !own.empty()) {
      WindowsDirectoryHostPath = own + "/WINDOWS";
      mkdir(WindowsDirectoryHostPath.c_str(), 0700);
    } else {
      WindowsDirectoryHostPath = path.Host.empty() ? "/WINDOWS" : path.Host;
    }
  }
  if (!dos::HostToDos(WindowsDirectoryHostPath, WindowsDirectoryDos)) WindowsDirectoryDos = configured;
}

}  // namespace

namespace settings {
void ResetKernelSettings() {
  CachedVersion = -1;
  WindowsDirectoryKnown = false;
  WindowsDirectoryDos.clear();
  WindowsDirectoryHostPath.clear();
}
}  // namespace settings

const std::string& WindowsDirectoryHost() {
  if (!WindowsDirectoryKnown) FindWindowsDirectory();
  return WindowsDirectoryHostPath;
}

// The previous mode. The host shows no critical-error boxes; the mode is only kept.
UINT SetErrorMode(UINT mode) {
  UINT previous = ErrorMode;
  ErrorMode = mode;
  return previous;
}

DWORD GetVersion() {
  if (CachedVersion < 0) {
    CachedVersion = ParseVersion(settings::Text("VERSION", "3.95"));
    if (CachedVersion < 0) CachedVersion = 0x5F03;
  }
  // High word: the DOS version under the platform (major in the high byte), 7.0 for Windows 95
  // and later, 6.22 before.
  DWORD dos = (CachedVersion & 0xFF) > 3 || (CachedVersion >> 8) >= 95 ? 0x0700 : 0x0616;
  return DWORD(CachedVersion) | (dos << 16);
}

// The Windows directory in DOS form, cut to size - 1 characters; returns the length copied.
UINT GetWindowsDirectory(LPSTR buffer, UINT size) {
  WindowsDirectoryHost();
  const std::string& text = WindowsDirectoryDos;
  if (buffer != nullptr && size > 0) {
    size_t n = text.size() < size_t(size) - 1 ? text.size() : size_t(size) - 1;
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
  }
  if (buffer == nullptr || size == 0) return 0;
  return UINT(lstrlen(buffer));
}

}  // namespace win16
