// The fast section's tables (the entry format is drawn in DecoderInternal.h): BuildFastCode
// turns a block's code lengths into a literal/length and a distance table, each a root indexed
// by the next bits with sub-tables for the longer codes, and every entry's reach taken from the
// careful section's tables. Called by DecodeFixedBlock (once per
// stream record) and DecodeDynamicBlock (once per block); reads the careful section's tables only.
#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>

#include "codec/DecoderInternal.h"

namespace sfx {

namespace {

constexpr uint32_t Mask(uint32_t n) { return (uint32_t{1} << n) - 1; }

// Follows the careful section's way through its tables to the symbol whose code, first bit in
// bit 0, is code: its needs are the table width, and at every link the link's sub-table width
// behind the bits consumed so far. Returns the symbol's entry; reach gets the farthest need.
// (A code no longer than the root ends there: most codes take no step.)
[[gnu::always_inline]] inline const DecodeEntry* CarefulWay(const DecodeEntry* table, uint32_t width, uint32_t code,
                                                            uint32_t n, uint32_t& reach) {
  uint32_t consumed = 0;
  reach = width;
  const DecodeEntry* entry = table + (code & Mask(width));
  if (n <= width) return entry;
  while (entry->Op > OpLiteral && entry->Op != OpInvalid) {
    consumed += entry->Bits;
    const uint32_t j = entry->Op - 16u;
    reach = std::max(reach, consumed + j);
    entry = table + entry->Value + ((code >> consumed) & Mask(j));
  }
  return entry;
}

// An entry that consumes drop bits where the careful section's needs reach reach bits from the
// start of the code, or 0 (the careful section's) when the reach is 32 or more.
uint32_t Pack(uint32_t drop, uint32_t reach, uint32_t fields) {
  reach = std::max(reach, drop);  // (the careful section's needs cover the code)
  return reach < 32 ? drop | (reach - drop) << FastOverhangShift | fields : 0;
}

// The fast entry of one symbol of length n with the given code (bit-reversed), or 0 when the
// careful section is to take it.
[[gnu::always_inline]] inline uint32_t LiteralEntry(const DecodeEntry* careful, uint32_t width, uint32_t code,
                                                    uint32_t n) {
  uint32_t reach;
  const DecodeEntry* e = CarefulWay(careful, width, code, n, reach);
  if (e->Op == OpLiteral) return Pack(n, reach, FastLiteral | (e->Value & 0xFFu) << 16);
  if (e->Op > 5) return 0;  // end of block, or length symbol 286/287
  const uint32_t extra = e->Op;
  return Pack(n + extra, std::max(reach, n + extra), FastLength | n << 10 | uint32_t{e->Value} << 16);
}

[[gnu::always_inline]] inline uint32_t DistanceEntry(const DecodeEntry* careful, uint32_t width, uint32_t code,
                                                     uint32_t n) {
  uint32_t reach;
  const DecodeEntry* e = CarefulWay(careful, width, code, n, reach);
  if (e->Op > 13) return 0;  // an unowned pattern
  const uint32_t extra = e->Op;
  return Pack(n + extra, std::max(reach, n + extra), FastDistance | n << 8 | uint32_t{e->Value} << 12);
}

// The next code of n bits after code, both bit-reversed: the last zero bit among the n is set
// and the bits behind it cleared (code must not be the last code of n bits, all ones).
inline uint32_t NextReversed(uint32_t code, uint32_t n) {
  const uint32_t bit = 1u << (31 - std::countl_zero(code ^ Mask(n)));
  return (code & (bit - 1)) | bit;
}

// Fills table (root of rootBits, sub-tables behind it, capacity entries in all) with the
// entries of the canonical code lengths[0..count-1] (RFC 1951 3.2.2): the codes counted up
// bit-reversed, length by length (each entry finds its symbol by its code in the careful
// section's tables). The root is filled one
// length at a time, each length's first 2^n indices, the part filled so far doubled before the
// next length, so that every code is repeated over all the indices whose low bits it is.
// Indices no code owns (an incomplete code) stay 0. Returns false when the sub-tables do not
// fit.
template <typename MakeEntry>
bool FillTable(const uint16_t* lengths, uint16_t count, uint32_t rootBits, uint32_t* table, uint32_t capacity,
               uint32_t linkFlag, uint32_t offsetShift, uint32_t widthShift, MakeEntry makeEntry) {
  // (Counted in four interleaved tallies: runs of equal lengths, the rule in a code, would
  // otherwise make every count wait for the one before.)
  uint32_t tally[4][MaxCodeLength + 1] = {};
  uint16_t at = 0;
  for (; at + 4 <= count; at += 4) {
    ++tally[0][lengths[at]];
    ++tally[1][lengths[at + 1]];
    ++tally[2][lengths[at + 2]];
    ++tally[3][lengths[at + 3]];
  }
  for (; at < count; ++at) ++tally[0][lengths[at]];
  uint16_t lengthCount[MaxCodeLength + 1];
  for (uint32_t n = 0; n <= MaxCodeLength; ++n) {
    lengthCount[n] = static_cast<uint16_t>(tally[0][n] + tally[1][n] + tally[2][n] + tally[3][n]);
  }
  uint16_t offset[MaxCodeLength + 2];
  offset[1] = 0;
  for (uint32_t n = 1; n <= MaxCodeLength; ++n) offset[n + 1] = static_cast<uint16_t>(offset[n] + lengthCount[n]);
  const uint32_t coded = offset[MaxCodeLength + 1];
  for (uint32_t n = 1; n <= MaxCodeLength; ++n) offset[n] = offset[n + 1];  // now: where length n ends

  uint32_t code = 0;  // bit-reversed
  uint32_t k = 0;     // next in sorted
  table[0] = table[1] = 0;
  uint32_t size = 2;
  for (uint32_t n = 1; n <= rootBits; ++n) {
    for (uint32_t end = k + lengthCount[n]; k < end; ++k) {
      table[code] = makeEntry(code, n);
      if (k + 1 < coded) code = NextReversed(code, n);
    }
    if (n < rootBits) {
      std::memcpy(table + size, table, size * sizeof(uint32_t));
      size *= 2;
    }
  }
  if (k == coded) return true;

  // Codes longer than the root, in runs that share their first rootBits bits (a canonical code
  // keeps such a run together): each run gets a sub-table as wide as its longest code needs.
  uint32_t used = 1u << rootBits;
  uint32_t prefix = ~0u, offsetOfRun = 0, width = 0;
  for (uint32_t n = rootBits + 1; n <= MaxCodeLength; ++n) {
    for (uint32_t end = k + lengthCount[n]; k < end; ++k) {
      if ((code & Mask(rootBits)) != prefix) {
        prefix = code & Mask(rootBits);
        // The run's longest code: the last code whose first bits are the same.
        uint32_t last = code, lastLength = n, j = k;
        for (uint32_t m = n; j + 1 < coded;) {
          uint32_t following = NextReversed(last, m);
          while (j + 1 >= offset[m]) ++m;  // the length of the code after code j
          if ((following & Mask(rootBits)) != prefix) break;
          last = following;
          lastLength = m;
          ++j;
        }
        width = lastLength - rootBits;
        if (used + (1u << width) > capacity) return false;
        offsetOfRun = used;
        used += 1u << width;
        table[prefix] = linkFlag | offsetOfRun << offsetShift | width << widthShift;
      }
      const uint32_t entry = makeEntry(code, n);
      for (uint32_t index = code >> rootBits; index < (1u << width); index += 1u << (n - rootBits)) {
        table[offsetOfRun + index] = entry;
      }
      if (k + 1 < coded) code = NextReversed(code, n);
    }
  }
  return true;
}

}  // namespace

namespace {

// The most overhang of the entries of each kind, for ByLastEntry. (Every entry reaches at least
// as far as the lookup width of the careful section's table it comes from.)
struct Overhangs {
  uint32_t Literal = 0, Length = 0, Distance = 0;
};

inline uint32_t OverhangOf(uint32_t entry) { return entry >> FastOverhangShift; }

}  // namespace

void BuildFastCode(const uint16_t* literalLengths, uint16_t nl, const DecodeEntry* literals, uint16_t literalWidth,
                   const uint16_t* distanceLengths, uint16_t nd, const DecodeEntry* distances,
                   uint16_t distanceWidth, FastCode& code) {
  code.Usable = false;
  if (literals == nullptr) return;
  Overhangs o;
  auto literalEntry = [&](uint32_t c, uint32_t n) {
    const uint32_t entry = LiteralEntry(literals, literalWidth, c, n);
    const uint32_t overhang = OverhangOf(entry);
    o.Literal = std::max(o.Literal, entry & FastLiteral ? overhang : 0);
    o.Length = std::max(o.Length, entry & FastLiteral ? 0 : overhang);
    return entry;
  };
  if (!FillTable(literalLengths, nl, FastLiteralBits, code.Literals, FastLiteralEntries, FastLink, 16, 10, literalEntry)) {
    return;
  }
  if (distances == nullptr) {
    std::fill(std::begin(code.Distances), std::end(code.Distances), 0u);  // lengths go carefully
  } else {
    auto distanceEntry = [&](uint32_t c, uint32_t n) {
      const uint32_t entry = DistanceEntry(distances, distanceWidth, c, n);
      o.Distance = std::max(o.Distance, OverhangOf(entry));
      return entry;
    };
    if (!FillTable(distanceLengths, nd, FastDistanceBits, code.Distances, FastDistanceEntries, FastDistanceLink, 12, 8,
                   distanceEntry)) {
      return;
    }
  }
  // A literal or a distance is followed by a literal or a length, a length by a distance.
  // (Without a distance code no length is taken in the fast section.)
  code.ByLastEntry = o.Literal <= literalWidth && o.Distance <= literalWidth &&
                     (distances == nullptr || o.Length <= distanceWidth);
  code.Usable = true;
}

}  // namespace sfx
