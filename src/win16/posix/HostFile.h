// Kernel-internal: whole host files read and written through the C library's streams, for the
// layer's small text files (WIN.INI, /proc/self/maps, headless scripts and dumps). Implemented
// in posix/HostFile.cpp.
#pragma once

#include <string>
#include <string_view>

namespace win16 {

// The whole content of a host file; false (and text empty) when it cannot be opened or read.
bool ReadHostFile(const char* path, std::string* text);
// Replaces a host file's content with text; false when it cannot be written completely.
bool WriteHostFile(const char* path, std::string_view text);

}  // namespace win16
