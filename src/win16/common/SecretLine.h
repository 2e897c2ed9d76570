// Shared by both backends' HostReadSecretLine: the line read from a password file, taken into
// the caller's buffer as it is (UTF-8, the program's character set). Implemented in common/Strings.cpp (plain code).
#pragma once

#include <cstddef>
#include <vector>

#include "win16/types.h"

namespace win16 {

// bytes holds what was read, its first got bytes the line (its line feed not among them).
// failed: the read failed; more: the file went on past the limit without a line feed. A CR
// before the line feed is dropped. Returns the length copied into buffer (size bytes, the NUL
// included), or HostLineUnreadable, HostLineTooLong, HostLineNotAnsi. Every copy is wiped,
// bytes included.
int TakeSecretLine(std::vector<char>& bytes, size_t got, bool failed, bool more, LPSTR buffer,
                   int size);

}  // namespace win16
