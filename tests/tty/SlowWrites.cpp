// A preloaded library for the tmux tests: every write(2) to a file under TTYTEST_SLOW_DIR waits
// TTYTEST_SLOW_MS milliseconds (default 150) first, so that a short archive takes a known while
// to unzip and a person's keys and clicks can reach the dialog during the run. The program keeps
// running between the writes (its message loop included); writes anywhere else (the terminal)
// are not touched.
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

using WriteFunction = ssize_t (*)(int, const void*, size_t);

bool UnderSlowFolder(int fd) {
  static const char* const folder = std::getenv("TTYTEST_SLOW_DIR");
  if (folder == nullptr || *folder == '\0' || fd <= 2) return false;
  char link[64];
  char path[PATH_MAX];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t length = readlink(link, path, sizeof path - 1);
  if (length <= 0) return false;
  path[length] = '\0';
  const size_t n = std::strlen(folder);
  return std::strncmp(path, folder, n) == 0 && path[n] == '/';
}

void Pause() {
  static const long ms = [] {
    const char* text = std::getenv("TTYTEST_SLOW_MS");
    return text != nullptr && *text != '\0' ? std::strtol(text, nullptr, 10) : 150L;
  }();
  timespec left{ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

}  // namespace

extern "C" ssize_t write(int fd, const void* bytes, size_t count) {
  static const auto next = reinterpret_cast<WriteFunction>(dlsym(RTLD_NEXT, "write"));
  const int saved = errno;
  if (UnderSlowFolder(fd)) Pause();
  errno = saved;
  return next(fd, bytes, count);
}
