// KEYBOARD services of the platform layer: the program's character set and code page 437.
// The program's 8-bit text is UTF-8 in both of the platform's roles (OEM for DOS names, ANSI for
// texts shown and passed to Windows functions), as a Windows program with a UTF-8 active code
// page has it: OemToAnsi and AnsiToOem lose nothing, so they copy. Code page 437 is what ZIP
// entry names without the UTF-8 flag are written in. Also the UTF-8 helpers that step, cut and
// measure text by characters. Implemented in src/win16/common/CodePages.cpp.
#pragma once

#include <string>
#include <string_view>

#include "win16/types.h"

namespace win16 {

// src and dest may be the same buffer.
BOOL OemToAnsi(LPCSTR src, LPSTR dest);
BOOL AnsiToOem(LPCSTR src, LPSTR dest);
void OemToAnsiBuff(LPCSTR src, LPSTR dest, UINT count);
void AnsiToOemBuff(LPCSTR src, LPSTR dest, UINT count);
// The ASCII letters only; bytes of other characters stay as they are.
LPSTR AnsiUpper(LPSTR text);
LPSTR AnsiLower(LPSTR text);

// Code page 437: the code point of a byte; the byte of a code point, -1 when it has none.
char32_t Cp437ToUnicode(BYTE c);
int UnicodeToCp437(char32_t c);
std::string Cp437ToUtf8(std::string_view cp437);
// False (cp437 then incomplete) when a character has no byte in code page 437 or the text is
// not UTF-8.
bool Utf8ToCp437(std::string_view utf8, std::string& cp437);

// What NextUtf8 returns for a byte that does not start a well-formed character (an overlong
// form, a surrogate, a cut-off sequence); the byte alone is consumed.
constexpr char32_t BadUtf8 = 0xFFFD;
// The continuation bytes that follow lead in a UTF-8 sequence: 0 for ASCII, 1 to 3 for a lead
// byte, -1 for a byte that starts no sequence (a continuation byte, 0xF8 and above).
constexpr int Utf8TrailBytes(BYTE lead) {
  return lead < 0x80 ? 0 : (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2 : (lead & 0xF8) == 0xF0 ? 3 : -1;
}
// The code point at byte i of utf8 (i < size), i moved past it.
char32_t NextUtf8(std::string_view utf8, size_t& i);
void AppendUtf8(std::string& out, char32_t c);
// UTF-8 to and from UTF-16, in any string of 16-bit units (std::u16string; std::wstring where
// the system's wide characters are UTF-16): a byte that is not UTF-8 becomes U+FFFD, as does a
// surrogate without its other half.
template <class Units>
Units Utf8ToUtf16(std::string_view utf8) {
  using Unit = typename Units::value_type;
  Units out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    char32_t c = NextUtf8(utf8, i);
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(Unit(0xD800 + (c >> 10)));
      out.push_back(Unit(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(Unit(c));
    }
  }
  return out;
}
template <class Unit>
std::string Utf16ToUtf8(const Unit* units, size_t count) {
  std::string out;
  out.reserve(count);
  for (size_t i = 0; i < count; i++) {
    char32_t c = char16_t(units[i]);
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < count && char16_t(units[i + 1]) >= 0xDC00 &&
        char16_t(units[i + 1]) < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (char16_t(units[i + 1]) - 0xDC00);
      i++;
    } else if (c >= 0xD800 && c < 0xE000) {
      c = BadUtf8;
    }
    AppendUtf8(out, c);
  }
  return out;
}
bool IsUtf8(std::string_view text);
// The length of the longest start of text of at most bytes bytes that ends between characters.
size_t Utf8Fit(std::string_view text, size_t bytes);
// The start of the character before byte i (0 at 0).
size_t PrevUtf8(std::string_view text, size_t i);
// The control characters: C0 (below 0x20), DEL and C1 (0x80-0x9F). They type nothing and are
// never sent to a terminal as they are.
constexpr bool IsControlChar(char32_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0); }
// Terminal cells a character takes: 2 for East Asian wide characters and emoji, 0 for
// combining marks and other characters drawn with the one before, 1 for the rest.
int CharCells(char32_t c);
int TextCells(std::string_view text);
// The length in bytes of the longest start of text that fits in cells.
size_t FitCells(std::string_view text, int cells);

}  // namespace win16
