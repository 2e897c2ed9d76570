// The tables of the literal/length and distance codes, which both symbol loops read (the entry
// formats are drawn in DecoderInternal.h): BuildCodeTable judges a block's code lengths
// complete, incomplete or over-subscribed and builds the code's table, a root indexed by the
// next Width bits with sub-tables for the longer codes, each entry with what the careful and
// the fast section need of its symbol. Called by DecodeFixedBlock (once per stream record) and
// DecodeDynamicBlock (twice per block); allocates through the stream's memory functions.
#include <algorithm>
#include <bit>

#include "codec/DecoderInternal.h"

namespace sfx {

namespace {

constexpr uint32_t Mask(uint32_t n) { return (uint32_t{1} << n) - 1; }

// The next code of n bits after code, both bit-reversed: the last zero bit among the n is set
// and the bits behind it cleared (code must not be the last code of n bits, all ones).
inline uint32_t NextReversed(uint32_t code, uint32_t n) {
  const uint32_t bit = 1u << (31 - std::countl_zero(code ^ Mask(n)));
  return (code & (bit - 1)) | bit;
}

// An entry that consumes drop bits where the careful section's needs reach reach bits from the
// start of the code (never less than the entry's own bits).
inline uint32_t Pack(uint32_t drop, uint32_t reach, uint32_t fields) {
  return drop | (std::max(reach, drop) - drop) << FastOverhangShift | fields;
}

}  // namespace

uint32_t LiteralLengthEntry(uint32_t symbol, uint32_t n, uint32_t reach) {
  if (symbol < 256) return Pack(n, reach, FastLiteral | symbol << FastValueShift);
  if (symbol == 256) return Pack(n, reach, FastEnd);
  const uint32_t extra = LengthExtra[symbol - 257];
  if (extra > 5) return 0;  // length symbols 286 and 287 (extra count 99): invalid
  return Pack(n + extra, reach, FastLength | n << FastCodeBitsShift | uint32_t{LengthBase[symbol - 257]} << FastValueShift);
}

uint32_t DistanceEntry(uint32_t symbol, uint32_t n, uint32_t reach) {
  if (symbol >= 30) return 0;  // distance symbols 30 and 31: invalid
  const uint32_t extra = DistanceExtra[symbol];
  return Pack(n + extra, reach, FastDistance | n << FastCodeBitsShift | uint32_t{DistanceBase[symbol]} << FastBaseShift);
}

// RFC 1951 3.2.2: the canonical code, shortest codes first, equal lengths in symbol order; the
// codes are counted up bit-reversed (RFC 1951 3.1.1: a code's first bit is bit 0 of the index).
// The root is filled one length at a time, each length's first 2^n indices, the part filled so
// far doubled before the next length, so that every code stands at all the indices whose low
// bits it is. Codes longer than the root come in runs that share their first Width bits (a
// canonical code keeps such a run together): each run gets a sub-table as wide as its longest
// code needs, and the root index a link to it.
template <const CodeShape& shape>
uint16_t BuildCodeTable(InflateStream& stream, const uint16_t* lengths, uint16_t count, TableBlock& kept,
                        CodeTable& table, TableOverhangs& overhangs) {
  table = CodeTable{};
  overhangs = TableOverhangs{};

  // Count the lengths (at most 15: what the code-length code and the fixed code give), in
  // four tallies, one per quarter of the list: runs of equal lengths, the rule in a code, would
  // otherwise make every count wait for the one before. The sort below keeps the quarters apart
  // for the same reason, and in order.
  const uint16_t quarter = count / 4;
  const uint16_t* const part[4] = {lengths, lengths + quarter, lengths + 2 * quarter, lengths + 3 * quarter};
  const uint16_t lastPart = static_cast<uint16_t>(count - 3 * quarter);  // the last quarter takes the rest
  uint32_t tally[4][MaxCodeLength + 1] = {};
  for (uint16_t i = 0; i < quarter; ++i) {
    ++tally[0][part[0][i]];
    ++tally[1][part[1][i]];
    ++tally[2][part[2][i]];
    ++tally[3][part[3][i]];
  }
  for (uint16_t i = quarter; i < lastPart; ++i) ++tally[3][part[3][i]];
  uint32_t lengthCount[MaxCodeLength + 1];
  for (uint32_t n = 0; n <= MaxCodeLength; ++n) {
    lengthCount[n] = tally[0][n] + tally[1][n] + tally[2][n] + tally[3][n];
  }
  if (lengthCount[0] == count) return CodeComplete;  // no codes at all: no table

  // Completeness: unowned counts the patterns of the current length that no code owns yet.
  uint32_t shortest = 1;
  while (lengthCount[shortest] == 0) ++shortest;
  uint32_t longest = MaxCodeLength;
  while (lengthCount[longest] == 0) --longest;
  int32_t unowned = int32_t{1} << shortest;
  for (uint32_t n = shortest; n < longest; ++n) {
    unowned -= static_cast<int32_t>(lengthCount[n]);
    if (unowned < 0) return CodeOversubscribed;
    unowned *= 2;
  }
  unowned -= static_cast<int32_t>(lengthCount[longest]);
  if (unowned < 0) return CodeOversubscribed;
  // One single 1-bit code is complete: its other pattern decodes as an invalid entry.
  const uint16_t result = (unowned != 0 && longest != 1) ? CodeIncomplete : CodeComplete;
  if (result == CodeIncomplete && !shape.AcceptIncomplete) return CodeIncomplete;  // not used: no table

  // The root: as wide as the longest code needs, at most the shape's width. A code that is
  // complete, or an incomplete one that is used (the fixed distance code), has its shortest
  // code within it.
  const uint32_t width = std::min(shape.RootBits, longest);

  // The symbols in code order.
  uint16_t offset[MaxCodeLength + 2];
  offset[1] = 0;
  for (uint32_t n = 1; n <= MaxCodeLength; ++n) offset[n + 1] = static_cast<uint16_t>(offset[n] + lengthCount[n]);
  const uint32_t coded = offset[MaxCodeLength + 1];
  uint16_t sorted[MaxCodeLengths];  // the symbols without a code go behind, where nothing reads them
  {
    uint16_t slot[4][MaxCodeLength + 1];  // each quarter's next place for each length
    for (uint32_t n = 0; n <= MaxCodeLength; ++n) {
      slot[0][n] = static_cast<uint16_t>(n == 0 ? coded : offset[n]);
      for (int q = 1; q < 4; ++q) slot[q][n] = static_cast<uint16_t>(slot[q - 1][n] + tally[q - 1][n]);
    }
    for (uint16_t i = 0; i < quarter; ++i) {
      sorted[slot[0][part[0][i]]++] = i;
      sorted[slot[1][part[1][i]]++] = static_cast<uint16_t>(quarter + i);
      sorted[slot[2][part[2][i]]++] = static_cast<uint16_t>(2 * quarter + i);
      sorted[slot[3][part[3][i]]++] = static_cast<uint16_t>(3 * quarter + i);
    }
    for (uint16_t i = quarter; i < lastPart; ++i) sorted[slot[3][part[3][i]]++] = static_cast<uint16_t>(3 * quarter + i);
  }
  for (uint32_t n = 1; n <= MaxCodeLength; ++n) offset[n] = offset[n + 1];  // now: where length n ends

  // The most entries the build can take: the root, and behind every root index that no code of
  // at most width bits owns a sub-table as wide as the longest code needs.
  uint32_t capacity = 1u << width;
  if (longest > width) {
    uint32_t open = 1u << width;
    for (uint32_t n = shortest; n <= width; ++n) open -= lengthCount[n] << (width - n);
    capacity += open << (longest - width);
  }
  if (capacity > shape.MaxEntries) return CodeNoMemory;  // (no complete code comes near it)
  uint32_t* const entries = static_cast<uint32_t*>(TableBlockFor(stream, kept, capacity));
  if (entries == nullptr) return CodeNoMemory;
  if (result == CodeIncomplete) {  // sub-table indices no code owns are invalid too
    std::fill(entries + (1u << width), entries + capacity, 0u);
  }

  auto make = [&](uint16_t symbol, uint32_t n, uint32_t reach) {
    const uint32_t entry = shape.MakeEntry(symbol, n, reach);
    uint32_t& most = (entry & shape.LiteralFlag) != 0 ? overhangs.Literal : overhangs.Length;
    if ((entry & (shape.LiteralFlag | shape.LengthFlag)) != 0) most = std::max(most, OverhangOf(entry));
    return entry;
  };

  // The root, a length at a time; indices no code owns (an incomplete code) stay 0, invalid.
  uint32_t code = 0;  // bit-reversed
  uint32_t k = 0;     // next in sorted
  entries[0] = entries[1] = 0;  // (width is at least 1: there is a code)
  uint32_t size = 2;
  for (uint32_t n = 1; n <= width; ++n) {
    for (uint32_t end = k + lengthCount[n]; k < end; ++k) {
      entries[code] = make(sorted[k], n, width);
      if (k + 1 < coded) code = NextReversed(code, n);
    }
    if (n < width) {
      std::memcpy(entries + size, entries, size * sizeof(uint32_t));
      size *= 2;
    }
  }

  // The longer codes, in sub-tables behind links of the root.
  uint32_t used = 1u << width;
  uint32_t prefix = ~0u, runOffset = 0, runWidth = 0;
  for (uint32_t n = width + 1; n <= longest; ++n) {
    for (uint32_t end = k + lengthCount[n]; k < end; ++k) {
      if ((code & Mask(width)) != prefix) {
        prefix = code & Mask(width);
        // The run's longest code: the last code whose first bits are the same.
        uint32_t last = code, lastLength = n, j = k;
        for (uint32_t m = n; j + 1 < coded;) {
          const uint32_t following = NextReversed(last, m);
          while (j + 1 >= offset[m]) ++m;  // the length of the code after code j
          if ((following & Mask(width)) != prefix) break;
          last = following;
          lastLength = m;
          ++j;
        }
        runWidth = lastLength - width;
        runOffset = used;
        used += 1u << runWidth;
        entries[prefix] = shape.LinkFlag | runOffset << shape.OffsetShift | runWidth << FastCodeBitsShift;
      }
      // The careful section reaches through the whole sub-table index for every code in it.
      const uint32_t entry = make(sorted[k], n, width + runWidth);
      for (uint32_t index = code >> width; index < (1u << runWidth); index += 1u << (n - width)) {
        entries[runOffset + index] = entry;
      }
      if (k + 1 < coded) code = NextReversed(code, n);
    }
  }
  table = CodeTable{entries, static_cast<uint16_t>(width)};
  return result;
}

template uint16_t BuildCodeTable<LiteralLengthShape>(InflateStream&, const uint16_t*, uint16_t, TableBlock&,
                                                     CodeTable&, TableOverhangs&);
template uint16_t BuildCodeTable<DistanceShape>(InflateStream&, const uint16_t*, uint16_t, TableBlock&, CodeTable&,
                                                TableOverhangs&);
template uint16_t BuildCodeTable<FixedDistanceShape>(InflateStream&, const uint16_t*, uint16_t, TableBlock&,
                                                     CodeTable&, TableOverhangs&);

}  // namespace sfx
