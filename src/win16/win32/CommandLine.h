// The arguments of a Windows command line, split as the C runtime splits them. Plain code: the
// native test suite checks it too.
#pragma once

#include <string>
#include <vector>

namespace win16::win32 {

// The words of the command line after the program's name.
std::vector<std::wstring> SplitCommandLine(const std::wstring& tail);

}  // namespace win16::win32
