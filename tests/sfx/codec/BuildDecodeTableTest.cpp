// BuildDecodeTable and FreeDecodeTables: the completeness judgement, the clamped widths, the
// entries of small codes drawn by hand, a lookup of every symbol of random complete codes
// through the levels, the sub-tables' places in the build's block, and memory exhaustion.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "DecoderTestEnds.h"
#include "StreamBuilder.h"
#include "win16/testing.h"

namespace {

using namespace sfx;
using decodertest::CanonicalCodes;
using decodertest::FatalReport;
using decodertest::Stream;

struct Build {
  uint16_t Result;
  DecodeEntry* Table = nullptr;
  uint16_t Width;
};

Build Make(const std::vector<uint16_t>& lengths, uint16_t asked, uint16_t s = 19, const uint16_t* base = nullptr,
           const uint16_t* extra = nullptr) {
  Build b;
  b.Width = asked;
  b.Result = BuildDecodeTable(Stream, lengths.data(), static_cast<uint16_t>(lengths.size()), s, base, extra, b.Table,
                              b.Width);
  return b;
}

std::vector<uint16_t> FixedLiteralLengths() {
  std::vector<uint16_t> l(288);
  for (int i = 0; i < 288; ++i) l[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
  return l;
}

// Looks up a code of length bits (most significant bit first) as DecodeCodes does; returns the
// final entry and the bits it consumed in total.
const DecodeEntry* Lookup(const DecodeEntry* table, uint16_t width, uint32_t code, int length, int& consumed) {
  uint32_t reversed = 0;
  for (int i = 0; i < length; ++i) reversed |= (code >> (length - 1 - i) & 1) << i;
  uint32_t bits = reversed;
  const DecodeEntry* e = table + (bits & LowBitMask[width]);
  consumed = 0;
  while (e->Op > OpLiteral && e->Op != OpInvalid) {
    consumed += e->Bits;
    bits >>= e->Bits;
    int j = e->Op - 16;
    e = table + e->Value + (bits & LowBitMask[j]);
  }
  consumed += e->Bits;
  return e;
}

bool IsLink(const DecodeEntry& e) { return e.Op > OpLiteral && e.Op != OpInvalid; }

class BuildDecodeTableTest : public ::testing::Test {
 protected:
  void SetUp() override { decodertest::ResetDecoder(); }
  void TearDown() override { win16::testing::FailAllocationsAfter(-1); }
};

TEST_F(BuildDecodeTableTest, AllLengthsZeroGiveNoTable) {
  Build b = Make(std::vector<uint16_t>(19, 0), 7);
  EXPECT_EQ(b.Result, CodeComplete);
  EXPECT_EQ(b.Table, nullptr);
  EXPECT_EQ(b.Width, 0);
  FreeDecodeTables(Stream, nullptr);  // does nothing
}

TEST_F(BuildDecodeTableTest, SingleOneBitCodeIsAcceptedWithAnInvalidTwin) {
  // The code-length code with one length (symbol 5), and a distance code with one code among
  // 30 lengths: both accepted, a 2-entry root whose second entry is invalid with the same value.
  std::vector<uint16_t> clens(19, 0);
  clens[5] = 1;
  Build b = Make(clens, 7);
  EXPECT_EQ(b.Result, CodeComplete);
  EXPECT_EQ(b.Width, 1);
  ASSERT_NE(b.Table, nullptr);
  EXPECT_EQ(b.Table[0].Op, OpLiteral);
  EXPECT_EQ(b.Table[0].Bits, 1);
  EXPECT_EQ(b.Table[0].Value, 5);
  EXPECT_EQ(b.Table[1].Op, OpInvalid);
  EXPECT_EQ(b.Table[1].Value, 5);
  FreeDecodeTables(Stream, b.Table);

  std::vector<uint16_t> dlens(30, 0);
  dlens[12] = 1;
  b = Make(dlens, 6, 0, DistanceBase, DistanceExtra);
  EXPECT_EQ(b.Result, CodeComplete);
  EXPECT_EQ(b.Width, 1);
  EXPECT_EQ(b.Table[0].Op, DistanceExtra[12]);
  EXPECT_EQ(b.Table[0].Value, DistanceBase[12]);
  EXPECT_EQ(b.Table[1].Op, OpInvalid);
  EXPECT_EQ(b.Table[1].Value, DistanceBase[12]);
  FreeDecodeTables(Stream, b.Table);
}

TEST_F(BuildDecodeTableTest, OversubscribedCodeMakesNothing) {
  win16::testing::FailAllocationsAfter(0);  // any allocation would report exhaustion
  Build b = Make({1, 1, 2}, 7);
  EXPECT_EQ(b.Result, CodeOversubscribed);
  EXPECT_EQ(b.Table, nullptr);
  b = Make({2, 2, 2, 2, 2}, 7);
  EXPECT_EQ(b.Result, CodeOversubscribed);
}

TEST_F(BuildDecodeTableTest, IncompleteCodeMarksTheUnownedPattern) {
  // Codes: symbol 0 = "0", symbol 1 = "10"; pattern "11" is nobody's. Indexes are the bits in
  // the order they are read: "0?" -> 0 and 2, "10" -> 1, "11" -> 3.
  Build b = Make({1, 2}, 7);
  EXPECT_EQ(b.Result, CodeIncomplete);
  EXPECT_EQ(b.Width, 2);
  ASSERT_NE(b.Table, nullptr);
  EXPECT_EQ(b.Table[0].Value, 0);
  EXPECT_EQ(b.Table[0].Bits, 1);
  EXPECT_EQ(b.Table[2].Value, 0);
  EXPECT_EQ(b.Table[1].Value, 1);
  EXPECT_EQ(b.Table[1].Bits, 2);
  EXPECT_EQ(b.Table[3].Op, OpInvalid);
  EXPECT_EQ(b.Table[3].Value, 1);  // the entry made just before it
  FreeDecodeTables(Stream, b.Table);
}

TEST_F(BuildDecodeTableTest, FixedLiteralCodeUsesLinksOfTheLookupWidth) {
  std::vector<uint16_t> l = FixedLiteralLengths();
  Build b = Make(l, 7, 257, LengthBase, LengthExtra);
  EXPECT_EQ(b.Result, CodeComplete);
  EXPECT_EQ(b.Width, 7);
  std::vector<uint32_t> codes = CanonicalCodes(l);
  for (int sym = 0; sym < 288; ++sym) {
    int consumed;
    const DecodeEntry* e = Lookup(b.Table, b.Width, codes[sym], l[sym], consumed);
    EXPECT_EQ(consumed, l[sym]) << sym;
    if (sym < 256) {
      EXPECT_EQ(e->Op, OpLiteral);
      EXPECT_EQ(e->Value, sym);
    } else if (sym == 256) {
      EXPECT_EQ(e->Op, OpEndOfBlock);
    } else {
      EXPECT_EQ(e->Op, LengthExtra[sym - 257]) << sym;  // 286, 287: 99
      EXPECT_EQ(e->Value, LengthBase[sym - 257]);
    }
  }
  // Every link has Bits 7 and opens a sub-table of its own behind the root: no two overlap.
  std::vector<std::pair<uint32_t, uint32_t>> subTables;  // offset, entries
  for (int i = 0; i < 128; ++i) {
    if (IsLink(b.Table[i])) {
      EXPECT_EQ(b.Table[i].Bits, 7);
      subTables.push_back({b.Table[i].Value, 1u << (b.Table[i].Op - 16)});
    }
  }
  EXPECT_EQ(subTables.size(), 76u + 28u);  // 8-bit codes share 76 prefixes, 9-bit codes 28
  std::sort(subTables.begin(), subTables.end());
  uint32_t end = 128;
  for (const auto& [offset, entries] : subTables) {
    EXPECT_GE(offset, end);
    end = offset + entries;
  }
  FreeDecodeTables(Stream, b.Table);
}

TEST_F(BuildDecodeTableTest, FixedDistanceCodeLeavesCodes30And31Invalid) {
  Build b = Make(std::vector<uint16_t>(30, 5), 5, 0, DistanceBase, DistanceExtra);
  EXPECT_EQ(b.Result, CodeIncomplete);
  EXPECT_EQ(b.Width, 5);
  // Codes 11110 and 11111, read first bit first: indexes 0b01111 and 0b11111.
  EXPECT_EQ(b.Table[15].Op, OpInvalid);
  EXPECT_EQ(b.Table[31].Op, OpInvalid);
  int invalid = 0;
  for (int i = 0; i < 32; ++i) invalid += b.Table[i].Op == OpInvalid;
  EXPECT_EQ(invalid, 2);
  FreeDecodeTables(Stream, b.Table);
}

TEST_F(BuildDecodeTableTest, WidthIsClampedToTheShortestAndLongestLength) {
  struct Case {
    std::vector<uint16_t> Lengths;
    uint16_t Asked, Width;
  };
  const Case cases[] = {
      {{2, 2, 3, 3, 3, 4, 4}, 9, 4},   // lowered to the longest length
      {{1, 2, 3, 3}, 7, 3},
      {std::vector<uint16_t>(32, 5), 2, 5},  // raised to the shortest length
      {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 15}, 9, 9},
      {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 16}, 9, 9},  // 16 bits is a length too
  };
  for (const Case& c : cases) {
    Build b = Make(c.Lengths, c.Asked, static_cast<uint16_t>(c.Lengths.size()));
    EXPECT_EQ(b.Result, CodeComplete);
    EXPECT_EQ(b.Width, c.Width);
    FreeDecodeTables(Stream, b.Table);
  }
}

TEST_F(BuildDecodeTableTest, EverySymbolOfRandomCompleteCodesIsFound) {
  std::mt19937 random(12345);
  for (int trial = 0; trial < 300; ++trial) {
    // A random complete code: split patterns until the symbol count is reached, limit 15 bits.
    int n = 2 + static_cast<int>(random() % 286);
    std::vector<uint16_t> leaves = {1, 1};
    while (static_cast<int>(leaves.size()) < n) {
      size_t pick = random() % leaves.size();
      if (leaves[pick] >= 15) continue;
      ++leaves[pick];
      leaves.push_back(leaves[pick]);
    }
    std::shuffle(leaves.begin(), leaves.end(), random);
    std::vector<uint16_t> lengths(leaves.begin(), leaves.end());
    int extraZeros = static_cast<int>(random() % 3);
    for (int z = 0; z < extraZeros && lengths.size() < 288; ++z) lengths.insert(lengths.begin() + random() % lengths.size(), 0);
    uint16_t asked = trial % 2 ? 9 : 6;
    Build b = Make(lengths, asked, static_cast<uint16_t>(lengths.size()));
    ASSERT_EQ(b.Result, CodeComplete) << trial;
    std::vector<uint32_t> codes = CanonicalCodes(lengths);
    for (size_t sym = 0; sym < lengths.size(); ++sym) {
      if (lengths[sym] == 0) continue;
      int consumed;
      const DecodeEntry* e = Lookup(b.Table, b.Width, codes[sym], lengths[sym], consumed);
      ASSERT_EQ(e->Value, sym) << trial;
      ASSERT_EQ(consumed, lengths[sym]) << trial;
    }
    FreeDecodeTables(Stream, b.Table);
  }
}

TEST_F(BuildDecodeTableTest, ExhaustedMemoryIsAResultOfItsOwnAndKeepsNoTable) {
  // The build is one block, root and sub-tables: without it nothing is made.
  std::vector<uint16_t> l = FixedLiteralLengths();
  win16::testing::FailAllocationsAfter(0);
  DecodeEntry* table = nullptr;
  uint16_t width = 7;
  EXPECT_EQ(BuildDecodeTable(Stream, l.data(), 288, 257, LengthBase, LengthExtra, table, width), CodeNoMemory);
  win16::testing::FailAllocationsAfter(-1);
  EXPECT_EQ(table, nullptr);
}

TEST_F(BuildDecodeTableTest, TablesTooWideForALocalBlock) {
  // 30 distance codes all 15 bits long: the root alone would be 2^15 entries. The code is
  // judged incomplete without its tables.
  Build b = Make(std::vector<uint16_t>(30, 15), 6, 0, DistanceBase, DistanceExtra);
  EXPECT_EQ(b.Result, CodeIncomplete);
  EXPECT_EQ(b.Table, nullptr);
  // A complete code (lengths 1 to 14, and 14 once more) asked for a 14-bit lookup: its root
  // cannot be one local block either, and it is no incomplete code. Asked for 13 or 9 bits,
  // it builds.
  std::vector<uint16_t> complete;
  for (uint16_t length = 1; length <= 14; ++length) complete.push_back(length);
  complete.push_back(14);
  b = Make(complete, 14);
  EXPECT_EQ(b.Result, CodeNoMemory);
  EXPECT_EQ(b.Table, nullptr);
  for (uint16_t asked : {13, 9}) {
    b = Make(complete, asked);
    EXPECT_EQ(b.Result, CodeComplete);
    EXPECT_NE(b.Table, nullptr);
    FreeDecodeTables(Stream, b.Table);
  }
}

}  // namespace
