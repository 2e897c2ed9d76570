// Huffman table construction: BuildDecodeTable turns a list of code lengths into multi-level
// lookup tables (one root of the lookup width, sub-tables behind link entries) and judges the
// code complete, incomplete or over-subscribed; FreeDecodeTables releases a build. Tables are
// local blocks (LocalAlloc); exhaustion is a result of its own. Called by the block routines of
// Inflate.cpp.
#include <cstring>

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

  // 1. Count the lengths. A length above 16 or a list above 288 is no code this decoder makes.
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

  // 2. No codes at all: no table.
  if (count[0] == n) {
    width = 0;
    return CodeComplete;
  }

  // 3. Shortest and longest length; clamp the lookup width between them.
  int kmin = 1;
  while (count[kmin] == 0) ++kmin;
  int g = MaxCodeLength;
  while (count[g] == 0) --g;
  int l = width;
  if (l < kmin) l = kmin;
  if (l > g) l = g;
  width = static_cast<uint16_t>(l);

  // 4. Completeness: y counts the patterns of the current length not yet owned.
  int32_t y = int32_t{1} << kmin;
  for (int j = kmin; j < g; ++j) {
    y -= count[j];
    if (y < 0) return CodeOversubscribed;
    y *= 2;
  }
  y -= count[g];
  if (y < 0) return CodeOversubscribed;
  const int32_t placed = n - count[0];  // symbols with a code; the y dummies carry none
  count[g] += y;
  const uint16_t result = (y != 0 && g != 1) ? CodeIncomplete : CodeComplete;

  // 5, 6. Symbols in code order: by length, equal lengths in numeric order (RFC 1951 3.2.2).
  uint16_t offset[MaxCodeLength + 2];
  offset[1] = 0;
  for (int j = 1; j < g; ++j) offset[j + 1] = static_cast<uint16_t>(offset[j] + count[j]);
  uint16_t order[MaxCodeLengths];
  for (uint16_t i = 0; i < n; ++i) {
    if (lengths[i] != 0) order[offset[lengths[i]]++] = i;
  }

  // 7. Walk the codes and fill the tables.
  DecodeEntry* levelTable[MaxTableLevels];  // the table of each level
  uint32_t levelSize[MaxTableLevels];       // its number of entries
  uint32_t pattern[MaxTableLevels];         // the code that opened each level's table
  pattern[0] = 0;
  int h = -1;                               // current level; none yet
  int w = -l;                               // bits consumed before the current table: l * h
  DecodeEntry* current = nullptr;           // table of level h
  uint32_t size = 0;                        // its number of entries
  DecodeEntry* lastBlock = nullptr;         // the build's last table, to chain the next one
  DecodeEntry entry{};                      // one record reused for every entry made
  uint32_t i = 0;                           // the current code, bit-reversed
  int32_t p = 0;                            // next position in the order list

  for (int k = kmin; k <= g; ++k) {
    for (int32_t a = count[k] - 1; a >= 0; --a) {  // a: codes of length k after this one
      // 7.1 The code does not end within the current level: open a table one level deeper.
      while (k > w + l) {
        ++h;
        w += l;
        int zmax = g - w;
        if (zmax > l) zmax = l;
        int j = k - w;
        if ((int32_t{1} << j) > a + 1 && j < zmax) {
          // Too few codes of length k to fill a j-bit table: widen it while the longer codes
          // on this prefix can fill it, never past zmax.
          int32_t f = (int32_t{1} << j) - (a + 1);
          int L = k;
          for (;;) {
            ++j;
            if (j == zmax) break;
            f *= 2;
            ++L;
            if (f <= count[L]) break;
            f -= count[L];
          }
        }
        DecodeEntry* fresh = AllocateTable(j);
        if (fresh == nullptr) {
          DecodeEntry* root = table;
          table = nullptr;
          FreeDecodeTables(root);
          // Only an incomplete code can need a table wider than a local block holds: a complete
          // code of at most 288 symbols has its shortest code within 8 bits, so none of its
          // tables is wider than 9 bits. Judge it so.
          if (((uint32_t{1} << j) + 1) * sizeof(DecodeEntry) > MaxTableBytes) return CodeIncomplete;
          return CodeNoMemory;
        }
        if (lastBlock == nullptr) {
          table = fresh;
        } else {
          lastBlock[-1].Next = fresh;
        }
        lastBlock = fresh;
        levelTable[h] = current = fresh;
        levelSize[h] = size = uint32_t{1} << j;
        if (h > 0) {
          pattern[h] = i;
          entry.Bits = static_cast<uint8_t>(l);
          entry.Op = static_cast<uint8_t>(16 + j);
          entry.Next = fresh;
          levelTable[h - 1][i >> (w - l)] = entry;
        }
      }

      // 7.2 The entry for this code.
      entry.Bits = static_cast<uint8_t>(k - w);
      if (p >= placed) {
        entry.Op = OpInvalid;  // a dummy pattern: the third field stays what it was
      } else {
        uint16_t v = order[p++];
        if (v < s) {
          entry.Op = v < 256 ? OpLiteral : OpEndOfBlock;
          entry.Value = v;
        } else {
          entry.Op = static_cast<uint8_t>(extra[v - s] & 0xFF);
          entry.Value = base[v - s];
        }
      }

      // 7.3 Replicate over every index whose low k - w bits are the code.
      const uint32_t step = uint32_t{1} << (k - w);
      // (Stored as its two 8-byte halves: field by field it takes twice the stores.)
      uint64_t halves[2];
      std::memcpy(halves, &entry, sizeof halves);
      for (uint32_t index = i >> w; index < size; index += step) std::memcpy(current + index, halves, sizeof halves);

      // 7.4 Next k-bit code in bit-reversed order.
      uint32_t bit = uint32_t{1} << (k - 1);
      while (i & bit) {
        i ^= bit;
        bit >>= 1;
      }
      i ^= bit;

      // 7.5 Back up over the tables that are complete. (The next code, being at least as long,
      // opens a deeper table at once; current and size follow the level all the same.)
      while ((i & ((uint32_t{1} << w) - 1)) != pattern[h]) {
        --h;
        w -= l;
        current = levelTable[h];
        size = levelSize[h];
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
