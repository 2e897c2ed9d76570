// The 16-bit in-memory dialog template converted to the 32-bit form the system's dialog manager
// reads. Plain code: the native test suite checks it too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace win16::win32 {

// The 32-bit template of the 16-bit one in bytes: the item count becomes a word, texts become
// UTF-16 (from the ANSI code page), 0xFF and an ordinal become 0xFFFF and the ordinal, the
// predefined class bytes 0x80-0x85 become 0xFFFF and the same number, every item starts on a
// DWORD boundary, and the creation data keeps its bytes behind a word that counts them. Edit
// controls lose WS_BORDER and get WS_EX_CLIENTEDGE, the sunken frame of the system's dialogs.
// False, with out left empty, when the 16-bit template runs past its end or names a class byte
// that does not exist.
bool ConvertDialogTemplate(const uint8_t* bytes, size_t size, std::vector<uint8_t>* out);

}  // namespace win16::win32
