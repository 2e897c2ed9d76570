// KEYBOARD services of the platform layer: the OEM (code page 437) and ANSI (code page 1252)
// character sets and their conversions, and the conversions to and from UTF-8 that the rest of
// the layer uses at the host boundary. Implemented in src/win16/common/CodePages.cpp.
#pragma once

#include <string>
#include <string_view>

#include "win16/types.h"

namespace win16 {

// src and dest may be the same buffer. Characters without an exact counterpart map best-fit.
BOOL OemToAnsi(LPCSTR src, LPSTR dest);
BOOL AnsiToOem(LPCSTR src, LPSTR dest);
void OemToAnsiBuff(LPCSTR src, LPSTR dest, UINT count);
void AnsiToOemBuff(LPCSTR src, LPSTR dest, UINT count);
LPSTR AnsiUpper(LPSTR text);
LPSTR AnsiLower(LPSTR text);

// The Unicode code point of one byte of each code page.
char32_t OemToUnicode(BYTE c);
char32_t AnsiToUnicode(BYTE c);
// The byte of a code point, best-fit; '?' (or the given fallback) where there is none.
// exact, when not null, tells whether the mapping was exact.
BYTE UnicodeToOem(char32_t c, bool* exact = nullptr);
BYTE UnicodeToAnsi(char32_t c, bool* exact = nullptr);

// Whole texts to and from UTF-8. The *ToOem/*ToAnsi forms report through exact (when not null)
// whether every character had an exact counterpart.
std::string OemToUtf8(std::string_view oem);
std::string AnsiToUtf8(std::string_view ansi);
std::string Utf8ToOem(std::string_view utf8, bool* exact = nullptr);
std::string Utf8ToAnsi(std::string_view utf8, bool* exact = nullptr);

}  // namespace win16
