// Reads the fields of a 16-bit in-memory dialog template in file order, little-endian, never
// past the end: a read that does not fit turns Ok false and leaves the cursor at the end. The
// dialog manager builds its dialogs from what it reads; the Win32 backend converts templates
// with it.
#pragma once

#include <cstddef>
#include <string>

#include "win16/types.h"

namespace win16::user {

struct TemplateCursor {
  const BYTE* Bytes;
  size_t Size;
  size_t Pos = 0;
  bool Ok = true;
  BYTE U8() {
    if (Pos + 1 > Size) return Fail();
    return Bytes[Pos++];
  }
  WORD U16() {
    if (Pos + 2 > Size) return Fail();
    WORD v = WORD(Bytes[Pos] | (Bytes[Pos + 1] << 8));
    Pos += 2;
    return v;
  }
  DWORD U32() {
    WORD lo = U16();
    return MAKELONG(lo, U16());
  }
  // A NUL-terminated text, without its NUL.
  std::string Text() {
    std::string s;
    while (Pos < Size && Bytes[Pos]) s += char(Bytes[Pos++]);
    if (Pos >= Size) return Fail(), s;
    Pos++;
    return s;
  }
  // A name or an ordinal: 0xFF and a 16-bit number, else a NUL-terminated text.
  bool AtOrdinal() const { return Pos < Size && Bytes[Pos] == 0xFF; }
  std::string NameOrOrdinal(WORD* ordinal) {
    *ordinal = 0;
    if (AtOrdinal()) {
      Pos++;
      *ordinal = U16();
      return {};
    }
    return Text();
  }
  BYTE Fail() {
    Ok = false;
    Pos = Size;
    return 0;
  }
};

}  // namespace win16::user
