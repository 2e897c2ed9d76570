// What threads beside the program's own may call on a POSIX host (win16/host.h): a reader of its
// own descriptor with positioned reads (pread), the cores of the process's affinity mask, and
// the signal mask that keeps the process's signals on the program's own thread. Owns the mask
// kept between HostBlockSignals and HostUnblockSignals.
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "win16/host.h"

namespace win16 {

struct HostReader {
  int File;
};

namespace {

sigset_t SignalsBefore;  // the mask HostBlockSignals replaced

}  // namespace

HostReader* HostOpenReader(LPCSTR dos) {
  char host[PATH_MAX];
  if (!HostPathFromDos(dos, nullptr, nullptr, host, sizeof host)) return nullptr;
  const int file = open(host, O_RDONLY | O_CLOEXEC);
  if (file == -1) return nullptr;
  return new HostReader{file};
}

bool HostReadAt(HostReader* reader, uint64_t offset, void* buffer, size_t size) {
  auto* at = static_cast<unsigned char*>(buffer);
  while (size > 0) {
    const ssize_t got = pread(reader->File, at, size, static_cast<off_t>(offset));
    if (got == -1 && errno == EINTR) continue;
    if (got <= 0) return false;
    at += got;
    size -= static_cast<size_t>(got);
    offset += static_cast<uint64_t>(got);
  }
  return true;
}

void HostCloseReader(HostReader* reader) {
  if (reader == nullptr) return;
  close(reader->File);
  delete reader;
}

unsigned HostCoreCount() {
  long cores = 0;
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) cores = CPU_COUNT(&allowed);
  if (cores < 1) cores = sysconf(_SC_NPROCESSORS_ONLN);
  return static_cast<unsigned>(cores < 1 ? 1 : cores > 64 ? 64 : cores);
}

void HostBlockSignals() {
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &SignalsBefore);
}

void HostUnblockSignals() { pthread_sigmask(SIG_SETMASK, &SignalsBefore, nullptr); }

}  // namespace win16
