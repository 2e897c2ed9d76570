// Huffman table construction: BuildDecodeTable turns a list of code lengths into multi-level
// lookup tables (one root of the lookup width, sub-tables behind link entries) and judges the
// code complete, incomplete or over-subscribed; FreeDecodeTables releases a build. A build is
// one block from the stream's memory functions; exhaustion is a result of its own. Called by the
// block routines of Inflate.cpp. Also the blocks of every table: AllocateBlock and ReleaseBlock
// over the stream's memory functions and ReleaseTableBlock over the kept blocks (used by
// CodeTables.cpp and Inflate.cpp too; TableBlockFor is inline in DecoderInternal.h).
#include <cstdlib>

#include "codec/DecoderInternal.h"

namespace sfx {

namespace {

// A block holds at most 0xFFFF bytes (what the stub's local blocks hold): the most entries one
// build can have.
constexpr uint32_t MaxBuildEntries = 0xFFFF / sizeof(DecodeEntry);

// The most entries the build can take, tables of every level together, capped at what one local
// block holds: the root, and at each deeper level one table per pattern of the bits consumed
// above it that no code of at most that many bits owns (count includes the unowned patterns as
// codes of the longest length, so every such pattern begins longer codes), each table at most
// as wide as the longest code needs and never wider than levelBits.
uint32_t BuildBound(const int32_t* count, int shortest, int longest, int levelBits) {
  uint32_t bound = uint32_t{1} << levelBits;
  for (int above = levelBits; above < longest; above += levelBits) {
    int64_t open = int64_t{1} << above;
    for (int length = shortest; length <= above; ++length) open -= int64_t{count[length]} << (above - length);
    const int widest = longest - above < levelBits ? longest - above : levelBits;
    const int64_t more = open << widest;
    if (bound + more >= MaxBuildEntries) return MaxBuildEntries;
    bound += static_cast<uint32_t>(more);
  }
  return bound < MaxBuildEntries ? bound : MaxBuildEntries;
}

}  // namespace

// Walk of the canonical codes shortest first, with the code kept bit-reversed so that its first
// bit is bit 0 of the table index (RFC 1951 3.1.1: Huffman codes are packed starting with the
// most significant bit of the code). Entries are replicated over every index whose low bits
// are the code, so that decoding is one index per level.
uint16_t BuildDecodeTable(InflateStream& stream, const uint16_t* lengths, uint16_t n, uint16_t s,
                          const uint16_t* base, const uint16_t* extra, DecodeEntry*& table, uint16_t& width,
                          TableBlock* reuse) {
  table = nullptr;

  // Count the lengths. A length above 16 or a list above 288 is no code this decoder makes.
  if (n > MaxCodeLengths) return CodeOversubscribed;
  // (Counted in four tallies, one per quarter of the list: runs of equal lengths, the rule in a
  // code, would otherwise make every count wait for the one before. The sort below keeps the
  // quarters apart for the same reason.)
  const uint16_t quarter = n / 4;
  const uint16_t* const part[4] = {lengths, lengths + quarter, lengths + 2 * quarter, lengths + 3 * quarter};
  const uint16_t lastPart = static_cast<uint16_t>(n - 3 * quarter);  // the last quarter takes the rest
  int32_t tally[4][MaxCodeLength + 1] = {};
  for (uint16_t i = 0; i < quarter; ++i) {
    const uint16_t a = part[0][i], b = part[1][i], c = part[2][i], d = part[3][i];
    if ((a > MaxCodeLength) | (b > MaxCodeLength) | (c > MaxCodeLength) | (d > MaxCodeLength)) {
      return CodeOversubscribed;
    }
    ++tally[0][a];
    ++tally[1][b];
    ++tally[2][c];
    ++tally[3][d];
  }
  for (uint16_t i = quarter; i < lastPart; ++i) {
    if (part[3][i] > MaxCodeLength) return CodeOversubscribed;
    ++tally[3][part[3][i]];
  }
  int32_t count[MaxCodeLength + 1];
  for (int j = 0; j <= MaxCodeLength; ++j) count[j] = tally[0][j] + tally[1][j] + tally[2][j] + tally[3][j];

  // No codes at all: no table.
  if (count[0] == n) {
    width = 0;
    return CodeComplete;
  }

  // The shortest and the longest length; the lookup width is clamped between them and is the
  // number of bits each level of tables indexes.
  int shortest = 1;
  while (count[shortest] == 0) ++shortest;
  int longest = MaxCodeLength;
  while (count[longest] == 0) --longest;
  int levelBits = width;
  if (levelBits < shortest) levelBits = shortest;
  if (levelBits > longest) levelBits = longest;
  width = static_cast<uint16_t>(levelBits);

  // Completeness: unowned counts the patterns of the current length that no code owns yet.
  int32_t unowned = int32_t{1} << shortest;
  for (int length = shortest; length < longest; ++length) {
    unowned -= count[length];
    if (unowned < 0) return CodeOversubscribed;
    unowned *= 2;
  }
  unowned -= count[longest];
  if (unowned < 0) return CodeOversubscribed;
  const int32_t placed = n - count[0];  // symbols with a code; the unowned patterns carry none
  const uint16_t result = (unowned != 0 && longest != 1) ? CodeIncomplete : CodeComplete;

  // The symbols in code order: by length, equal lengths in numeric order (RFC 1951 3.2.2); the
  // symbols without a code go behind them, where nothing reads them.
  uint16_t slot[4][MaxCodeLength + 1];  // each quarter's next place for each length
  uint16_t start = static_cast<uint16_t>(placed);
  for (int length = 0; length <= MaxCodeLength; ++length) {
    slot[0][length] = start;
    slot[1][length] = static_cast<uint16_t>(slot[0][length] + tally[0][length]);
    slot[2][length] = static_cast<uint16_t>(slot[1][length] + tally[1][length]);
    slot[3][length] = static_cast<uint16_t>(slot[2][length] + tally[2][length]);
    start = length == 0 ? 0 : static_cast<uint16_t>(start + count[length]);
  }
  uint16_t order[MaxCodeLengths];
  for (uint16_t i = 0; i < quarter; ++i) {
    order[slot[0][part[0][i]]++] = i;
    order[slot[1][part[1][i]]++] = static_cast<uint16_t>(quarter + i);
    order[slot[2][part[2][i]]++] = static_cast<uint16_t>(2 * quarter + i);
    order[slot[3][part[3][i]]++] = static_cast<uint16_t>(3 * quarter + i);
  }
  for (uint16_t i = quarter; i < lastPart; ++i) order[slot[3][part[3][i]]++] = static_cast<uint16_t>(3 * quarter + i);
  count[longest] += unowned;  // the unowned patterns are filled as codes of the longest length

  // One local block for the whole build, sized by its bound. The entries are left as they come:
  // the walk writes every entry of a complete code's tables, the unowned patterns of the single
  // 1-bit code and of the fixed distance code included. (Other incomplete codes, which no block
  // is decoded with, may keep a few entries as they came.)
  // A root wider than a local block holds: no table is wider than the lookup width, which
  // exceeds the width asked for only when the shortest code is longer. A complete code of at
  // most 288 symbols has its shortest code within 8 bits, so with the widths Inflate asks for
  // (9 bits at most) only an incomplete code gets here, and it is judged without its tables.
  // Asked for 14 bits or more, a complete code may need such a root too: that build cannot be
  // made.
  const uint32_t capacity = BuildBound(count, shortest, longest, levelBits);
  const uint16_t tooWide = result == CodeIncomplete ? CodeIncomplete : CodeNoMemory;
  if ((uint32_t{1} << levelBits) > capacity) return tooWide;
  DecodeEntry* const block = static_cast<DecodeEntry*>(
      reuse != nullptr ? TableBlockFor(stream, *reuse, capacity)
                       : AllocateBlock(stream, static_cast<uint32_t>(capacity * sizeof(DecodeEntry))));
  if (block == nullptr) return CodeNoMemory;

  DecodeEntry entry{};  // one record reused for every entry made, links included
  int32_t next = 0;     // next position in the order list
  // The entry of the next code, length bits of which this table consumes.
  auto makeEntry = [&](int bits) {
    entry.Bits = static_cast<uint8_t>(bits);
    if (next >= placed) {
      entry.Op = OpInvalid;  // an unowned pattern: the third field stays what it was
    } else {
      uint16_t symbol = order[next++];
      if (symbol < s) {
        entry.Op = symbol < 256 ? OpLiteral : OpEndOfBlock;
        entry.Value = symbol;
      } else {
        entry.Op = static_cast<uint8_t>(extra[symbol - s] & 0xFF);
        entry.Value = base[symbol - s];
      }
    }
  };
  // The next code of the same length after code, in bit-reversed order.
  auto nextCode = [](uint32_t code, int length) {
    uint32_t bit = uint32_t{1} << (length - 1);
    while (code & bit) {
      code ^= bit;
      bit >>= 1;
    }
    return code ^ bit;
  };

  // The root holds every code of at most levelBits bits (it is always levelBits wide: its
  // codes, and the longer codes' prefixes, fill it). It is filled a length at a time: each
  // code is stored at its own index among the first 2^length, and the part filled so far is
  // doubled before the next length, so that every code comes to stand at all the indices whose
  // low bits it is. (An index that a longer code owns is written again when that code comes.)
  DecodeEntry* const root = block;
  uint32_t code = 0;  // the current code, bit-reversed
  {
    uint32_t filled = uint32_t{1} << shortest;
    for (int length = shortest; length <= levelBits; ++length) {
      for (int32_t c = count[length]; c > 0; --c) {
        makeEntry(length);
        root[code] = entry;
        code = nextCode(code, length);
      }
      if (length < levelBits) {
        std::memcpy(root + filled, root, filled * sizeof(DecodeEntry));
        filled *= 2;
      }
    }
  }

  // The longer codes, in sub-tables behind links of the root.
  uint32_t used = uint32_t{1} << levelBits;    // entries of the block given to tables so far
  DecodeEntry* levelTable[MaxTableLevels];  // the table of each level
  uint32_t levelSize[MaxTableLevels];       // its number of entries
  uint32_t opener[MaxTableLevels];          // the code that opened each level's table
  levelTable[0] = root;
  levelSize[0] = used;
  opener[0] = 0;
  int level = 0;                            // current level
  int consumed = 0;                         // bits indexed before the current table: levelBits * level
  DecodeEntry* current = root;              // the table of the current level
  uint32_t size = used;                     // its number of entries

  for (int length = levelBits + 1; length <= longest; ++length) {
    for (int32_t after = count[length] - 1; after >= 0; --after) {  // codes of this length after this one
      // The code does not end within the current level: open a table one level deeper.
      while (length > consumed + levelBits) {
        ++level;
        consumed += levelBits;
        int widest = longest - consumed;  // no table is wider than the longest code needs
        if (widest > levelBits) widest = levelBits;
        int tableBits = length - consumed;
        if ((int32_t{1} << tableBits) > after + 1 && tableBits < widest) {
          // Too few codes of this length to fill a table of tableBits: widen it while the longer
          // codes on this prefix can fill it, never past widest.
          int32_t unfilled = (int32_t{1} << tableBits) - (after + 1);
          int longer = length;
          for (;;) {
            ++tableBits;
            if (tableBits == widest) break;
            unfilled *= 2;
            ++longer;
            if (unfilled <= count[longer]) break;
            unfilled -= count[longer];
          }
        }
        if (used + (uint32_t{1} << tableBits) > capacity) {  // more than one local block holds
          if (reuse == nullptr) ReleaseBlock(stream, block);
          return tooWide;
        }
        DecodeEntry* fresh = block + used;
        entry.Bits = static_cast<uint8_t>(levelBits);
        entry.Op = static_cast<uint8_t>(16 + tableBits);
        entry.Value = static_cast<uint16_t>(used);
        levelTable[level - 1][code >> (consumed - levelBits)] = entry;
        used += uint32_t{1} << tableBits;
        opener[level] = code;
        levelTable[level] = current = fresh;
        levelSize[level] = size = uint32_t{1} << tableBits;
      }

      // The entry for this code, replicated over every index whose low length - consumed bits
      // are the code.
      makeEntry(length - consumed);
      const uint32_t step = uint32_t{1} << (length - consumed);
      for (uint32_t index = code >> consumed; index < size; index += step) current[index] = entry;
      code = nextCode(code, length);

      // Back up over the tables that are complete. (The next code, being at least as long,
      // opens a deeper table at once; current and size follow the level all the same.)
      while ((code & ((uint32_t{1} << consumed) - 1)) != opener[level]) {
        --level;
        consumed -= levelBits;
        current = levelTable[level];
        size = levelSize[level];
      }
    }
  }
  table = block;
  return result;
}

void FreeDecodeTables(InflateStream& stream, DecodeEntry* table) {
  if (table != nullptr) ReleaseBlock(stream, table);
}

void* AllocateBlock(InflateStream& stream, uint32_t bytes) {
  return stream.Allocate != nullptr ? stream.Allocate(bytes) : std::malloc(bytes);
}

void ReleaseBlock(InflateStream& stream, void* block) {
  if (stream.Release != nullptr) {
    stream.Release(block);
  } else {
    std::free(block);
  }
}

void ReleaseTableBlock(InflateStream& stream, TableBlock& kept) {
  if (kept.Entries != nullptr) ReleaseBlock(stream, kept.Entries);
  kept = TableBlock{};
}

}  // namespace sfx
