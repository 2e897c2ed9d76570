// KERNEL profile and environment: GetProfileString over WIN.INI in the layer's Windows
// directory, and GetDOSEnvironment, the process environment as a DOS block in the OEM
// character set (TEMP= added when absent). Owns the environment block last handed out.
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "posix/dos/DosHost.h"
#include "posix/HostFile.h"
#include "common/Settings.h"
#include "posix/System.h"
#include "win16/kernel.h"
#include "win16/testing.h"

extern char** environ;

namespace win16 {
namespace {

std::string EnvironmentBlock;

// The temporary folder given as TEMP when the host names none (no TEMP, no TMPDIR): a folder
// of the user's own under /tmp, made with mode 0700, as TEMP is per user on the platform. /tmp
// is shared, so the folder is checked at every use, its name taken as it is (a link is not
// followed): it must be a folder, owned by this user, open to nobody else. Empty when it is
// not (another user made one of that name first, say): no TEMP is given then, and the
// program falls back to its Windows directory.
std::string SharedTempRoot = "/tmp";  // testing::SetSharedTempRoot

}  // namespace

std::string PrivateTempFolder() {
  const std::string folder = SharedTempRoot + "/win16-" + std::to_string(geteuid());
  struct stat info;
  if (lstat(folder.c_str(), &info) != 0) {
    if (mkdir(folder.c_str(), 0700) != 0 || lstat(folder.c_str(), &info) != 0) return {};
  }
  if (!S_ISDIR(info.st_mode) || info.st_uid != geteuid() || (info.st_mode & 077) != 0) return {};
  return folder;
}

namespace {

std::string TrimBlanks(const std::string& text) {
  size_t start = text.find_first_not_of(" \t\r");
  if (start == std::string::npos) return {};
  size_t end = text.find_last_not_of(" \t\r");
  return text.substr(start, end - start + 1);
}

// WIN.INI in the Windows directory (its name matched without regard to case on the host).
std::string WinIniPath() {
  const std::string& folder = WindowsDirectoryHost();
  std::string exact = folder + "/WIN.INI";
  if (access(exact.c_str(), R_OK) == 0) return exact;
  if (DIR* dir = opendir(folder.c_str())) {
    while (const dirent* item = readdir(dir)) {
      if (strcasecmp(item->d_name, "WIN.INI") == 0) {
        std::string found = folder + "/" + item->d_name;
        closedir(dir);
        return found;
      }
    }
    closedir(dir);
  }
  return exact;
}

// WIN.INI's text, as the host wrote it: UTF-8, the program's character set.
bool ReadWinIni(std::string& text) { return ReadHostFile(WinIniPath().c_str(), &text); }

// The keys of section (key null) or the value of key; false when the section or key is
// missing. Lines are "key=value"; ';' starts a comment line; blanks around key and value go.
bool LookUpProfile(LPCSTR section, LPCSTR key, std::string& result) {
  std::string content;
  if (!ReadWinIni(content)) return false;
  bool inSection = false;
  bool found = false;
  for (size_t start = 0; start < content.size();) {
    size_t end = content.find('\n', start);
    if (end == std::string::npos) end = content.size();
    std::string text = TrimBlanks(content.substr(start, end - start));
    start = end + 1;
    if (text.empty() || text[0] == ';') continue;
    if (text[0] == '[') {
      size_t close = text.find(']');
      std::string name = TrimBlanks(text.substr(1, close == std::string::npos ? std::string::npos : close - 1));
      inSection = lstrcmpi(name.c_str(), section) == 0;
      continue;
    }
    if (!inSection) continue;
    size_t equals = text.find('=');
    if (equals == std::string::npos) continue;
    std::string name = TrimBlanks(text.substr(0, equals));
    if (key == nullptr) {
      // The key list: every key with its NUL, the caller's text ends with one more.
      result += name;
      result += '\0';
      found = true;
      continue;
    }
    if (lstrcmpi(name.c_str(), key) != 0) continue;
    std::string value = TrimBlanks(text.substr(equals + 1));
    // A value wholly in quotes loses them.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    result = value;
    return true;
  }
  return found;
}

}  // namespace

namespace testing {
void SetSharedTempRoot(const char* folder) { SharedTempRoot = folder != nullptr ? folder : "/tmp"; }
}  // namespace testing

// Copies the value (or the default, blanks at its end removed) into buffer, cut to size - 1
// characters; returns the characters copied, the NUL not counted. With key null the buffer
// receives the section's keys, each ended by a NUL, and one more NUL at the end.
int GetProfileString(LPCSTR section, LPCSTR key, LPCSTR defaultText, LPSTR buffer, int size) {
  if (buffer == nullptr || size <= 0) return 0;
  std::string value;
  if (section == nullptr || !LookUpProfile(section, key, value)) {
    value = defaultText == nullptr ? std::string() : std::string(defaultText);
    size_t end = value.find_last_not_of(" \t");
    value.erase(end == std::string::npos ? 0 : end + 1);
  }
  if (key == nullptr && section != nullptr) {
    // A key list must end in two NULs, both inside the buffer.
    if (size < 2) {
      buffer[0] = '\0';
      return 0;
    }
    size_t n = value.size() < size_t(size) - 2 ? value.size() : size_t(size) - 2;
    std::memcpy(buffer, value.data(), n);
    buffer[n] = '\0';
    buffer[n + 1] = '\0';
    return int(n);
  }
  size_t n = value.size() < size_t(size) - 1 ? value.size() : size_t(size) - 1;
  std::memcpy(buffer, value.data(), n);
  buffer[n] = '\0';
  return int(n);
}

// The environment block of the process, rebuilt at every call (the pointer stays valid until
// the next one). Names and values pass as they are; TEMP= (in DOS form) is added from
// TMPDIR, or else the user's private folder under /tmp, when the environment has no TEMP and
// WIN16_ADD_TEMP is not 0.
LPCSTR GetDOSEnvironment() {
  EnvironmentBlock.clear();
  bool hasTemp = false;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    if (**entry == '\0') continue;
    if (std::strncmp(*entry, "TEMP=", 5) == 0) hasTemp = true;
    EnvironmentBlock += *entry;
    EnvironmentBlock += '\0';
  }
  if (!hasTemp && settings::Flag("ADD_TEMP", true)) {
    const char* tmpdir = std::getenv("TMPDIR");
    std::string host = tmpdir != nullptr && tmpdir[0] == '/' ? tmpdir : PrivateTempFolder();
    std::string dos;
    if (!host.empty() && !dos::HostToDos(host, dos)) dos = host;
    if (!host.empty()) {
      EnvironmentBlock += "TEMP=" + dos;
      EnvironmentBlock += '\0';
    }
  }
  EnvironmentBlock += '\0';
  return EnvironmentBlock.c_str();
}

}  // namespace win16
