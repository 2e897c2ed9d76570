// The CRC-32 of the ZIP format (reflected polynomial 0xEDB88320, register preset to all ones,
// final complement by the caller): CrcTable, built once by BuildCrcTable at image verification,
// and UpdateCrc over the one shared CrcRegister. Used by image verification, entry
// verification (FlushOutput) and the key update of the traditional decryption.
#include <bit>
#include <cstring>

#include "SfxState.h"

namespace sfx {

// A 1 KiB block of its own: entry n is the CRC of the byte n.
alignas(64) uint32_t CrcTable[256];
uint32_t CrcRegister;

namespace {

constexpr uint32_t CrcPolynomial = 0xEDB88320;  // x^32 + x^26 + ... + 1, reflected

// Slicing by eight: CrcSlice[k][n] is the register change of byte n followed by k zero bytes,
// so that eight bytes are taken with eight independent lookups instead of a chain of eight.
// Derived from CrcTable by BuildCrcTable; UpdateCrc gives exactly the one-table result.
alignas(64) uint32_t CrcSlice[8][256];

}  // namespace

// Entry n: n run through the register bit by bit, least significant bit first, from 0.
void BuildCrcTable() {
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? (c >> 1) ^ CrcPolynomial : c >> 1;
    CrcTable[n] = c;
  }
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = CrcTable[n];
    CrcSlice[0][n] = c;
    for (int k = 1; k < 8; ++k) {
      c = CrcTable[c & 0xFF] ^ (c >> 8);
      CrcSlice[k][n] = c;
    }
  }
}

// For each byte b: CrcRegister = CrcTable[(CrcRegister ^ b) & 0xFF] ^ (CrcRegister >> 8).
// count 0 changes nothing; pieces may be of any size.
void UpdateCrc(const uint8_t* data, uint16_t count) {
  uint32_t c = CrcRegister;
  while (count >= 8) {
    uint32_t low, high;  // the eight bytes in order, least significant first
    std::memcpy(&low, data, 4);
    std::memcpy(&high, data + 4, 4);
    if constexpr (std::endian::native == std::endian::big) {
      low = __builtin_bswap32(low);
      high = __builtin_bswap32(high);
    }
    low ^= c;
    c = CrcSlice[7][low & 0xFF] ^ CrcSlice[6][(low >> 8) & 0xFF] ^ CrcSlice[5][(low >> 16) & 0xFF] ^
        CrcSlice[4][low >> 24] ^ CrcSlice[3][high & 0xFF] ^ CrcSlice[2][(high >> 8) & 0xFF] ^
        CrcSlice[1][(high >> 16) & 0xFF] ^ CrcSlice[0][high >> 24];
    data += 8;
    count = static_cast<uint16_t>(count - 8);
  }
  for (uint16_t i = 0; i < count; ++i) c = CrcTable[(c ^ data[i]) & 0xFF] ^ (c >> 8);
  CrcRegister = c;
}

}  // namespace sfx
