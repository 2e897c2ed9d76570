// Inflate on streams built bit by bit: the edge cases of the block formats (stored, fixed,
// dynamic), invalid symbols, the window and its flushes, the call sequences of the two ends in
// the decoder's ends and decoding into memory, the bounded memory target, and streams cut short.
#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <string>

#include "DecoderTestEnds.h"
#include "StreamBuilder.h"
#include "win16/testing.h"

namespace {

using namespace decodertest;

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

std::vector<uint16_t> LengthsWith(size_t n, std::initializer_list<std::pair<int, int>> codes) {
  std::vector<uint16_t> l(n, 0);
  for (auto [symbol, length] : codes) l[symbol] = static_cast<uint16_t>(length);
  return l;
}

// Code-length symbols for n zeros.
void PutZeros(std::vector<LengthSymbol>& out, int n) {
  while (n >= 11) {
    int c = std::min(n, 138);
    if (n - c > 0 && n - c < 3) c = n - 3;
    out.push_back({18, c - 11});
    n -= c;
  }
  while (n >= 3) {
    int c = std::min(n, 10);
    if (n - c > 0 && n - c < 3) c = n - 3;
    out.push_back({17, c - 3});
    n -= c;
  }
  for (; n > 0; --n) out.push_back({0, 0});
}

// Lengths 65:1 and 256:1, written with zero runs, then what follows.
std::vector<LengthSymbol> TwoLiteralCodes(int leadingZeros) {
  std::vector<LengthSymbol> s;
  PutZeros(s, 65 - leadingZeros);
  s.push_back({1, 0});  // 'A'
  PutZeros(s, 190);
  s.push_back({1, 0});  // end of block
  return s;
}

// "AA" in a dynamic block whose code lengths begin with a repeat code 16 with the given extra
// bits: 3 + extra copies of the starting last length, 0.
Bytes LeadingRepeatOfZero(int extra) {
  DynamicBlock b{LengthsWith(257, {{65, 1}, {256, 1}}), LengthsWith(1, {{0, 1}})};
  std::vector<LengthSymbol> s = {{16, extra}};
  for (auto x : TwoLiteralCodes(3 + extra)) s.push_back(x);
  s.push_back({1, 0});
  BitWriter w;
  b.PutHeader(w, 1, &s);
  b.PutLiteral(w, 65);
  b.PutLiteral(w, 65);
  b.PutLiteral(w, 256);
  return w.Finish();
}

class InflateTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetDecoder(); }
};

struct StreamCase {
  const char* Name;
  std::function<Bytes()> Make;
  uint16_t Result;
  std::string Output;  // checked when Result is 0
  bool ZlibDiffers = false;  // zlib rejects a leading repeat code 16
};

const StreamCase StreamCases[] = {
    {"stored LEN 0, NLEN FFFF: valid and empty", [] { return FromHex("01 0000 ffff"); }, 0, ""},
    {"stored LEN 5, NLEN 5: not the complement", [] { return FromHex("01 0500 0500 6162636465"); }, 1, ""},
    {"stored block of 5 bytes", [] { return FromHex("01 0500 faff 6162636465"); }, 0, "abcde"},
    {"block type 3", [] { return FromHex("07"); }, 2, ""},
    {"empty fixed block", [] { return FromHex("0300"); }, 0, ""},
    {"HLIT 30 (287 lengths)", [] { BitWriter w; PutHeader(w, 1, 2); w.Put(30, 5); w.Put(0, 5); w.Put(0, 4); return w.Finish(); }, 1, ""},
    {"HLIT 31 (288 lengths)", [] { BitWriter w; PutHeader(w, 1, 2); w.Put(31, 5); w.Put(0, 5); w.Put(0, 4); return w.Finish(); }, 1, ""},
    {"HDIST 30 (31 lengths)", [] { BitWriter w; PutHeader(w, 1, 2); w.Put(0, 5); w.Put(30, 5); w.Put(0, 4); return w.Finish(); }, 1, ""},
    {"HDIST 31 (32 lengths)", [] { BitWriter w; PutHeader(w, 1, 2); w.Put(0, 5); w.Put(31, 5); w.Put(0, 4); return w.Finish(); }, 1, ""},
    {"leading repeat 16 (3 copies of length 0)",
     [] { return LeadingRepeatOfZero(0); }, 0, "AA", true},
    {"leading repeat 16 (6 copies of length 0)",
     [] { return LeadingRepeatOfZero(3); }, 0, "AA", true},
    {"repeat ending exactly at nl + nd",
     [] {
       DynamicBlock b{LengthsWith(257, {{65, 1}, {256, 1}}), LengthsWith(4, {{0, 1}})};
       std::vector<LengthSymbol> s = TwoLiteralCodes(0);
       s.push_back({1, 0});
       s.push_back({17, 0});  // 3 zeros: distance lengths 1..3
       BitWriter w;
       b.PutHeader(w, 1, &s);
       b.PutLiteral(w, 65); b.PutLiteral(w, 65); b.PutLiteral(w, 256);
       return w.Finish();
     }, 0, "AA"},
    {"repeat one length past nl + nd",
     [] {
       DynamicBlock b{LengthsWith(257, {{65, 1}, {256, 1}}), LengthsWith(4, {{0, 1}})};
       std::vector<LengthSymbol> s = TwoLiteralCodes(0);
       s.push_back({1, 0});
       s.push_back({17, 1});  // 4 zeros: one too many
       BitWriter w;
       b.PutHeader(w, 1, &s);
       return w.Finish();
     }, 1, ""},
    {"repeat running from the literal/length into the distance lengths",
     [] {
       DynamicBlock b{LengthsWith(258, {{65, 1}, {256, 1}}), LengthsWith(4, {{3, 1}})};
       std::vector<LengthSymbol> s = TwoLiteralCodes(0);
       s.push_back({17, 1});  // lengths 257, distance 0..2
       s.push_back({1, 0});
       BitWriter w;
       b.PutHeader(w, 1, &s);
       b.PutLiteral(w, 65); b.PutLiteral(w, 65); b.PutLiteral(w, 256);
       return w.Finish();
     }, 0, "AA"},
    {"fixed block: literal/length symbol 286", [] { BitWriter w; PutHeader(w, 1, 1); PutFixedLiteral(w, 286); return w.Finish(); }, 1, ""},
    {"fixed block: literal/length symbol 287", [] { BitWriter w; PutHeader(w, 1, 1); PutFixedLiteral(w, 287); return w.Finish(); }, 1, ""},
    {"fixed block: distance symbol 30",
     [] { BitWriter w; PutHeader(w, 1, 1); PutFixedLiteral(w, 'A'); PutFixedLiteral(w, 257); PutFixedDistanceCode(w, 30); return w.Finish(); }, 1, ""},
    {"fixed block: distance symbol 31",
     [] { BitWriter w; PutHeader(w, 1, 1); PutFixedLiteral(w, 'A'); PutFixedLiteral(w, 257); PutFixedDistanceCode(w, 31); return w.Finish(); }, 1, ""},
    {"one distance code of length 1",
     [] {
       DynamicBlock b{LengthsWith(258, {{65, 1}, {256, 2}, {257, 2}}), LengthsWith(1, {{0, 1}})};
       BitWriter w;
       b.PutHeader(w, 1);
       b.PutLiteral(w, 65); b.PutLength(w, 3); b.PutDistance(w, 1); b.PutLiteral(w, 256);
       return w.Finish();
     }, 0, "AAAA"},
    {"two distance codes of lengths 1 and 2 (incomplete)",
     [] {
       DynamicBlock b{LengthsWith(258, {{65, 1}, {256, 2}, {257, 2}}), LengthsWith(2, {{0, 1}, {1, 2}})};
       BitWriter w;
       b.PutHeader(w, 1);
       return w.Finish();
     }, 1, ""},
    {"incomplete literal/length code",
     [] {
       DynamicBlock b{LengthsWith(257, {{65, 1}, {256, 2}}), LengthsWith(1, {{0, 1}})};
       BitWriter w;
       b.PutHeader(w, 1);
       return w.Finish();
     }, 1, ""},
    {"over-subscribed literal/length code",
     [] {
       DynamicBlock b{LengthsWith(257, {{65, 1}, {66, 1}, {256, 1}}), LengthsWith(1, {{0, 1}})};
       BitWriter w;
       b.PutHeader(w, 1);
       return w.Finish();
     }, 2, ""},
    {"empty distance code in a block of literals",
     [] {
       DynamicBlock b{LengthsWith(257, {{65, 1}, {256, 1}}), LengthsWith(1, {})};
       BitWriter w;
       b.PutHeader(w, 1);
       b.PutLiteral(w, 65); b.PutLiteral(w, 65); b.PutLiteral(w, 256);
       return w.Finish();
     }, 0, "AA"},
    {"length code with an empty distance code",
     [] {
       DynamicBlock b{LengthsWith(258, {{65, 1}, {256, 2}, {257, 2}}), LengthsWith(1, {})};
       BitWriter w;
       b.PutHeader(w, 1);
       b.PutLiteral(w, 65); b.PutLength(w, 3); b.PutLiteral(w, 256);
       return w.Finish();
     }, 1, ""},
    {"empty literal/length code",
     [] {
       DynamicBlock b{LengthsWith(257, {}), LengthsWith(1, {{0, 1}})};
       BitWriter w;
       b.PutHeader(w, 1);
       w.Put(0, 16);
       return w.Finish();
     }, 1, ""},
    {"empty code-length code",
     [] { BitWriter w; PutHeader(w, 1, 2); w.Put(0, 5); w.Put(0, 5); w.Put(0, 4); w.Put(0, 12); w.Put(0, 16); return w.Finish(); }, 1, ""},
    {"over-subscribed code-length code",
     [] { BitWriter w; PutHeader(w, 1, 2); w.Put(0, 5); w.Put(0, 5); w.Put(0, 4); w.Put(01111, 12); w.Put(0, 16); return w.Finish(); }, 2, ""},
    {"incomplete code-length code",
     [] { BitWriter w; PutHeader(w, 1, 2); w.Put(0, 5); w.Put(0, 5); w.Put(0, 4); w.Put(01200, 12); w.Put(0, 16); return w.Finish(); }, 1, ""},
    {"match of distance 1 and length 258",
     [] { BitWriter w; PutHeader(w, 1, 1); PutFixedLiteral(w, 'x'); PutFixedLength(w, 258); PutFixedDistance(w, 1); PutFixedLiteral(w, 256); return w.Finish(); },
     0, std::string(259, 'x')},
    {"match longer than its distance repeats the latest bytes",
     [] { BitWriter w; PutHeader(w, 1, 1); PutFixedLiteral(w, 'a'); PutFixedLiteral(w, 'b'); PutFixedLiteral(w, 'c'); PutFixedLength(w, 10); PutFixedDistance(w, 3); PutFixedLiteral(w, 256); return w.Finish(); },
     0, "abcabcabcabca"},
    {"matches reach back into an earlier block",
     [] { BitWriter w; w.Put(0, 3); w.Put(0, 5); w.Put(3, 16); w.Put(0xFFFC, 16); for (char c : std::string("xyz")) w.Put(c, 8);
          PutHeader(w, 1, 1); PutFixedLength(w, 6); PutFixedDistance(w, 3); PutFixedLiteral(w, 256); return w.Finish(); },
     0, "xyzxyzxyz"},
};

TEST_F(InflateTest, EdgeCasesOfTheBlockFormats) {
  for (const StreamCase& c : StreamCases) {
    SCOPED_TRACE(c.Name);
    Bytes stream = c.Make();
    ResetDecoder();
    Outcome archive = InflateArchive(stream);
    EXPECT_EQ(archive.Result, c.Result);
    if (c.Result == 0) {
      EXPECT_EQ(archive.Output, Text(c.Output));
    }
    ResetDecoder();
    Outcome memory = InflateMemory(stream, 1024);
    EXPECT_EQ(memory.Result, c.Result);
    if (c.Result == 0) {
      EXPECT_EQ(memory.Output, Text(c.Output));
    }
    // zlib, the control, agrees wherever it has a verdict of its own.
    Bytes zout;
    int z = c.ZlibDiffers ? 0 : ZlibRawInflate(stream, zout);
    if (z == 1) {
      EXPECT_EQ(c.Result, 0);
    }
    if (z == -1) {
      EXPECT_NE(c.Result, 0);
    }
  }
}

TEST_F(InflateTest, TypeThreeReadsNoFurtherBit) {
  Outcome o = InflateArchive(FromHex("07 aa bb"));
  EXPECT_EQ(o.Result, 2);
  EXPECT_EQ(Stream.InputCount, 2);
}

TEST_F(InflateTest, SingleCodeLengthCodeDecodesBothPatternsAsItsSymbol) {
  // The code-length code is one 1-bit code for length 8: whichever bit is sent, every length
  // is 8, and 257 codes of 8 bits are over-subscribed (2), not an invalid code-length (1).
  for (uint32_t bit : {0u, 1u}) {
    BitWriter w;
    PutHeader(w, 1, 2);
    w.Put(0, 5);   // HLIT: 257
    w.Put(0, 5);   // HDIST: 1
    w.Put(1, 4);   // HCLEN: 5 lengths, for 16, 17, 18, 0, 8
    w.Put(0, 12);  // 16, 17, 18, 0: no code
    w.Put(1, 3);   // 8: length 1
    for (int i = 0; i < 258; ++i) w.Put(bit, 1);
    ResetDecoder();
    EXPECT_EQ(InflateArchive(w.Finish()).Result, 2) << bit;
  }
}

TEST_F(InflateTest, OverReadAtTheEndOfAValidStreamIsTolerated) {
  // Lookup width 9, end-of-block code 2 bits long, as the last bits of the input: the last need
  // gathers bits beyond the end, which are never consumed.
  DynamicBlock b{LengthsWith(257, {{65, 1}, {256, 2}, {66, 3}, {67, 4}, {68, 5}, {69, 6}, {70, 7}, {71, 8}, {72, 9}, {73, 9}}),
                 LengthsWith(1, {})};
  BitWriter w;
  b.PutHeader(w, 1);
  for (int i = 0; i < 3; ++i) b.PutLiteral(w, 65);
  b.PutLiteral(w, 72);
  b.PutLiteral(w, 256);
  for (uint16_t chunk : {uint16_t{1}, uint16_t{3}, uint16_t{2048}}) {
    ResetDecoder();
    Outcome o = InflateArchive(w.Finish(), chunk);
    EXPECT_EQ(o.Result, 0);
    EXPECT_EQ(o.Output, Text("AAAH"));
    EXPECT_GE(Stream.EndRetakes, 1);
  }
}

// A stored block of n bytes of a pattern, not final.
void PutStored(BitWriter& w, const Bytes& data, int final) {
  PutHeader(w, final, 0);
  w.Put(0, (8 - w.Bit % 8) % 8);
  w.Put(static_cast<uint32_t>(data.size()), 16);
  w.Put(static_cast<uint32_t>(~data.size() & 0xFFFF), 16);
  for (uint8_t c : data) w.Put(c, 8);
}

Bytes Pattern(size_t n, uint32_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1103515245 + 12345;
    b[i] = static_cast<uint8_t>(seed >> 16);
  }
  return b;
}

TEST_F(InflateTest, MatchesAcrossTheWindowEndAreSplitIntoRuns) {
  // 32766 stored bytes; a match whose destination crosses 32768 (length 10, distance 3); then
  // one whose source crosses it (at position 8, distance 9: the source starts at 32767).
  Bytes data = Pattern(32766, 7);
  BitWriter w;
  PutStored(w, data, 0);
  PutHeader(w, 1, 1);
  PutFixedLength(w, 10);
  PutFixedDistance(w, 3);
  PutFixedLength(w, 20);
  PutFixedDistance(w, 9);
  PutFixedLength(w, 258);
  PutFixedDistance(w, 32768);  // the whole window back: the bytes of 32768 positions ago
  PutFixedLiteral(w, 256);
  Bytes expected = data;
  for (auto [length, distance] : {std::pair{10, 3}, {20, 9}, {258, 32768}}) {
    for (int i = 0; i < length; ++i) expected.push_back(expected[expected.size() - distance]);
  }
  Outcome o = InflateArchive(w.Finish());
  EXPECT_EQ(o.Result, 0);
  EXPECT_EQ(o.Output, expected);
  // The window went out exactly once at 32768 (16 full stages), the rest at the end.
  size_t flushes = 0;
  for (const EndCall& c : TheEnds.Calls) flushes += c.Kind == 'F';
  EXPECT_EQ(flushes, expected.size() / 2048);
}

TEST_F(InflateTest, OutputOfExactlyOneWindowFlushesOnceAndEndsWithAnEmptyStage) {
  Bytes data = Pattern(32768, 3);
  BitWriter w;
  PutStored(w, Bytes(data.begin(), data.begin() + 20000), 0);
  PutStored(w, Bytes(data.begin() + 20000, data.end()), 1);
  Outcome o = InflateArchive(w.Finish());
  EXPECT_EQ(o.Result, 0);
  EXPECT_EQ(o.Output, data);
  EXPECT_EQ(Stream.OutputCount, 0);
  EXPECT_EQ(Stream.WindowPos, 0);
  std::vector<uint32_t> flushes;
  for (const EndCall& c : TheEnds.Calls) {
    if (c.Kind == 'F') flushes.push_back(c.Size);
  }
  EXPECT_EQ(flushes, std::vector<uint32_t>(16, 2048));
}

TEST_F(InflateTest, ArchiveModeLeavesTheLastPartialStageToTheCaller) {
  Bytes data = Pattern(5000, 11);
  BitWriter w;
  PutStored(w, data, 1);
  Bytes stream = w.Finish();
  Outcome o = InflateArchive(stream, 1000);
  EXPECT_EQ(o.Result, 0);
  EXPECT_EQ(o.Output, data);
  EXPECT_EQ(Stream.OutputCount, 904);
  // Input in chunks of at most 1000 bytes, each fetched when the last one was used up; two full
  // stages flushed at the end of the stream (the window is flushed once, at the end).
  const std::vector<EndCall> expected = {{'R', 1000}, {'R', 1000}, {'R', 1000}, {'R', 1000},
                                         {'R', 1000}, {'R', 5}, {'F', 2048}, {'F', 2048}};
  EXPECT_EQ(TheEnds.Calls, expected);
}

TEST_F(InflateTest, DecodingToMemoryLandsContiguouslyPastStagesAndWindows) {
  // Several 2048-byte stages and more than one window: the target holds it all in one piece
  // (InflateMemory also checks that the caller's stream positions stay as they were).
  for (size_t size : {size_t{3050}, size_t{40000}}) {
    Bytes data = Pattern(size, 5);
    Outcome o = InflateMemory(ZlibRawDeflate(data, 9, 0), size);
    EXPECT_EQ(o.Result, 0);
    EXPECT_EQ(o.Output, data);
  }
}

TEST_F(InflateTest, DecodingToMemoryNeverWritesPastItsTarget) {
  Bytes data = Pattern(3050, 9);
  Bytes stream = ZlibRawDeflate(data, 6, 0);
  for (size_t target : {size_t{0}, size_t{1}, size_t{2047}, size_t{2048}, size_t{3049}}) {
    ResetDecoder();
    Outcome o = InflateMemory(stream, target);  // guard bytes behind the target are checked
    EXPECT_EQ(o.Result, 1) << target;
    EXPECT_EQ(o.Output, Bytes(data.begin(), data.begin() + target));
  }
  ResetDecoder();
  EXPECT_EQ(InflateMemory(stream, 3050).Result, 0);  // exactly the size fits

  // A window's worth of output flushed mid-stream stops there too.
  Bytes big = Pattern(40000, 1);
  ResetDecoder();
  Outcome o = InflateMemory(ZlibRawDeflate(big, 1, 0), 10000);
  EXPECT_EQ(o.Result, 1);
  EXPECT_EQ(o.Output, Bytes(big.begin(), big.begin() + 10000));
}

TEST_F(InflateTest, StreamsCutShortEnd) {
  // Cut at every length: every cut ends (the retake bound) with a bounded number of requests for
  // more input. A stored block needs no byte beyond its end, so every cut of one is invalid.
  Bytes text = Text("It was the best of times, it was the worst of times, it was the age of wisdom, "
                    "it was the age of foolishness, it was the epoch of belief");
  struct Stream {
    Bytes Data;
    bool Stored;
  };
  const Stream streams[] = {{ZlibRawDeflate(text, 9, 0), false}, {ZlibRawDeflate(text, 9, 4), false},
                            {ZlibRawDeflate(Pattern(3000, 1), 0, 0), true}};
  for (const Stream& s : streams) {
    for (size_t cut = 0; cut < s.Data.size(); ++cut) {
      ResetDecoder();
      Bytes part(s.Data.begin(), s.Data.begin() + cut);
      Outcome o = InflateArchive(part, 64);
      size_t refills = 0;
      for (const EndCall& c : TheEnds.Calls) refills += c.Kind == 'R';
      EXPECT_LE(refills, cut / 64 + 1 + 24) << cut;
      if (s.Stored) {
        EXPECT_EQ(o.Result, 1) << cut;
      }
    }
  }
}

TEST_F(InflateTest, DistancesBeforeTheStreamCopyTheWindow) {
  // 'a', then length 3 at distance 2: the source starts at window position 32767 (zero in a
  // fresh window) and wraps to 0. No distance is compared with the output so far.
  BitWriter w;
  PutHeader(w, 1, 1);
  PutFixedLiteral(w, 'a');
  PutFixedLength(w, 3);
  PutFixedDistance(w, 2);
  PutFixedLiteral(w, 256);
  Outcome o = InflateArchive(w.Finish());
  EXPECT_EQ(o.Result, 0);
  EXPECT_EQ(o.Output, (Bytes{'a', 0, 'a', 0}));

  // The window is kept between streams: a second stream reaches back into the first one's.
  ResetDecoder();
  Bytes first = Text("abcdefgh");
  EXPECT_EQ(InflateArchive(ZlibRawDeflate(first, 0, 0)).Result, 0);
  BitWriter w2;
  PutHeader(w2, 1, 1);
  PutFixedLength(w2, 8);
  PutFixedDistance(w2, 32768);  // from position 0: window positions 0..7, the first stream's
  PutFixedLiteral(w2, 256);
  o = InflateArchive(w2.Finish());
  EXPECT_EQ(o.Result, 0);
  EXPECT_EQ(o.Output, first);
}

TEST_F(InflateTest, AStreamEndingInBitsBeyondItsInputIsCutShort) {
  // A final fixed block whose end-of-block code (seven 0 bits) would come only from the last
  // byte (00) taken again: zlib finds it incomplete; it is never taken as complete here.
  BitWriter w;
  PutHeader(w, 1, 1);
  PutFixedLiteral(w, 'a');
  Bytes stream = w.Finish();  // 11 bits: the last byte's padding holds 5 of the 7 zeros
  Bytes zout;
  ASSERT_EQ(ZlibRawInflate(stream, zout), 0);
  Outcome o = InflateArchive(stream);
  EXPECT_EQ(o.Result, 1);
  EXPECT_TRUE(o.Output.empty());  // the unflushed window is not passed on
}

TEST_F(InflateTest, AnAbortOrExhaustedMemoryUnwindsWithoutLeavingTables) {
  // An abort thrown by the output end mid-block unwinds out of Inflate, and a shortage of memory
  // for the tables ends the stream with a result of its own; nothing is lost either way (the
  // sanitizer build checks for leaks), and the next stream decodes normally.
  Bytes data = Bytes(100000, 0);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>((i * 7) ^ (i >> 5));
  Bytes stream = ZlibRawDeflate(data, 6, 0);
  TheEnds.AbortAfterFlushes = 20;
  EXPECT_THROW(InflateArchive(stream), FatalReport);
  TheEnds.AbortAfterFlushes = -1;
  const Bytes prefix = ZlibRawDeflate(Bytes(data.begin(), data.begin() + 20000), 6, 0);
  for (int allowed : {0, 1, 2}) {  // the code-length, the literal/length, the distance table
    sfx::FreeKeptTables(Stream);  // the tables' blocks are to be had again
    win16::testing::FailAllocationsAfter(allowed);
    EXPECT_EQ(InflateArchive(stream).Result, sfx::InflateNoMemory);
    sfx::FreeKeptTables(Stream);
    EXPECT_EQ(InflateMemory(prefix, 20000).Result, sfx::InflateNoMemory);
    win16::testing::FailAllocationsAfter(-1);
  }
  Outcome o = InflateArchive(stream);
  EXPECT_EQ(o.Result, 0);
  EXPECT_EQ(o.Output, data);
  EXPECT_EQ(InflateMemory(prefix, 20000).Result, 0);
  // The blocks are kept from one stream to the next: streams whose tables fit them need none.
  win16::testing::FailAllocationsAfter(0);
  o = InflateArchive(stream);
  Outcome m = InflateMemory(prefix, 20000);
  win16::testing::FailAllocationsAfter(-1);
  EXPECT_EQ(o.Result, 0);
  EXPECT_EQ(o.Output, data);
  EXPECT_EQ(m.Result, 0);
}

TEST_F(InflateTest, KeptTablesThatMustGrowWhenNoMemoryIsLeft) {
  // Blocks of two symbols first, whose tables are small, then blocks of noise, whose tables need
  // larger blocks than those kept: the larger cannot be had, the stream ends with its own result,
  // and the next stream, with memory again, decodes whole from freshly made blocks.
  Bytes data;
  for (int i = 0; i < 3000; ++i) data.push_back(static_cast<uint8_t>('a' + i % 2));
  uint32_t noise = 12345;
  for (int i = 0; i < 30000; ++i) {
    noise = noise * 1103515245 + 12345;
    data.push_back(static_cast<uint8_t>(noise >> 16));
  }
  // Huffman codes only (no matches) in many small blocks: every block is a dynamic one, the
  // noise's with a code of all 256 literals. With matches allowed zlib stores the noise and
  // gives the rest a fixed block, and the test would hinge on whether an earlier stream of the
  // process had already built the fixed tables.
  const Bytes stream = ZlibRawDeflate(data, 6, Z_HUFFMAN_ONLY, 1);
  const Bytes small = ZlibRawDeflate(Bytes(data.begin(), data.begin() + 3000), 6, Z_HUFFMAN_ONLY, 1);
  sfx::FreeKeptTables(Stream);
  ASSERT_EQ(InflateArchive(small).Result, 0);
  win16::testing::FailAllocationsAfter(0);
  EXPECT_EQ(InflateArchive(small).Result, 0);  // the kept blocks hold these tables
  EXPECT_EQ(InflateArchive(stream).Result, sfx::InflateNoMemory);
  EXPECT_EQ(InflateMemory(stream, data.size()).Result, sfx::InflateNoMemory);
  win16::testing::FailAllocationsAfter(-1);
  Outcome o = InflateArchive(stream);
  EXPECT_EQ(o.Result, 0);
  EXPECT_EQ(o.Output, data);
  EXPECT_EQ(InflateMemory(stream, data.size()).Output, data);
}

TEST_F(InflateTest, NextInputByteReportsTheEndAndKeepsTheLastByte) {
  Bytes input = FromHex("41 42");
  Stream.InputPtr = input.data();
  Stream.InputCount = 2;
  TheEnds.Input.clear();
  Stream.Ends = &TestEnds;
  uint16_t dest = 0;
  EXPECT_EQ(sfx::NextInputByte(Stream, dest), 8);
  EXPECT_EQ(dest, 0x41);
  EXPECT_EQ(sfx::NextInputByte(Stream, dest), 8);
  EXPECT_EQ(dest, 0x42);
  EXPECT_EQ(Stream.InputCount, 0);
  EXPECT_EQ(sfx::NextInputByte(Stream, dest), 0);
  EXPECT_EQ(dest, 0x42);
  EXPECT_EQ(TheEnds.Calls, (std::vector<EndCall>{{'R', 0}}));  // the end was asked once
}

}  // namespace
