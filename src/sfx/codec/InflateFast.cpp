// The fast section of the symbol loop DecodeCodes (Inflate.cpp): DecodeFastSymbols decodes
// symbols with the block's tables (CodeTables.cpp) while no symbol can meet the end of the
// input chunk or a window flush, and leaves the decoder exactly where the careful section would
// have left it. It calls nothing.
#include <algorithm>
#include <bit>
#include <cstring>

#include "codec/DecoderInternal.h"

// The fast section is compiled twice where the program can choose when it is loaded (GCC's
// function clones, resolved by the ELF loader): for the x86-64 baseline, and for processors of
// the x86-64-v3 level, whose shifts and bit extraction (BMI2) take fewer steps.
#if defined(__x86_64__) && defined(__ELF__) && defined(__GNUC__) && !defined(__clang__)
#define SFX_FAST_SECTION_CLONES [[gnu::target_clones("default", "arch=x86-64-v3")]]
#else
#define SFX_FAST_SECTION_CLONES
#endif

namespace sfx {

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
// at a time would (a distance shorter than the length repeats the latest bytes). Whole steps of
// N bytes, N at most the distance, so that every step reads bytes that are final already; the
// last step may pass the match's end by up to N - 1 bytes, and the N bytes behind the end are
// read first and put back afterwards: they are history that later matches may still reach.
template <uint32_t N>
inline void CopySteps(uint8_t* dst, const uint8_t* src, uint32_t length) {
  uint8_t behind[N];
  std::memcpy(behind, dst + length, N);
  CopyChunk<N>(dst, src);
  for (uint32_t k = N; k < length; k += N) CopyChunk<N>(dst + k, src + k);
  std::memcpy(dst + length, behind, N);
}

// The same for distance 1: the latest byte, length times.
inline void RepeatByte(uint8_t* dst, uint32_t length) {
  const uint64_t eight = uint64_t{dst[-1]} * 0x0101010101010101u;
  uint64_t sixteen[2] = {eight, eight};
  uint8_t behind[16];
  std::memcpy(behind, dst + length, 16);
  for (uint32_t k = 0; k < length; k += 16) std::memcpy(dst + k, sixteen, 16);
  std::memcpy(dst + length, behind, 16);
}

// Distances 2 to 15: N-byte steps (N at least the distance) that move on by the distance.
// Each step reads the distance bytes before it, which are final (the step before wrote them),
// and writes N: the first distance of them are the match's, the rest are written again by the
// next step. The last step passes the match's end by at most N - 1 bytes; the 16 bytes behind
// the end are read first and put back afterwards, as in CopySteps.
template <uint32_t N>
inline void CopyNear(uint8_t* dst, uint32_t distance, uint32_t length) {
  uint8_t behind[16];
  std::memcpy(behind, dst + length, 16);
  uint8_t* const end = dst + length;
  const uint8_t* src = dst - distance;
  do {
    CopyChunk<N>(dst, src);
    src += distance;
    dst += distance;
  } while (dst < end);
  std::memcpy(end, behind, 16);
}

// src lies gap bytes before dst, at dst (distance 32768: every byte is its own source), or
// ahead of it in the window's older bytes (gap then wraps around, as an unsigned difference, to
// far more than 16): forward steps read every byte of a source ahead before the steps behind
// them overwrite it.
inline void CopyMatch(uint8_t* dst, const uint8_t* src, uint32_t length) {
  const uint32_t gap = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(dst) - reinterpret_cast<uintptr_t>(src));
  if (gap - 1 >= 15) {  // 0, or 16 and more
    CopySteps<16>(dst, src, length);
  } else if (gap >= 8) {
    CopyNear<16>(dst, gap, length);
  } else if (gap == 1) {
    RepeatByte(dst, length);
  } else {
    CopyNear<8>(dst, gap, length);
  }
}

// A match whose source lies ahead of the destination, in the window's older bytes (16-bit
// arithmetic reduced modulo 32768, as in DecodeCodes); the destination cannot reach 32768, the
// source can, and then goes on at 0.
[[gnu::noinline]] void CopyFromOlderBytes(uint8_t* window, uint32_t pos, uint32_t distance, uint32_t length) {
  uint32_t source = (pos - distance) & (WindowSpan - 1);
  while (length > 0) {
    uint32_t run = WindowSpan - source;
    if (run > length) run = length;
    CopyWithinWindow(window + pos, window + source, run);
    pos += run;
    length -= run;
    source = (source + run) & (WindowSpan - 1);
  }
}

}  // namespace

// The bit buffer holds 56 to 63 bits after each refill, and all its 64 bits are the stream's
// next bits: the load puts the input's next 8 bytes behind the bits already there. A round
// takes one refill and then up to three literals (at most 45 bits) or one length with its
// distance (at most 20 + 28 bits), and looks up the next symbol's entry (at most 15 bits) from
// the bits behind those, before the next refill; every entry starts within the first 33 bits of
// the round, so that everything the careful section would read for it (its reach, below 32
// bits) lies among the 64.
//
// The careful section takes whole bytes as its needs ask for them; beside the bits consumed,
// held follows how many bits beyond the consumed position it would hold, less the rounding up
// to whole bytes: every entry raises it to the entry's reach and then takes the entry's drop
// off. On the way out the bytes read beyond those are given back to the chunk (or, where the
// careful section would have taken more, taken from the bits looked ahead), so that BitBuffer,
// BitCount and the input position are exactly what the byte-at-a-time primitives leave.
//
// Where the block's code allows (byLastEntry: HoldingFollowsLastEntry), held is worked out only on the way out,
// from the last entry consumed and the bits consumed in all.
template <bool ByLastEntry>
[[gnu::always_inline]] inline void DecodeSymbols(FastCursor& cursor, const uint8_t* inLimit, uint8_t* window,
                                                 const CodeTable& literalTable, const CodeTable& distanceTable) {
  uint64_t bitBuffer = cursor.BitBuffer;
  uint32_t bitCount = cursor.BitCount;  // in its low six bits: the bits above them are left over
  int32_t held = static_cast<int32_t>(cursor.BitCount);
  uint32_t last = 0;  // the last entry consumed (ByLastEntry)
  const uint8_t* in = cursor.In;
  uint8_t* out = window + cursor.Pos;
  uint8_t* const outLimit = window + FastWindowLimit;
  // Without a distance code every length is the careful section's: one invalid entry.
  static constexpr uint32_t NoDistances[1] = {0};
  const uint32_t* const literals = literalTable.Entries;
  const uint32_t* const distances = distanceTable.Entries != nullptr ? distanceTable.Entries : NoDistances;
  const uint32_t literalWidth = literalTable.Width;
  const uint32_t literalMask = (1u << literalWidth) - 1;
  const uint32_t distanceWidth = distanceTable.Entries != nullptr ? distanceTable.Width : 0;
  const uint32_t distanceMask = (1u << distanceWidth) - 1;

  // Refills to 56..63 bits: the bits above bitCount already hold the next bytes' bits in the
  // same places, so OR-ing the load over them changes nothing there.
  auto refill = [&] {
    bitBuffer |= LoadLittle64(in) << (bitCount & 63);
    in += (~bitCount & 63) >> 3;
    bitCount |= 56;
  };
  // The root entry of the next literal/length symbol: a link is followed only at the top of
  // a round (follow), off the path of the literals, which seldom need one.
  auto lookup = [&] { return literals[bitBuffer & literalMask]; };
  auto follow = [&](uint32_t e) {
    return literals[(e >> FastLinkShift) + ((bitBuffer >> literalWidth) & ((1u << CodeBitsOf(e)) - 1))];
  };
  // Consumes an entry of either table.
  auto consume = [&](uint32_t e) {
    if constexpr (ByLastEntry) {
      last = e;
    } else {
      const int32_t overhang = static_cast<int32_t>(OverhangOf(e));
      held -= static_cast<int32_t>(e & 63);
      if (held < overhang) held = overhang;
    }
    bitBuffer >>= e & 63;
    bitCount -= e;  // the drop, and borrows above the low six bits
  };

  // Each symbol's entry is looked up as soon as the bits before it are consumed, so that the
  // load overlaps the stores of the symbol before.
  refill();
  uint32_t entry = lookup();
  while (in <= inLimit && out < outLimit) {
    refill();
    if (entry & FastLiteral) {
      *out++ = static_cast<uint8_t>(entry >> FastValueShift);
      consume(entry);
      entry = lookup();
      if (entry & FastLiteral) {
        *out++ = static_cast<uint8_t>(entry >> FastValueShift);
        consume(entry);
        entry = lookup();
        if (entry & FastLiteral) {
          *out++ = static_cast<uint8_t>(entry >> FastValueShift);
          consume(entry);
          entry = lookup();
        }
      }
      continue;
    }
    if ((entry & FastLength) == 0) [[unlikely]] {
      // A link (the literals that need one take a round of their own), the end of block or an
      // invalid code: the last two are the careful section's.
      if ((entry & FastLink) == 0) break;
      entry = follow(entry);
      if (entry & FastLiteral) {
        *out++ = static_cast<uint8_t>(entry >> FastValueShift);
        consume(entry);
        entry = lookup();
        continue;
      }
      if ((entry & FastLength) == 0) break;
    }

    // A length with its extra bits, then a distance with its: both must be had, or the careful
    // section takes the length itself.
    const uint32_t lengthDrop = entry & 63;
    const uint64_t afterLength = bitBuffer >> lengthDrop;
    uint32_t d = distances[afterLength & distanceMask];
    if ((d & FastDistance) == 0) [[unlikely]] {  // a link, an unowned distance pattern, or no distance code
      if ((d & FastDistanceLink) == 0) break;
      d = distances[(d >> FastBaseShift) + ((afterLength >> distanceWidth) & ((1u << CodeBitsOf(d)) - 1))];
      if ((d & FastDistance) == 0) break;
    }
    const uint32_t length =
        (entry >> FastValueShift) + ((static_cast<uint32_t>(bitBuffer) & ((1u << lengthDrop) - 1)) >> CodeBitsOf(entry));
    const uint32_t distance =
        (d >> FastBaseShift) + ((static_cast<uint32_t>(afterLength) & ((1u << (d & 63)) - 1)) >> CodeBitsOf(d));
    consume(entry);
    consume(d);
    entry = lookup();

    // The source: distance bytes back, or where that is before the window, the same place in
    // its older bytes (reduced modulo 32768, without a branch: which of the two it is changes
    // from match to match in the first part of every window). Only a source in the older bytes
    // can reach the window's end.
    const uint32_t pos = static_cast<uint32_t>(out - window);
    const uint8_t* const src = window + ((pos - distance) & (WindowSpan - 1));
    if (src + length + 16 <= window + DecoderWindowSize) [[likely]] {
      CopyMatch(out, src, length);
    } else {
      CopyFromOlderBytes(window, pos, distance, length);
    }
    out += length;
  }

  bitCount &= 63;
  if constexpr (ByLastEntry) {
    const int32_t consumed = static_cast<int32_t>((in - cursor.In) * 8 + cursor.BitCount - bitCount);
    held = std::max(held - consumed, static_cast<int32_t>(OverhangOf(last)));
  }
  // Give back the bytes read beyond those the careful section would hold (whole bytes: the
  // difference rounded down to them is what its rounding up leaves), or take the few more it
  // would have.
  const int32_t giveBack = (static_cast<int32_t>(bitCount) - held) >> 3;
  in -= giveBack;
  bitCount = static_cast<uint32_t>(static_cast<int32_t>(bitCount) - giveBack * 8);
  cursor = FastCursor{static_cast<uint32_t>(bitBuffer & ((uint64_t{1} << bitCount) - 1)), bitCount, in,
                      static_cast<uint32_t>(out - window)};
}

SFX_FAST_SECTION_CLONES
void DecodeFastSymbols(FastCursor& cursor, const uint8_t* inLimit, uint8_t* window, const CodeTable& literals,
                       const CodeTable& distances, bool byLastEntry) {
  if (byLastEntry) {
    DecodeSymbols<true>(cursor, inLimit, window, literals, distances);
  } else {
    DecodeSymbols<false>(cursor, inLimit, window, literals, distances);
  }
}

}  // namespace sfx
