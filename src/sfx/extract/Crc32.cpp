// The CRC-32 of the ZIP format (reflected polynomial 0xEDB88320, register preset to all ones,
// final complement by the caller): CrcTable, built once by BuildCrcTable at image verification,
// and UpdateCrc over the one shared CrcRegister. Used by image verification, entry
// verification (FlushOutput) and the key update of the traditional decryption.
#include <bit>
#include <cstring>

#include "extract/Extract.h"

namespace sfx {

// A 1 KiB block of its own: entry n is the CRC of the byte n.
alignas(64) uint32_t CrcTable[256];
uint32_t CrcRegister;

namespace {

constexpr uint32_t CrcPolynomial = 0xEDB88320;  // x^32 + x^26 + ... + 1, reflected

// Slicing by sixteen: CrcSlice[k][n] is the register change of byte n followed by k zero bytes,
// so that sixteen bytes are taken with sixteen independent lookups instead of a chain of
// sixteen. Derived from CrcTable by BuildCrcTable; UpdateCrc gives exactly the one-table result.
constexpr int SliceBytes = 16;
alignas(64) uint32_t CrcSlice[SliceBytes][256];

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
    for (int k = 1; k < SliceBytes; ++k) {
      c = CrcTable[c & 0xFF] ^ (c >> 8);
      CrcSlice[k][n] = c;
    }
  }
}

// For each byte b: CrcRegister = CrcTable[(CrcRegister ^ b) & 0xFF] ^ (CrcRegister >> 8).
// count 0 changes nothing; pieces may be of any size.
void UpdateCrc(const uint8_t* data, uint16_t count) {
  uint32_t c = CrcRegister;
  while (count >= SliceBytes) {
    uint32_t w[4];  // the sixteen bytes in order, least significant first
    std::memcpy(w, data, 16);
    if constexpr (std::endian::native == std::endian::big) {
      for (uint32_t& x : w) x = __builtin_bswap32(x);
    }
    w[0] ^= c;
    c = CrcSlice[15][w[0] & 0xFF] ^ CrcSlice[14][(w[0] >> 8) & 0xFF] ^ CrcSlice[13][(w[0] >> 16) & 0xFF] ^
        CrcSlice[12][w[0] >> 24] ^ CrcSlice[11][w[1] & 0xFF] ^ CrcSlice[10][(w[1] >> 8) & 0xFF] ^
        CrcSlice[9][(w[1] >> 16) & 0xFF] ^ CrcSlice[8][w[1] >> 24] ^ CrcSlice[7][w[2] & 0xFF] ^
        CrcSlice[6][(w[2] >> 8) & 0xFF] ^ CrcSlice[5][(w[2] >> 16) & 0xFF] ^ CrcSlice[4][w[2] >> 24] ^
        CrcSlice[3][w[3] & 0xFF] ^ CrcSlice[2][(w[3] >> 8) & 0xFF] ^ CrcSlice[1][(w[3] >> 16) & 0xFF] ^
        CrcSlice[0][w[3] >> 24];
    data += SliceBytes;
    count = static_cast<uint16_t>(count - SliceBytes);
  }
  for (uint16_t i = 0; i < count; ++i) c = CrcTable[(c ^ data[i]) & 0xFF] ^ (c >> 8);
  CrcRegister = c;
}

}  // namespace sfx
