// The codec's own interface between its files: the lookup-table entry format, the table
// builder's results, the constant DEFLATE tables, the steps of Inflate and its fast section.
// Used by codec/*.cpp and by the codec's tests, fuzzers and benchmarks; the rest of the stub
// sees only codec/Codec.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "codec/Codec.h"

namespace sfx {

// ---- Results of BuildDecodeTable ------------------------------------------------------------
constexpr uint16_t CodeComplete = 0;          // complete, one single 1-bit code, or all lengths 0
constexpr uint16_t CodeIncomplete = 1;        // patterns left over: they decode as Op 99
constexpr uint16_t CodeOversubscribed = 2;    // more codes than patterns: no table made
constexpr uint16_t CodeNoMemory = 3;          // a local block could not be had: nothing kept

// ---- One lookup-table entry -----------------------------------------------------------------
//
//   +------+------+---------------------------+
//   |  Op  | Bits |  Value (or a link's Next) |
//   +------+------+---------------------------+
//   Op 0..13  length/distance symbol with Op extra bits; Value = its base
//   Op 15     end of block (symbol 256);                  Value = 256
//   Op 16     literal, or a symbol of an all-simple code; Value = the symbol
//   Op 17+    link: the code goes on in a sub-table indexed by Op - 16 further bits, which
//             begins Next entries behind the build's root
//   Op 99     invalid: an unowned pattern, or length symbol 286/287
//   Bits      bits of the code that this table consumes (a link: the width of its table)
//
// All tables of one build lie in one local block: the root table first, its sub-tables behind
// it, each one reached through the link that opens it. A build is referred to by its root.
// The third field is one 16-bit word, a value or a link's Next: an invalid entry copies it
// from the entry made before it, whichever of the two that was. (DecodeEntry is declared in
// codec/Codec.h, since the stream record keeps its tables.)

constexpr uint8_t OpEndOfBlock = 15;
constexpr uint8_t OpLiteral = 16;
constexpr uint8_t OpInvalid = 99;

// The largest length list of one build (the fixed literal/length code) and the deepest table
// nesting of BuildDecodeTable (16 bits of code, one level per bit at the narrowest).
constexpr uint16_t MaxCodeLengths = 288;
constexpr int MaxTableLevels = 16;
constexpr int MaxCodeLength = 16;

// ---- Constant tables (DecodeTables.cpp) ------------------------------------------------------
extern const uint16_t LengthBase[31];      // symbols 257..287 (286, 287: 0)
extern const uint16_t LengthExtra[31];     // symbols 257..287 (286, 287: 99 = invalid)
extern const uint16_t DistanceBase[30];
extern const uint16_t DistanceExtra[30];
extern const uint8_t CodeLengthOrder[19];  // RFC 1951 3.2.7: 16, 17, 18, 0, 8, 7, ...
extern const uint16_t LowBitMask[17];      // entry n = 2^n - 1
constexpr uint16_t CodeLengthBits = 7;  // the lookup width of the code-length code

// Bytes taken again at the end of input that a valid stream may need: its last need (at most
// 16 bits) finds at least one bit of the stream left, so at most 15 bits, two bytes, are
// gathered beyond the end. A stream that needs more has been cut short and ends with result 1.
constexpr uint16_t MaxEndRetakes = 2;

// ---- Table construction (BuildDecodeTable.cpp) ------------------------------------------------
// The code-length code's table (the literal/length and distance codes have their own format,
// BuildCodeTable below). Builds the lookup tables of the canonical code given by lengths[0..n-1] (0 = no code).
// Symbols below s are simple (Value = symbol, Op 16 below 256, 15 from 256 on); symbol v >= s
// takes Value base[v - s] and Op extra[v - s]. width: in, the lookup width asked for; out, the
// width used (clamped to the shortest and longest length; 0 with no table).
// Results: CodeComplete (also one single 1-bit code, and all lengths 0: table null),
// CodeIncomplete (tables built; the caller frees them), CodeOversubscribed (nothing made),
// CodeNoMemory (the build is freed, table null). An incomplete code whose tables would not fit
// one local block is returned as CodeIncomplete with no table.
// With reuse, the build is made in reuse's block when it fits there, else in a larger block
// that replaces it (the old one freed first; empty when none can be had): table is then that
// block, which stays reuse's and is not freed by the caller. The blocks come from the stream's
// memory functions.
uint16_t BuildDecodeTable(InflateStream& stream, const uint16_t* lengths, uint16_t n, uint16_t s,
                          const uint16_t* base, const uint16_t* extra, DecodeEntry*& table, uint16_t& width,
                          TableBlock* reuse = nullptr);
// Frees the build whose root is table, sub-tables and all; null does nothing.
void FreeDecodeTables(InflateStream& stream, DecodeEntry* table);
// The stream's memory functions (the C library's when it has none).
void* AllocateBlock(InflateStream& stream, uint32_t bytes);
void ReleaseBlock(InflateStream& stream, void* block);
// Releases kept's block, if it has one, and empties it.
void ReleaseTableBlock(InflateStream& stream, TableBlock& kept);
// A kept block of at least capacity 4-byte entries: kept's own when it holds them, else a new
// one that replaces it (the old one released first). Null when none can be had; kept is then
// empty.
inline void* TableBlockFor(InflateStream& stream, TableBlock& kept, uint32_t capacity) {
  if (kept.Capacity >= capacity) return kept.Entries;
  ReleaseTableBlock(stream, kept);
  void* block = AllocateBlock(stream, capacity * static_cast<uint32_t>(sizeof(DecodeEntry)));
  if (block != nullptr) kept = TableBlock{block, capacity};
  return block;
}

// ---- Steps of Inflate (Inflate.cpp) ----------------------------------------------------------
// They work on the stream record and reach its ends through stream.Ends, which Inflate sets.
uint16_t DecodeBlock(InflateStream& stream, uint16_t& last);
uint16_t DecodeStoredBlock(InflateStream& stream);
uint16_t DecodeFixedBlock(InflateStream& stream);
uint16_t DecodeDynamicBlock(InflateStream& stream);
// The symbols of a block with its two tables (distances may be null: no distance code);
// byLastEntry: see HoldingFollowsLastEntry.
uint16_t DecodeCodes(InflateStream& stream, const CodeTable& literals, const CodeTable& distances, bool byLastEntry);
// The next input byte into dest: 8, or 0 (dest unchanged) at the end of the input.
uint16_t NextInputByte(InflateStream& stream, uint16_t& dest);
// Hands the first n bytes of the window to the output stage, flushing every full stage.
void FlushWindow(InflateStream& stream, uint16_t n);

// Copies run bytes within the window from src to dst exactly as window[dst++] = window[src++]
// one at a time would, and writes nothing outside the run (the bytes behind it are history that
// later matches may still reach). With the two at least 8 bytes apart, 8-byte steps read only
// bytes that are final already; the last step is placed to end exactly at the run's end.
inline void CopyWithinWindow(uint8_t* dst, const uint8_t* src, uint32_t run) {
  const uint32_t gap = dst > src ? static_cast<uint32_t>(dst - src) : static_cast<uint32_t>(src - dst);
  if (gap >= 8 && run >= 8) {
    uint32_t k = 0;
    for (; k + 8 < run; k += 8) std::memcpy(dst + k, src + k, 8);
    uint8_t chunk[8];
    std::memcpy(chunk, src + run - 8, 8);
    std::memcpy(dst + run - 8, chunk, 8);
  } else if (gap >= 8 && run >= 4) {
    uint8_t head[4], tail[4];  // the source does not overlap the run: read both, then write
    std::memcpy(head, src, 4);
    std::memcpy(tail, src + run - 4, 4);
    std::memcpy(dst, head, 4);
    std::memcpy(dst + run - 4, tail, 4);
  } else if (gap == 1 && dst > src) {
    std::memset(dst, *src, run);  // distance 1: the latest byte, run times
  } else if (gap != 0) {
    // A distance shorter than the length repeats the latest bytes; a source just ahead of the
    // destination reads each byte before it is overwritten.
    for (uint32_t k = 0; k < run; ++k) dst[k] = src[k];
  }
  // gap 0: the distance is the whole window; every byte is copied onto itself.
}

// ---- The tables of both sections (CodeTables.cpp) and the fast section (InflateFast.cpp) ----
// The fast section is on unless a test turns it off in its stream (InflateStream::FastSection)
// to compare it with the careful section alone: the two must give the same results, calls of
// the ends and stream record.

// Both sections read one table per code, built for each block from its code lengths (the
// fixed code's once per stream record), one 32-bit entry per index:
//
//   literal/length table                 distance table
//   bits  0..5   Drop                    bits  0..5   Drop
//   bit   6      FastLiteral             bit   6      FastDistance
//   bit   7      FastLength              bit   7      FastDistanceLink
//   bits  8..11  code length (link: sub-table width, both tables)
//   bits 12..16  Overhang (not in a link, both tables)
//   bit  17      FastLink                bits 17..31  base (link: sub-table offset)
//   bit  18      FastEnd (end of block)
//   bits 19..31  link: sub-table offset
//   bits 23..31  literal: the byte; length: base
//
// The values stand at the top, so that they are had with one shift.
//
// Drop is what the entry consumes: the code, and for a length or a distance its extra bits
// too (at most 28); the bit buffer is shifted by the entry's low six bits as they stand. An
// entry with no kind flag is invalid: an unowned pattern of an incomplete code, length symbols
// 286 and 287, distance symbols 30 and 31. The root is indexed by the next Width bits (the
// table's width: the root width of its kind, or the longest code when that is shorter); a root
// index whose code is longer links to a sub-table indexed by the bits behind the root, as
// wide as the longest code on that prefix needs, whose entries are whole entries like the
// root's (codes of 15 bits at most: one level of sub-tables).
//
// The careful section takes bytes as its needs ask for them: Width bits before it looks a
// symbol up, for a link Width plus the sub-table's width, then a length's or a distance's
// extra bits. Its reach for a symbol is the farthest of those from the start of the code;
// Overhang is the reach minus Drop, so that the fast section can give back exactly the bytes
// the careful section would not yet have taken. Reaches stay below 32.
constexpr uint32_t FastLiteralBits = 11;
constexpr uint32_t FastDistanceBits = 8;
// A complete code of at most 288 symbols and 15 bits needs at most 2342 entries with an
// 11-bit root, one of 32 symbols at most 402 with an 8-bit root (zlib's "enough 288 11 15" and
// "enough 32 8 15"); a build takes the bound of BuildCodeTable, a few thousand entries at most,
// well within one block. (The 11-bit root measured 1-2 % faster than a 10-bit one on
// programs, the same on text, where the larger fill per block takes back what the fewer
// sub-table steps give.)
constexpr uint32_t FastLiteral = 1u << 6, FastLength = 1u << 7, FastLink = 1u << 17, FastEnd = 1u << 18;
constexpr uint32_t FastDistance = 1u << 6, FastDistanceLink = 1u << 7;
constexpr uint32_t FastCodeBitsShift = 8, FastOverhangShift = 12;
constexpr uint32_t FastValueShift = 23, FastLinkShift = 19;  // literal/length table
constexpr uint32_t FastBaseShift = 17;                       // distance table: base and link offset
// Sub-table offsets fit their fields: a complete code's open root indices each begin at least
// two longer codes, so the bound of BuildCodeTable stays below 2^11 + 144 * 2^4 entries for the
// literal/length code and 2^8 + 15 * 2^7 for the distance code.
constexpr uint32_t FastLiteralLengthEntries = 1u << (32 - FastLinkShift);
constexpr uint32_t FastDistanceEntries = 1u << (32 - FastBaseShift);
inline uint32_t CodeBitsOf(uint32_t entry) { return (entry >> FastCodeBitsShift) & 15; }
inline uint32_t OverhangOf(uint32_t entry) { return (entry >> FastOverhangShift) & 31; }

// The entries of a symbol whose code has n bits and which the careful section reaches reach
// bits for (CodeTables.cpp).
uint32_t LiteralLengthEntry(uint32_t symbol, uint32_t n, uint32_t reach);
uint32_t DistanceEntry(uint32_t symbol, uint32_t n, uint32_t reach);

// What sets the two kinds of table apart.
struct CodeShape {
  uint32_t RootBits;       // the root's width at most
  bool AcceptIncomplete;   // an incomplete code is built (the fixed distance code) or refused
  uint32_t LinkFlag, OffsetShift;  // a link's flag and the place of its offset
  uint32_t MaxEntries;             // what the offset field holds
  uint32_t LiteralFlag, LengthFlag;            // the kinds whose overhangs are counted
  uint32_t (*MakeEntry)(uint32_t symbol, uint32_t n, uint32_t reach);
};
inline constexpr CodeShape LiteralLengthShape{FastLiteralBits, false, FastLink, FastLinkShift, FastLiteralLengthEntries,
                                              FastLiteral, FastLength, LiteralLengthEntry};
inline constexpr CodeShape DistanceShape{FastDistanceBits, false, FastDistanceLink, FastBaseShift, FastDistanceEntries,
                                         FastDistance, 0, DistanceEntry};
inline constexpr CodeShape FixedDistanceShape{FastDistanceBits, true, FastDistanceLink, FastBaseShift,
                                              FastDistanceEntries, FastDistance, 0, DistanceEntry};

// The largest overhang of a table's literals (of a distance table: its distances) and of its
// lengths, for ByLastEntry.
struct TableOverhangs {
  uint32_t Literal = 0, Length = 0;
};

// Builds the table of the canonical code given by lengths[0..count-1] (0 = no code) in kept,
// which is replaced by a larger block when the build needs more. Results: CodeComplete (also
// one single 1-bit code; all lengths 0: table null), CodeIncomplete (built only with
// shape.AcceptIncomplete, its unowned patterns invalid; else no table), CodeOversubscribed
// (nothing made), CodeNoMemory (no block; kept is empty).
// (One function for each of the three shapes, so that its entries are made inline.)
template <const CodeShape& shape>
uint16_t BuildCodeTable(InflateStream& stream, const uint16_t* lengths, uint16_t count, TableBlock& kept,
                        CodeTable& table, TableOverhangs& overhangs);

// ByLastEntry: no entry's overhang is more than the reach of any entry that may follow it
// (literals and distances: every literal/length entry; lengths: every distance entry; taken as
// the width of that entry's table, which every entry reaches). Then the careful section's
// holding after an entry is the larger of that entry's overhang and what it held before the
// fast section less every bit consumed since: the entries before it no longer count, and the
// fast section need not follow the holding entry by entry.
inline bool HoldingFollowsLastEntry(const CodeTable& literals, const TableOverhangs& l, const CodeTable& distances,
                                    const TableOverhangs& d) {
  return l.Literal <= literals.Width && d.Literal <= literals.Width &&
         (distances.Entries == nullptr || l.Length <= distances.Width);
}

// DecodeCodes decodes symbols in its fast section while the current chunk holds 8 more bytes
// (a 64-bit load) and the window has room before 32768 for three literals or a longest match
// copied in 16-byte steps (which may pass the match's end by up to 15 bytes, into the 8 bytes
// behind the window proper at most: DecoderWindowSize).
constexpr uint32_t FastInputBytes = 8;
constexpr uint32_t FastWindowLimit = DecoderWindowSize - 258 - 16;
static_assert(FastWindowLimit + 258 <= WindowSpan);

// The locals of DecodeCodes that its fast section works on.
struct FastCursor {
  uint32_t BitBuffer;
  uint32_t BitCount;
  const uint8_t* In;
  uint32_t Pos;
};

// Decodes symbols from cursor while cursor.In <= inLimit and cursor.Pos < FastWindowLimit, up
// to a symbol it leaves to the careful section; cursor is left as the careful section would
// leave its locals at that point.
[[gnu::noinline]] void DecodeFastSymbols(FastCursor& cursor, const uint8_t* inLimit, uint8_t* window,
                                         const CodeTable& literals, const CodeTable& distances, bool byLastEntry);

}  // namespace sfx
