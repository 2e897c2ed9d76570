// What an entry name may hold: the one rule that the stub applies before it writes a file and
// sfxpack before it packs one, so that the two never disagree. Plain code over a name in the
// program's character set (UTF-8, '/' or '\' between parts); the rules of Windows alone are the
// Windows backend's (HostIsPlainName, win32/Names.h), which both use as well.
#pragma once

#include <string_view>

namespace sfx {

enum class NameFault {
  None,
  Control,   // a control character (C0, DEL or C1) or a NUL byte: names that drive a terminal
  NotUtf8,   // bytes that are no UTF-8 (a name marked UTF-8 that is not)
  Absolute,  // a separator first: a path from the root, a server or a device
  Drive,     // "C:..."
  Climbs,    // a ".." part: a folder above
  NoFile,    // "." parts only: the folder the name is joined to, never a file in it
};

// The first fault of name, None when it may be written (inside the target folder, as it is).
NameFault FindNameFault(std::string_view name);
// Why, in words (for sfxpack's refusal).
const char* NameFaultText(NameFault fault);

}  // namespace sfx
