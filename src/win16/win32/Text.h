// The platform's character sets (OEM code page 437, ANSI code page 1252) to and from the UTF-16
// of the Win32 API, through the layer's own tables, so that a file behaves as on Linux.
#pragma once

#include <string>
#include <string_view>

namespace win16::win32 {

std::wstring OemToWide(std::string_view oem);
std::wstring AnsiToWide(std::string_view ansi);
// exact, when not null, tells whether every character had a counterpart.
std::string WideToOem(std::wstring_view wide, bool* exact = nullptr);
std::string WideToAnsi(std::wstring_view wide, bool* exact = nullptr);
std::string WideToUtf8(std::wstring_view wide);
std::wstring Utf8ToWide(std::string_view utf8);  // a byte that is not UTF-8 becomes U+FFFD

// Copies text into buffer of size bytes (NUL included), cut to fit; returns the length copied.
int CopyOut(const std::string& text, char* buffer, int size);

// A host path whose OEM form lost characters (a folder named outside the code page) is kept
// with that form, so that the lossy name opens the file it came from.
void RememberHostPath(const std::string& oem, const std::wstring& wide);
// The wide path of a DOS name: the remembered one, else the name converted.
std::wstring HostPathOf(std::string_view oem);

}  // namespace win16::win32
