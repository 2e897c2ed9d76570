// The CRC-32 of the ZIP format (reflected polynomial 0xEDB88320, register preset to all ones,
// final complement by the caller): CrcTable, built once by BuildCrcTable at image verification,
// and UpdateCrc over the one shared CrcRegister. Used by image verification, entry
// verification (FlushOutput) and the key update of the traditional decryption.
#include "SfxState.h"

namespace sfx {

// A 1 KiB block of its own: entry n is the CRC of the byte n.
alignas(64) uint32_t CrcTable[256];
uint32_t CrcRegister;

constexpr uint32_t CrcPolynomial = 0xEDB88320;  // x^32 + x^26 + ... + 1, reflected

// Entry n: n run through the register bit by bit, least significant bit first, from 0.
void BuildCrcTable() {
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? (c >> 1) ^ CrcPolynomial : c >> 1;
    CrcTable[n] = c;
  }
}

// For each byte b: CrcRegister = CrcTable[(CrcRegister ^ b) & 0xFF] ^ (CrcRegister >> 8).
// count 0 changes nothing; pieces may be of any size.
void UpdateCrc(const uint8_t* data, uint16_t count) {
  uint32_t c = CrcRegister;
  for (uint16_t i = 0; i < count; ++i) c = CrcTable[(c ^ data[i]) & 0xFF] ^ (c >> 8);
  CrcRegister = c;
}

}  // namespace sfx
