// The fast section of the symbol loop DecodeCodes (Inflate.cpp): DecodeFastSymbols decodes
// symbols with the block's fast tables (FastTables.cpp) while no symbol can meet the end of the
// input chunk or a window flush, and leaves the decoder exactly where the careful section would
// have left it. It calls nothing.
#include <bit>
#include <cstring>

#include "decoder/DecoderInternal.h"

// The fast section is compiled twice where the program can choose when it is loaded (GCC's
// function clones, resolved by the ELF loader): for the x86-64 baseline, and for processors of
// the x86-64-v3 level, whose shifts and bit extraction (BMI2) take fewer steps.
#if defined(__x86_64__) && defined(__ELF__) && defined(__GNUC__) && !defined(__clang__)
#define SFX_FAST_SECTION_CLONES [[gnu::target_clones("default", "arch=x86-64-v3")]]
#else
#define SFX_FAST_SECTION_CLONES
#endif

namespace sfx {

bool FastSectionEnabled = true;

namespace {

inline uint64_t LoadLittle64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

template <uint32_t N>
inline void CopyChunk(uint8_t* dst, const uint8_t* src) {
  uint8_t chunk[N];
  std::memcpy(chunk, src, N);
  std::memcpy(dst, chunk, N);
}

// Copies length bytes to dst from distance bytes before it, as dst[k] = dst[k - distance] one
// at a time would (a distance shorter than the length repeats the latest bytes), and writes
// nothing behind dst + length: those window bytes are history that later matches may reach.
// With steps of N bytes and a distance of at least N, every step reads bytes that are final
// already; the last step is placed to end exactly at the match's end.
template <uint32_t N>
inline void CopySteps(uint8_t* dst, uint32_t distance, uint32_t length) {
  const uint8_t* src = dst - distance;
  for (uint32_t k = 0; k + N < length; k += N) CopyChunk<N>(dst + k, src + k);
  CopyChunk<N>(dst + length - N, src + length - N);
}

inline void CopyMatch(uint8_t* dst, uint32_t distance, uint32_t length) {
  if (distance >= 16 && length >= 16) {
    CopySteps<16>(dst, distance, length);
  } else if (distance >= 8 && length >= 8) {
    CopySteps<8>(dst, distance, length);
  } else if (distance >= 4 && length >= 4) {
    CopySteps<4>(dst, distance, length);
  } else if (distance == 1) {
    std::memset(dst, dst[-1], length);
  } else if (distance >= 2 && length <= 4) {
    CopySteps<2>(dst, distance, length);  // length 3 or 4: two steps of 2
  } else {
    const uint8_t* src = dst - distance;
    for (uint32_t k = 0; k < length; ++k) dst[k] = src[k];
  }
}

}  // namespace

// The bit buffer holds 56 to 63 bits after each refill, enough for the longest literal/length
// code with its extra bits and distance code with its extra bits, 15 + 5 + 15 + 13 = 48 bits,
// or for two literals and the lookup after them. A round refills once, and a second time after a
// long match only where the chunk still holds 8 bytes.
//
// The careful section takes whole bytes as its needs ask for them; beside the bits consumed,
// slack follows how many bits beyond the consumed position it would hold: every entry raises it
// to the entry's reach and then takes the entry's drop off. On the way out the bytes read
// beyond those are given back to the chunk, so that BitBuffer, BitCount and the input position
// are exactly what the byte-at-a-time primitives leave.
SFX_FAST_SECTION_CLONES
void DecodeFastSymbols(FastCursor& cursor, const uint8_t* inLimit, uint8_t* window, const FastCode& code) {
  uint64_t bitBuffer = cursor.BitBuffer;
  uint32_t bitCount = cursor.BitCount;
  uint32_t slack = cursor.BitCount;
  const uint8_t* in = cursor.In;
  uint32_t pos = cursor.Pos;
  const uint32_t* const literals = code.Literals;
  const uint32_t* const distances = code.Distances;
  auto max = [](uint32_t a, uint32_t b) { return a > b ? a : b; };

  // Refills to 56..63 bits: the bits above bitCount already hold the next bytes' bits in the
  // same places, so OR-ing the load over them changes nothing there.
  auto refill = [&] {
    bitBuffer |= LoadLittle64(in) << bitCount;
    in += (63 - bitCount) >> 3;
    bitCount |= 56;
  };
  // The entry of the next symbol; needs 15 bits in the buffer.
  auto lookup = [&] {
    uint32_t e = literals[bitBuffer & ((1u << FastLiteralBits) - 1)];
    if (e & FastLink) {
      e = literals[((e >> 16) & 0xFFF) + ((bitBuffer >> FastLiteralBits) & ((1u << (e >> 28)) - 1))];
    }
    return e;
  };

  // Each symbol's entry is looked up as soon as the bits before it are consumed, so that the
  // load overlaps the stores of the symbol before. A literal leaves at least 41 bits, enough
  // for that; a match refills first.
  refill();
  uint32_t entry = lookup();
  while (in <= inLimit && pos < FastWindowLimit) {
    refill();
    uint32_t drop = entry & 63;
    if (entry & FastLiteral) {
      // A literal leaves at least 41 bits: a second one is taken at once, and still leaves the
      // 15 bits the next lookup needs.
      window[pos++] = static_cast<uint8_t>(entry >> 16);
      slack = max(slack, (entry >> 6) & 31) - drop;
      bitBuffer >>= entry & 63;
      bitCount -= drop;
      entry = lookup();
      if (entry & FastLiteral) {
        drop = entry & 63;
        window[pos++] = static_cast<uint8_t>(entry >> 16);
        slack = max(slack, (entry >> 6) & 31) - drop;
        bitBuffer >>= entry & 63;
        bitCount -= drop;
        entry = lookup();
      }
      continue;
    }
    if ((entry & FastLength) == 0) break;  // end of block or an invalid code: the careful section's

    // A length with its extra bits, then a distance with its: both must be had, or the careful
    // section takes the length itself.
    const uint32_t length =
        ((entry >> 16) & 0x1FF) + static_cast<uint32_t>((bitBuffer & ((1u << drop) - 1)) >> ((entry >> 25) & 15));
    const uint64_t afterLength = bitBuffer >> drop;
    const uint32_t slackAfterLength = max(slack, (entry >> 6) & 31) - drop;
    uint32_t d = distances[afterLength & ((1u << FastDistanceBits) - 1)];
    if (d & FastDistanceLink) {
      const uint32_t width = (d >> 11) & 15;
      d = distances[(d >> 17) + ((afterLength >> FastDistanceBits) & ((1u << width) - 1))];
    }
    if ((d & FastDistance) == 0) break;  // an unowned distance pattern, or no distance code
    const uint32_t distanceDrop = d & 63;
    const uint32_t distance =
        (d >> 17) + static_cast<uint32_t>((afterLength & ((1u << distanceDrop) - 1)) >> ((d >> 11) & 15));
    slack = max(slackAfterLength, (d >> 6) & 31) - distanceDrop;
    bitBuffer = afterLength >> distanceDrop;
    bitCount -= drop + distanceDrop;
    // The next lookup needs 15 bits; a match may leave as few as 8. Where the chunk has no 8
    // bytes left for a refill, the match is copied and the fast section ends behind it.
    bool last = false;
    if (bitCount < 15) {
      if (in > inLimit) {
        last = true;
      } else {
        refill();
      }
    }
    if (!last) entry = lookup();

    if (distance <= pos) {
      CopyMatch(window + pos, distance, length);
      pos += length;
      if (last) break;
      continue;
    }
    // The source lies ahead of the destination, in the window's older bytes (16-bit arithmetic
    // reduced modulo 32768, as in DecodeCodes); the destination cannot reach 32768, the source
    // can, and then goes on at 0.
    uint32_t source = (pos - distance) & (WindowSpan - 1);
    uint32_t left = length;
    while (left > 0) {
      uint32_t run = WindowSpan - source;
      if (run > left) run = left;
      CopyWithinWindow(window + pos, window + source, run);
      pos += run;
      left -= run;
      source = (source + run) & (WindowSpan - 1);
    }
    if (last) break;
  }

  // Give back the bytes read beyond those the careful section would hold: whole bytes, since
  // both counts moved by the same drops.
  const uint32_t giveBack = (bitCount - slack) >> 3;
  in -= giveBack;
  bitCount -= giveBack * 8;
  cursor = FastCursor{static_cast<uint32_t>(bitBuffer & ((uint64_t{1} << bitCount) - 1)), bitCount, in, pos};
}

}  // namespace sfx
