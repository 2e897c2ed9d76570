// Huffman table construction: BuildDecodeTable turns a list of code lengths into multi-level
// lookup tables (one root of the lookup width, sub-tables behind link entries) and judges the
// code complete, incomplete or over-subscribed; FreeDecodeTables releases a build. Tables are
// local blocks (LocalAlloc); exhaustion is a result of its own. Called by the block routines of
// Inflate.cpp.
#include "decoder/DecoderInternal.h"

namespace sfx {

namespace {

// A local block holds at most 0xFFFF bytes; the widest table that fits one.
constexpr uint32_t MaxTableBytes = 0xFFFF;

// Allocates a zero-filled table of 2^width entries behind its header. Null when the heap is
// exhausted or the table cannot be one local block.
DecodeEntry* AllocateTable(int width) {
  uint32_t bytes = ((uint32_t{1} << width) + 1) * sizeof(DecodeEntry);
  if (bytes > MaxTableBytes) return nullptr;
  auto* block = static_cast<DecodeEntry*>(LocalAlloc(LMEM_FIXED | LMEM_ZEROINIT, static_cast<UINT>(bytes)));
  return block ? block + 1 : nullptr;
}

}  // namespace

// Walk of the canonical codes shortest first, with the code kept bit-reversed so that its first
// bit is bit 0 of the table index (RFC 1951 3.1.1: Huffman codes are packed starting with the
// most significant bit of the code). Entries are replicated over every index whose low bits
// are the code, so that decoding is one index per level.
uint16_t BuildDecodeTable(const uint16_t* lengths, uint16_t n, uint16_t s, const uint16_t* base,
                          const uint16_t* extra, DecodeEntry*& table, uint16_t& width) {
  table = nullptr;

  // Count the lengths. A length above 16 or a list above 288 is no code this decoder makes.
  if (n > MaxCodeLengths) return CodeOversubscribed;
  // (Counted in two interleaved tallies: runs of equal lengths, the rule in a code, would
  // otherwise make every count wait for the one before.)
  int32_t tally[2][MaxCodeLength + 1] = {};
  for (uint16_t i = 0; i < n; ++i) {
    if (lengths[i] > MaxCodeLength) return CodeOversubscribed;
    ++tally[i & 1][lengths[i]];
  }
  int32_t count[MaxCodeLength + 1];
  for (int j = 0; j <= MaxCodeLength; ++j) count[j] = tally[0][j] + tally[1][j];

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
  count[longest] += unowned;            // they are filled as codes of the longest length
  const uint16_t result = (unowned != 0 && longest != 1) ? CodeIncomplete : CodeComplete;

  // The symbols in code order: by length, equal lengths in numeric order (RFC 1951 3.2.2).
  uint16_t offset[MaxCodeLength + 2];
  offset[1] = 0;
  for (int length = 1; length < longest; ++length) {
    offset[length + 1] = static_cast<uint16_t>(offset[length] + count[length]);
  }
  uint16_t order[MaxCodeLengths];
  for (uint16_t i = 0; i < n; ++i) {
    if (lengths[i] != 0) order[offset[lengths[i]]++] = i;
  }

  // Walk the codes and fill the tables.
  DecodeEntry* levelTable[MaxTableLevels];  // the table of each level
  uint32_t levelSize[MaxTableLevels];       // its number of entries
  uint32_t opener[MaxTableLevels];          // the code that opened each level's table
  opener[0] = 0;
  int level = -1;                           // current level; none yet
  int consumed = -levelBits;                // bits indexed before the current table: levelBits * level
  DecodeEntry* current = nullptr;           // the table of the current level
  uint32_t size = 0;                        // its number of entries
  DecodeEntry* lastBlock = nullptr;         // the build's last table, to chain the next one
  DecodeEntry entry{};                      // one record reused for every entry made
  uint32_t code = 0;                        // the current code, bit-reversed
  int32_t next = 0;                         // next position in the order list

  for (int length = shortest; length <= longest; ++length) {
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
        DecodeEntry* fresh = AllocateTable(tableBits);
        if (fresh == nullptr) {
          DecodeEntry* root = table;
          table = nullptr;
          FreeDecodeTables(root);
          // A table wider than a local block holds: no table is wider than the lookup width,
          // which exceeds the width asked for only when the shortest code is longer. A complete
          // code of at most 288 symbols has its shortest code within 8 bits, so with the widths
          // Inflate asks for (9 bits at most) only an incomplete code gets here, and it is judged
          // without its tables. Asked for 12 bits or more, a complete code may need such a
          // table too: that build cannot be made.
          if (((uint32_t{1} << tableBits) + 1) * sizeof(DecodeEntry) > MaxTableBytes) {
            return result == CodeIncomplete ? CodeIncomplete : CodeNoMemory;
          }
          return CodeNoMemory;
        }
        if (lastBlock == nullptr) {
          table = fresh;
        } else {
          lastBlock[-1].Next = fresh;
        }
        lastBlock = fresh;
        levelTable[level] = current = fresh;
        levelSize[level] = size = uint32_t{1} << tableBits;
        if (level > 0) {
          opener[level] = code;
          entry.Bits = static_cast<uint8_t>(levelBits);
          entry.Op = static_cast<uint8_t>(16 + tableBits);
          entry.Next = fresh;
          levelTable[level - 1][code >> (consumed - levelBits)] = entry;
        }
      }

      // The entry for this code.
      entry.Bits = static_cast<uint8_t>(length - consumed);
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

      // Replicated over every index whose low length - consumed bits are the code.
      const uint32_t step = uint32_t{1} << (length - consumed);
      for (uint32_t index = code >> consumed; index < size; index += step) current[index] = entry;

      // The next code of this length, in bit-reversed order.
      uint32_t bit = uint32_t{1} << (length - 1);
      while (code & bit) {
        code ^= bit;
        bit >>= 1;
      }
      code ^= bit;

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
  return result;
}

void FreeDecodeTables(DecodeEntry* table) {
  while (table != nullptr) {
    DecodeEntry* header = table - 1;
    DecodeEntry* next = header->Next;
    LocalFree(header);
    table = next;
  }
}

}  // namespace sfx
