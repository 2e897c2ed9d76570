// Writes the fields of a 16-bit in-memory dialog template in file order, little-endian. The
// message box builds its dialog with it; tests build theirs on top of it.
#pragma once

#include <string>
#include <vector>

#include "win16/types.h"

namespace win16::user {

struct TemplateFieldWriter {
  std::vector<BYTE> Bytes;
  void U8(BYTE v) { Bytes.push_back(v); }
  void U16(WORD v) {
    U8(BYTE(v));
    U8(BYTE(v >> 8));
  }
  void U32(DWORD v) {
    U16(LOWORD(v));
    U16(HIWORD(v));
  }
  void Text(const std::string& s) {
    for (char c : s) U8(BYTE(c));
    U8(0);
  }
};

}  // namespace win16::user
