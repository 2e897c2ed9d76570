// The CRC-32 of the ZIP format (reflected polynomial 0xEDB88320, register preset to all ones,
// final complement by the caller): CrcTable and its slices, made when the program is compiled,
// and UpdateCrc over the register of a CrcState. Used by image verification, entry verification
// (the output end) and the key update of the traditional decryption.
//
// UpdateCrc gives exactly the one-table result, by the fastest method the processor offers:
// folding with carry-less multiplication where it has one (x86 PCLMULQDQ, and VPCLMULQDQ with
// AVX2 for 256-bit lanes, detected once, at the first update; the functions carry their own
// target attributes, so the build needs no machine flags), slicing by sixteen otherwise and
// for the bytes that folding leaves over.
#include <bit>
#include <cstring>

#include "codec/Codec.h"

#if defined(__x86_64__) || (defined(__i386__) && defined(__SSE2__))  // 32-bit x86 needs SSE2 in its ABI
#include <immintrin.h>
#define SFX_CRC_FOLDING 1
#endif

namespace sfx {

namespace {

constexpr uint32_t CrcPolynomial = 0xEDB88320;  // x^32 + x^26 + ... + 1, reflected
constexpr int SliceBytes = 16;

// Slicing by sixteen: Slice[k][n] is the register change of byte n followed by k zero bytes,
// so that sixteen bytes are taken with sixteen independent lookups instead of a chain of
// sixteen. Slice[0] is the one table: entry n is n run through the register bit by bit, least
// significant bit first, from 0.
struct CrcSlices {
  uint32_t Slice[SliceBytes][256];
};

constexpr CrcSlices MakeSlices() {
  CrcSlices t{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? (c >> 1) ^ CrcPolynomial : c >> 1;
    t.Slice[0][n] = c;
  }
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = t.Slice[0][n];
    for (int k = 1; k < SliceBytes; ++k) {
      c = t.Slice[0][c & 0xFF] ^ (c >> 8);
      t.Slice[k][n] = c;
    }
  }
  return t;
}

alignas(64) constexpr CrcSlices Slices = MakeSlices();
constexpr const uint32_t (&CrcSlice)[SliceBytes][256] = Slices.Slice;

}  // namespace

// The one table, 1 KiB (the cipher's key update reads it too).
const uint32_t (&CrcTable)[256] = Slices.Slice[0];

namespace {

uint32_t CrcBySlicing(uint32_t c, const uint8_t* data, size_t count) {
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
    count -= SliceBytes;
  }
  for (size_t i = 0; i < count; ++i) c = CrcSlice[0][(c ^ data[i]) & 0xFF] ^ (c >> 8);
  return c;
}

#if SFX_CRC_FOLDING
// Folding takes the data 64 bytes at a time in four 128-bit lanes; below this it does not pay.
constexpr size_t FoldMinimum = 64;
// The wide form takes 128 bytes at a time in four 256-bit registers (eight lanes); it pays
// from a few such steps on.
constexpr size_t WideFoldMinimum = 256;

// Folding constants: x^n mod P for the polynomial P = 0x104C11DB7, bit-reflected (33 bits) and
// shifted left by one, the form the reflected domain needs (computed by long division; the
// shift accounts for the one-bit offset of a reflected carry-less product).
//   k1 = x^(4*128+32), k2 = x^(4*128-32)   fold a lane 512 bits on
//   k3 = x^(128+32),   k4 = x^(128-32)     fold a lane 128 bits on
//   k5 = x^64                              fold 96 bits into 64
//   mu = floor(x^64 / P), reflected; p = P, reflected: the Barrett reduction to 32 bits
//   x^(8*128+32), x^(8*128-32)             fold a lane 1024 bits on (wide form)
//   x^(2*128+32), x^(2*128-32)             fold a lane 256 bits on (wide form)
alignas(16) constexpr uint64_t FoldBy8[2] = {0x1E88EF372, 0x14A7FE880};
alignas(16) constexpr uint64_t FoldBy2[2] = {0x0F1DA05AA, 0x15A546366};
alignas(16) constexpr uint64_t FoldBy4[2] = {0x154442BD4, 0x1C6E41596};  // k1, k2
alignas(16) constexpr uint64_t FoldBy1[2] = {0x1751997D0, 0x0CCAA009E};  // k3, k4
alignas(16) constexpr uint64_t Fold96[2] = {0x163CD6124, 0};             // k5
alignas(16) constexpr uint64_t Barrett[2] = {0x1DB710641, 0x1F7011641};  // p, mu

// One 128-bit lane folded forward over the distance its constants k (low, high) stand for and
// added to the data found there: (lane.low * k.low) ^ (lane.high * k.high) ^ next.
[[gnu::target("pclmul")]] inline __m128i Fold(__m128i lane, __m128i k, __m128i next) {
  return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(lane, k, 0x00), _mm_clmulepi64_si128(lane, k, 0x11)),
                       next);
}

// The register from one 128-bit lane x that stands for all data before the count bytes at data
// (a multiple of 16): those folded in 16 bytes at a time, then the lane reduced modulo P.
[[gnu::target("pclmul")]] inline uint32_t FinishFolding(__m128i x, const uint8_t* data, size_t count) {
  __m128i k = _mm_load_si128(reinterpret_cast<const __m128i*>(FoldBy1));
  for (; count >= 16; data += 16, count -= 16) {
    x = Fold(x, k, _mm_loadu_si128(reinterpret_cast<const __m128i*>(data)));
  }

  // 128 bits into 96, then 64: the low half multiplied by k4 onto the high half, the low 32
  // bits of the result by k5 onto the rest.
  const __m128i low32 = _mm_setr_epi32(-1, 0, -1, 0);
  x = _mm_xor_si128(_mm_srli_si128(x, 8), _mm_clmulepi64_si128(x, k, 0x10));
  k = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(Fold96));
  x = _mm_xor_si128(_mm_srli_si128(x, 4), _mm_clmulepi64_si128(_mm_and_si128(x, low32), k, 0x00));

  // Barrett reduction: q = low 32 bits * mu, then x + (low 32 bits of q) * p leaves the
  // remainder in bits 32..63.
  k = _mm_load_si128(reinterpret_cast<const __m128i*>(Barrett));
  __m128i q = _mm_and_si128(_mm_clmulepi64_si128(_mm_and_si128(x, low32), k, 0x10), low32);
  x = _mm_xor_si128(x, _mm_clmulepi64_si128(q, k, 0x00));
  return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(x, 4)));
}

// The register after count bytes (count >= FoldMinimum, a multiple of 16), by folding: the
// data, with the register added to its first four bytes, is a polynomial that is reduced 128
// bits at a time (four lanes while 64 bytes remain, then one) and finally modulo P.
[[gnu::target("pclmul")]] uint32_t CrcByFolding(uint32_t c, const uint8_t* data, size_t count) {
  auto load = [](const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
  __m128i x0 = _mm_xor_si128(load(data), _mm_cvtsi32_si128(static_cast<int>(c)));
  __m128i x1 = load(data + 16), x2 = load(data + 32), x3 = load(data + 48);
  data += 64;
  count -= 64;

  __m128i k = _mm_load_si128(reinterpret_cast<const __m128i*>(FoldBy4));
  while (count >= 64) {
    x0 = Fold(x0, k, load(data));
    x1 = Fold(x1, k, load(data + 16));
    x2 = Fold(x2, k, load(data + 32));
    x3 = Fold(x3, k, load(data + 48));
    data += 64;
    count -= 64;
  }

  // The four lanes into one.
  k = _mm_load_si128(reinterpret_cast<const __m128i*>(FoldBy1));
  __m128i x = Fold(x0, k, x1);
  x = Fold(x, k, x2);
  x = Fold(x, k, x3);
  return FinishFolding(x, data, count);
}

// The wide form's functions are built for VPCLMULQDQ and AVX2 whatever the build's own flags.
#define SFX_WIDE_TARGET gnu::target("pclmul,avx2,vpclmulqdq")
[[SFX_WIDE_TARGET]] inline __m256i LoadWide(const uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
// Fold in both lanes of a register at once.
[[SFX_WIDE_TARGET]] inline __m256i FoldWide(__m256i lane, __m256i k, __m256i next) {
  return _mm256_xor_si256(
      _mm256_xor_si256(_mm256_clmulepi64_epi128(lane, k, 0x00), _mm256_clmulepi64_epi128(lane, k, 0x11)), next);
}
// Folding constants (low, high) in both lanes.
[[SFX_WIDE_TARGET]] inline __m256i WideConstants(const uint64_t* k) {
  return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(k)));
}

// The same over count bytes (count >= WideFoldMinimum, a multiple of 16) with 256-bit
// registers, each two lanes of the narrow form side by side: four registers while 128 bytes
// remain, then down to one lane and on as the narrow form goes.
[[SFX_WIDE_TARGET]] uint32_t CrcByWideFolding(uint32_t c, const uint8_t* data, size_t count) {
  __m256i y0 = _mm256_xor_si256(LoadWide(data), _mm256_zextsi128_si256(_mm_cvtsi32_si128(static_cast<int>(c))));
  __m256i y1 = LoadWide(data + 32), y2 = LoadWide(data + 64), y3 = LoadWide(data + 96);
  data += 128;
  count -= 128;

  __m256i k = WideConstants(FoldBy8);
  while (count >= 128) {
    y0 = FoldWide(y0, k, LoadWide(data));
    y1 = FoldWide(y1, k, LoadWide(data + 32));
    y2 = FoldWide(y2, k, LoadWide(data + 64));
    y3 = FoldWide(y3, k, LoadWide(data + 96));
    data += 128;
    count -= 128;
  }

  // The four registers into one, then its two lanes into one.
  k = WideConstants(FoldBy2);
  __m256i y = FoldWide(y0, k, y1);
  y = FoldWide(y, k, y2);
  y = FoldWide(y, k, y3);
  const __m128i x = Fold(_mm256_castsi256_si128(y), _mm_load_si128(reinterpret_cast<const __m128i*>(FoldBy1)),
                         _mm256_extracti128_si256(y, 1));
  return FinishFolding(x, data, count);
}

// What the processor offers, looked up once.
struct Multiplies {
  bool Carryless = false;      // PCLMULQDQ
  bool WideCarryless = false;  // VPCLMULQDQ and AVX2 as well
};

const Multiplies& ProcessorMultiplies() {
  static const Multiplies found = [] {
    __builtin_cpu_init();
    Multiplies m;
    m.Carryless = __builtin_cpu_supports("pclmul");
    m.WideCarryless = m.Carryless && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("vpclmulqdq");
    return m;
  }();
  return found;
}
#endif

}  // namespace

void UpdateCrc(CrcState& crc, const uint8_t* data, size_t count) {
  uint32_t c = crc.Register;
  size_t left = count;
#if SFX_CRC_FOLDING
  if (left >= FoldMinimum && crc.Folding) {
    const Multiplies& has = ProcessorMultiplies();
    if (has.Carryless) {
      const size_t folded = left & ~size_t{15};
      const bool wide = folded >= WideFoldMinimum && has.WideCarryless && crc.WideFolding;
      c = wide ? CrcByWideFolding(c, data, folded) : CrcByFolding(c, data, folded);
      data += folded;
      left -= folded;
    }
  }
#endif
  crc.Register = CrcBySlicing(c, data, left);
}

}  // namespace sfx
