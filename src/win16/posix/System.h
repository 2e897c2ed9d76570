// Kernel-internal: the host folder behind GetWindowsDirectory (WIN.INI lives there), in
// posix/System.cpp; keeping secrets out of core dumps, in posix/CoreDumps.cpp.
#pragma once

#include <cstddef>
#include <string>

namespace win16 {
const std::string& WindowsDirectoryHost();

// The user's own folder under the shared /tmp (win16-UID, mode 0700), made when missing and
// checked at every call without following a link: a folder, this user's, open to nobody else.
// Empty when it is not (another user made one of that name first). In posix/Profile.cpp.
std::string PrivateTempFolder();

// Called when a secret (a password) is about to enter the process: from then on the process
// writes no core dump at all (not dumpable, core size limit 0). A password passes through
// memory the layer cannot mark, the terminal library's input, the message queue, the stack of
// every copy, and the keys derived from it decrypt as well as the password itself, so only a
// measure for the whole process leaves no copy in a core file. Once on, it stays on.
void KeepSecretsOutOfCoreDumps();
// Marks the pages that hold bytes at block as never to be dumped (MADV_DONTDUMP), for the
// blocks a secret lives in for long; holds also where a core is written despite the above.
void ExcludeFromCoreDumps(const void* block, size_t bytes);
}  // namespace win16
