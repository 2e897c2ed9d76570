// Keeping secrets out of core dumps (posix/System.h): the whole process made non-dumpable
// once a password is about to enter it, and the pages of long-lived secret storage marked
// never to be dumped. Used by the EDIT control's password fields and the host's password-file
// reader. Holds only the flag that the process measure is on.
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>

#include "posix/System.h"

namespace win16 {

void KeepSecretsOutOfCoreDumps() {
  static bool done = false;
  if (done) return;
  done = true;
  prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  // Where the system dumps non-dumpable processes all the same (fs.suid_dumpable 2), the size
  // limit still stops a core file, and core handlers that read the limit honour it.
  rlimit none{0, 0};
  setrlimit(RLIMIT_CORE, &none);
}

void ExcludeFromCoreDumps(const void* block, size_t bytes) {
  if (block == nullptr || bytes == 0) return;
  const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t start = reinterpret_cast<uintptr_t>(block) & ~(page - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + bytes + page - 1) & ~(page - 1);
  madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTDUMP);
}

}  // namespace win16
