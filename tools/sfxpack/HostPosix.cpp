// sfxpack's host services on POSIX (see Host.h): stat and lstat, opendir, localtime_r, the
// terminal through /dev/tty with echo turned off, getrandom, and plain descriptors for the
// password file.
#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "Host.h"
#include "common/ListText.h"
#include "SfxPack.h"

namespace sfxpack {

const char EraseLine[] = "\r\033[K";

bool StatPath(const std::string& path, HostStatus* status, std::string* why) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    *why = std::strerror(errno);
    return false;
  }
  struct stat link {};
  status->IsLink = lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
  status->IsFolder = S_ISDIR(st.st_mode);
  status->IsRegular = S_ISREG(st.st_mode);
  status->Size = status->IsRegular ? uint64_t(st.st_size) : 0;
  status->Modified = int64_t(st.st_mtime);
  status->Mode = uint32_t(st.st_mode);
  status->Device = uint64_t(st.st_dev);
  status->Inode = uint64_t(st.st_ino);
  return true;
}

bool ListFolder(const std::string& path, std::vector<std::string>* names, std::string* why) {
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) {
    *why = std::strerror(errno);
    return false;
  }
  while (dirent* d = readdir(dir)) {
    if (std::strcmp(d->d_name, ".") != 0 && std::strcmp(d->d_name, "..") != 0) names->emplace_back(d->d_name);
  }
  closedir(dir);
  return true;
}

void LocalTime(int64_t when, std::tm* out) {
  time_t t = time_t(when);
  localtime_r(&t, out);
}

bool ErrorIsTerminal() { return isatty(STDERR_FILENO) != 0; }

bool WriteError(const char* text, size_t size) {
  while (size > 0) {
    ssize_t n = write(STDERR_FILENO, text, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text += n;
    size -= size_t(n);
  }
  return true;
}

void RandomBytes(uint8_t* out, size_t n) {
  while (n > 0) {
    ssize_t got = getrandom(out, n, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) Fail("the system's random source is not available");
    out += got;
    n -= size_t(got);
  }
}

// Echo goes off (and type-ahead is dropped) before the prompt is shown, so whatever is typed
// after the prompt is kept; the settings come back without dropping the next line.
std::string AskSecretLine(const char* prompt) {
  int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty < 0) Fail("--encrypt needs a terminal to ask for the password; use --password-file");
  termios saved{};
  bool restore = tcgetattr(tty, &saved) == 0;
  if (restore) {
    termios quiet = saved;
    quiet.c_lflag &= tcflag_t(~ECHO);
    quiet.c_lflag |= ECHONL;
    tcsetattr(tty, TCSAFLUSH, &quiet);
  }
  if (write(tty, prompt, std::strlen(prompt)) < 0) {
    if (restore) tcsetattr(tty, TCSANOW, &saved);
    close(tty);
    Fail("cannot write to the terminal");
  }
  std::string line;
  char c;
  while (read(tty, &c, 1) == 1 && c != '\n') line.push_back(c);
  if (restore) tcsetattr(tty, TCSANOW, &saved);
  close(tty);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

int OpenForReading(const std::string& path, std::string* why) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) *why = std::strerror(errno);
  return fd;
}

long ReadSome(int handle, char* buffer, size_t size, std::string* why) {
  for (;;) {
    ssize_t got = read(handle, buffer, size);
    if (got >= 0) return long(got);
    if (errno != EINTR) {
      *why = std::strerror(errno);
      return -1;
    }
  }
}

void CloseReading(int handle) { close(handle); }

namespace {
// A file the system would start: a regular file (a folder passes access's X_OK too) with an
// execute bit for us.
bool IsProgramFile(const std::string& path) {
  struct stat s;
  return stat(path.c_str(), &s) == 0 && S_ISREG(s.st_mode) && access(path.c_str(), X_OK) == 0;
}
}  // namespace

bool FindsProgram(const std::string& program) {
  if (program.find('/') != std::string::npos) return IsProgramFile(program);
  const char* path = std::getenv("PATH");
  for (const std::string& folder : win16::SplitList(path != nullptr ? path : "", ':')) {
    // An empty entry is the current folder.
    const std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + program;
    if (IsProgramFile(candidate)) return true;
  }
  return false;
}

}  // namespace sfxpack
