// Kernel-internal: the host folder behind GetWindowsDirectory (WIN.INI lives there).
// Implemented in kernel/System.cpp.
#pragma once

#include <string>

namespace win16 {
const std::string& WindowsDirectoryHost();
}  // namespace win16
