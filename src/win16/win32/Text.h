// The program's character set (UTF-8) to and from the UTF-16 of the Win32 API: the one place
// where the program's text meets the system's, so that nothing depends on the system's ANSI or
// OEM code page. Plain code: the native test suite checks it too.
#pragma once

#include <string>
#include <string_view>

namespace win16::win32 {

// A byte that is not UTF-8 becomes U+FFFD.
std::wstring Utf8ToWide(std::string_view utf8);
// A surrogate without its other half becomes U+FFFD.
std::string WideToUtf8(std::wstring_view wide);

// Copies text into buffer of size bytes (NUL included), cut to fit between characters; returns
// the length copied.
int CopyOut(const std::string& text, char* buffer, int size);

// The wide path of a DOS name: converted, '/' made '\'.
std::wstring HostPathOf(std::string_view name);

}  // namespace win16::win32
