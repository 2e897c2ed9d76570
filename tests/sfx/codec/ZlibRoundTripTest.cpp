// Round trips against zlib as the peer: text, binary and incompressible data compressed as raw
// DEFLATE at every level and with every strategy decode byte-exact with result 0, in archive
// mode with chunks of several sizes and into memory; the CRC-32 of the flushed stages matches.
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>

#include "DecoderTestEnds.h"
#include "StreamBuilder.h"

namespace {

using namespace decodertest;

Bytes TextData(size_t n) {
  static const char* words[] = {"the ", "window ", "of ", "deflate ", "is ", "thirty-two ", "kilobytes ",
                                "wide ", "and ", "matches ", "reach ", "back ", "into ", "it\n", ", ", ". "};
  std::mt19937 random(1);
  Bytes out;
  while (out.size() < n) {
    const char* w = words[random() % 16];
    out.insert(out.end(), w, w + std::char_traits<char>::length(w));
  }
  out.resize(n);
  return out;
}

Bytes BinaryData(size_t n) {
  // Structured binary: little-endian counters, small deltas and runs, as in executables.
  std::mt19937 random(2);
  Bytes out;
  uint32_t v = 0;
  while (out.size() < n) {
    switch (random() % 4) {
      case 0: v += random() % 16; for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i))); break;
      case 1: out.insert(out.end(), random() % 40, static_cast<uint8_t>(random())); break;
      case 2: out.push_back(static_cast<uint8_t>(random() % 8)); break;
      default: if (out.size() > 300) { size_t from = out.size() - 1 - random() % 300; for (int i = 0; i < 12; ++i) out.push_back(out[from + i]); } break;
    }
  }
  out.resize(n);
  return out;
}

Bytes RandomData(size_t n) {
  std::mt19937 random(3);
  Bytes out(n);
  for (auto& b : out) b = static_cast<uint8_t>(random());
  return out;
}

// Far matches: a random 20000-byte block repeated, so that distances near 32768 cross the
// window edge in both source and destination.
Bytes FarRepeats(size_t n) {
  Bytes block = RandomData(20000);
  Bytes out;
  while (out.size() < n) out.insert(out.end(), block.begin(), block.end());
  out.resize(n);
  return out;
}

// Skewed: byte values of geometrically falling frequency and copies from random distances of
// falling frequency, so that literal/length and distance codes run up to 15 bits long.
Bytes SkewedData(size_t n) {
  std::mt19937 random(5);
  std::geometric_distribution<int> value(0.08), distance(0.0004);
  Bytes out;
  while (out.size() < n) {
    if (out.size() > 40000 && random() % 4 == 0) {
      size_t from = out.size() - 1 - std::min<size_t>(distance(random), 32767);
      for (int i = 0, len = 3 + static_cast<int>(random() % 30); i < len; ++i) out.push_back(out[from + i]);
    } else {
      out.push_back(static_cast<uint8_t>(std::min(value(random), 255)));
    }
  }
  out.resize(n);
  return out;
}

struct Input {
  const char* Name;
  Bytes Data;
};

const std::vector<Input>& Inputs() {
  static const std::vector<Input> inputs = {
      {"text 100000", TextData(100000)},      {"binary 90000", BinaryData(90000)},
      {"random 70000", RandomData(70000)},    {"far repeats 140000", FarRepeats(140000)},
      {"text 32768", TextData(32768)},        {"random 32768", RandomData(32768)},
      {"zeros 300000", Bytes(300000, 0)},     {"one byte", Bytes{42}},
      {"empty", Bytes{}},
  };
  return inputs;
}

const int Strategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};

TEST(ZlibRoundTripTest, EveryLevelAndStrategyDecodesByteExact) {
  for (const Input& input : Inputs()) {
    for (int level = 0; level <= 9; ++level) {
      for (int strategy : Strategies) {
        SCOPED_TRACE(std::string(input.Name) + " level " + std::to_string(level) + " strategy " + std::to_string(strategy));
        Bytes stream = ZlibRawDeflate(input.Data, level, strategy);
        uint16_t chunk = static_cast<uint16_t>((level * 5 + strategy) % 3 == 0 ? 2048 : (level % 2 ? 1 : 777));
        ResetDecoder();
        Outcome o = InflateArchive(stream, chunk);
        ASSERT_EQ(o.Result, 0);
        ASSERT_EQ(o.Output, input.Data);
        ASSERT_LE(Stream.EndRetakes, 2);
        // Every stage but the last went through FlushOutput (and the CRC) in full.
        sfx::UpdateCrc(Stream.Crc, OutputBuffer, Stream.OutputCount);
        EXPECT_EQ(~Stream.Crc.Register, Crc32Of(input.Data));
      }
    }
  }
}

TEST(ZlibRoundTripTest, DecodingToMemoryGivesTheSameOutput) {
  for (const Input& input : Inputs()) {
    if (input.Data.size() > 65535) continue;
    for (int level : {1, 6, 9}) {
      Bytes stream = ZlibRawDeflate(input.Data, level, Z_DEFAULT_STRATEGY);
      if (stream.size() > 65535) continue;
      ResetDecoder();
      Outcome o = InflateMemory(stream, input.Data.size());
      EXPECT_EQ(o.Result, 0) << input.Name;
      EXPECT_EQ(o.Output, input.Data) << input.Name;
    }
  }
}

TEST(ZlibRoundTripTest, SmallWindowAndMemoryLevelsOfThePeer) {
  // zlib with memLevel 1 emits many small blocks; the window carries over between them.
  Bytes data = TextData(200000);
  for (int memLevel : {1, 9}) {
    Bytes stream = ZlibRawDeflate(data, 9, Z_DEFAULT_STRATEGY, memLevel);
    ResetDecoder();
    Outcome o = InflateArchive(stream, 2048);
    EXPECT_EQ(o.Result, 0);
    EXPECT_EQ(o.Output, data);
  }
}

}  // namespace

namespace {

// The fast section of DecodeCodes reads ahead and gives back; with it off, every bit goes
// through the byte-at-a-time primitives. Both must call the ends in the same order with the
// same sizes and leave the same State behind.
struct Trace {
  uint16_t Result;
  Bytes Output;
  Bytes Window;  // what later streams would find there
  std::vector<EndCall> Calls;
  uint32_t BitBuffer;
  uint16_t BitCount, WindowPos, LastInputByte, InputCount, EndRetakes;
};

// The window starts with a pattern, as an earlier stream leaves it, so that a byte written
// where it should not be shows.
Trace Decode(const Bytes& stream, uint16_t chunk, bool fast) {
  ResetDecoder();
  for (size_t i = 0; i < sfx::WindowSpan; ++i) Stream.Window[i] = static_cast<uint8_t>(i * 131 + 7);
  Stream.LastInputByte = 0x5A;
  Stream.FastSection = fast;
  Outcome o = InflateArchive(stream, chunk);
  return {o.Result, o.Output, Bytes(Stream.Window, Stream.Window + sfx::WindowSpan), TheEnds.Calls,
          Stream.BitBuffer, Stream.BitCount, Stream.WindowPos, Stream.LastInputByte, Stream.InputCount,
          Stream.EndRetakes};
}

TEST(ZlibRoundTripTest, FastSectionIsIndistinguishableFromTheCarefulOne) {
  std::vector<Bytes> streams;
  for (const Input& input : Inputs()) {
    for (int strategy : Strategies) streams.push_back(ZlibRawDeflate(input.Data, 6, strategy));
  }
  streams.push_back(ZlibRawDeflate(SkewedData(200000), 9, Z_DEFAULT_STRATEGY));
  // Streams cut short and damaged ones take the same paths too.
  Bytes text = ZlibRawDeflate(TextData(50000), 9, Z_DEFAULT_STRATEGY);
  streams.push_back(Bytes(text.begin(), text.begin() + text.size() / 2));
  for (size_t at : {text.size() / 10, text.size() / 2, text.size() * 9 / 10}) {
    Bytes damaged = text;
    damaged[at] ^= 0x24;
    streams.push_back(damaged);
  }
  for (size_t i = 0; i < streams.size(); ++i) {
    for (uint16_t chunk : {uint16_t{2048}, uint16_t{9}, uint16_t{17}, uint16_t{300}}) {
      Trace fast = Decode(streams[i], chunk, true);
      Trace careful = Decode(streams[i], chunk, false);
      SCOPED_TRACE("stream " + std::to_string(i) + " chunk " + std::to_string(chunk));
      EXPECT_EQ(fast.Result, careful.Result);
      EXPECT_EQ(fast.Output, careful.Output);
      EXPECT_TRUE(fast.Window == careful.Window);
      EXPECT_EQ(fast.Calls, careful.Calls);
      EXPECT_EQ(fast.BitBuffer, careful.BitBuffer);
      EXPECT_EQ(fast.BitCount, careful.BitCount);
      EXPECT_EQ(fast.WindowPos, careful.WindowPos);
      EXPECT_EQ(fast.LastInputByte, careful.LastInputByte);
      EXPECT_EQ(fast.InputCount, careful.InputCount);
      EXPECT_EQ(fast.EndRetakes, careful.EndRetakes);
    }
  }
}

// Matches of the distances and lengths around the copy steps (distance 1, the near ones, 8 and
// 16 and their neighbours; lengths on both sides of every step; sources in the window's older
// bytes a few bytes ahead of the destination), each one followed by a match of
// distance 32768, which copies the window's bytes onto themselves and so passes on the bytes
// just behind the previous match's end as the earlier stream left them there.
TEST(ZlibRoundTripTest, MatchCopiesLeaveTheBytesBehindTheirEnd) {
  BitWriter w;
  PutHeader(w, 1, 1);
  Bytes window(sfx::WindowSpan);
  for (size_t i = 0; i < window.size(); ++i) window[i] = static_cast<uint8_t>(i * 131 + 7);  // as Decode leaves it
  size_t pos = 0;
  std::mt19937 random(4);
  auto literal = [&] {
    const int c = static_cast<int>(random() % 256);
    PutFixedLiteral(w, c);
    window[pos++] = static_cast<uint8_t>(c);
  };
  auto match = [&](int length, int distance) {
    PutFixedLength(w, length);
    PutFixedDistance(w, distance);
    for (int k = 0; k < length; ++k, ++pos) window[pos] = window[(pos - distance) % sfx::WindowSpan];
  };
  for (int i = 0; i < 40; ++i) literal();
  for (int distance : {1, 2, 3, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 300}) {
    for (int length : {3, 4, 7, 8, 9, 15, 16, 17, 31, 32, 33, 100, 258}) {
      literal();
      match(length, distance);
      match(16, 32768);
    }
  }
  // Sources in the older bytes just ahead of the destination.
  for (int gap : {1, 5, 15, 16, 17, 300}) {
    match(258, 32768 - gap);
    match(16, 32768);
  }
  for (int i = 0; i < 40; ++i) literal();
  PutFixedLiteral(w, 256);
  const Bytes expected(window.begin(), window.begin() + static_cast<std::ptrdiff_t>(pos));
  for (uint16_t chunk : {uint16_t{2048}, uint16_t{300}, uint16_t{9}}) {
    SCOPED_TRACE("chunk " + std::to_string(chunk));
    Trace fast = Decode(w.Finish(), chunk, true);
    Trace careful = Decode(w.Finish(), chunk, false);
    EXPECT_EQ(fast.Result, 0);
    EXPECT_TRUE(fast.Output == expected);
    EXPECT_TRUE(fast.Window == careful.Window);
    EXPECT_EQ(fast.Calls, careful.Calls);
    EXPECT_EQ(fast.BitBuffer, careful.BitBuffer);
    EXPECT_EQ(fast.BitCount, careful.BitCount);
    EXPECT_EQ(fast.InputCount, careful.InputCount);
  }
}

// A distance code whose lookup width is twice the literal/length code's: behind a distance of
// a short code the careful section still holds bits gathered for it when it has taken the
// literal after it, so that the last symbol alone does not tell what it holds, and the fast
// section follows its holding symbol by symbol. The block ends with such a distance, a literal
// and the end-of-block code, at every bit alignment, and is followed by more input, so that the
// fast section is the one to stop at the end of the block.
TEST(ZlibRoundTripTest, FastSectionFollowsWhatShortCodesLeaveHeld) {
  std::vector<uint16_t> literal(258, 0);
  literal[97] = 1;   // a
  literal[98] = 3;   // b
  literal[256] = 3;
  literal[257] = 2;  // length 3
  const std::vector<uint16_t> distance = {1, 2, 3, 4, 5, 6, 6};  // distances 1, 2, 3, 4, 5-6, 7-8, 9-12
  for (int lead = 0; lead < 8; ++lead) {
    DynamicBlock b{literal, distance};
    BitWriter w;
    b.PutHeader(w, 1);
    Bytes expected;
    auto put = [&](int c) {
      b.PutLiteral(w, c);
      expected.push_back(static_cast<uint8_t>(c));
    };
    auto match = [&](int d) {
      b.PutLength(w, 3);
      b.PutDistance(w, d);
      for (int k = 0; k < 3; ++k) expected.push_back(expected[expected.size() - d]);
    };
    for (int i = 0; i < lead; ++i) put(97);
    std::mt19937 random(static_cast<unsigned>(lead));
    while (expected.size() < 3000) {
      if (expected.size() < 12 || random() % 2 == 0) {
        put(random() % 3 == 0 ? 98 : 97);
      } else {
        match(1 + static_cast<int>(random() % 12));
      }
    }
    match(1);
    put(97);
    b.PutLiteral(w, 256);
    Bytes stream = w.Finish();
    stream.resize(stream.size() + 16, 0x5A);  // the input goes on behind the stream
    for (uint16_t chunk : {uint16_t{2048}, uint16_t{17}}) {
      SCOPED_TRACE("lead " + std::to_string(lead) + " chunk " + std::to_string(chunk));
      Trace fast = Decode(stream, chunk, true);
      Trace careful = Decode(stream, chunk, false);
      EXPECT_EQ(fast.Result, 0);
      EXPECT_TRUE(fast.Output == expected);
      EXPECT_EQ(fast.Calls, careful.Calls);
      EXPECT_EQ(fast.BitBuffer, careful.BitBuffer);
      EXPECT_EQ(fast.BitCount, careful.BitCount);
      EXPECT_EQ(fast.InputCount, careful.InputCount);
    }
  }
}

// Distances may reach before the stream into what the window holds: a stream made with the
// last 32 KiB of an earlier one as zlib's dictionary decodes right when it follows a stream of
// exactly 32 KiB or a multiple, which leaves those bytes in the window in order, with the fast
// section as without it.
TEST(ZlibRoundTripTest, MatchesReachIntoTheEarlierStreamsBytes) {
  const Bytes first = SkewedData(3 * 32768);
  const Bytes second = TextData(60000);
  z_stream z{};
  ASSERT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  ASSERT_EQ(deflateSetDictionary(&z, first.data() + first.size() - 32768, 32768), Z_OK);
  Bytes stream(deflateBound(&z, second.size()) + 64);
  z.next_in = const_cast<Bytef*>(second.data());
  z.avail_in = static_cast<uInt>(second.size());
  z.next_out = stream.data();
  z.avail_out = static_cast<uInt>(stream.size());
  ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  stream.resize(z.total_out);
  deflateEnd(&z);
  const Bytes firstStream = ZlibRawDeflate(first, 6, Z_DEFAULT_STRATEGY);
  for (bool fast : {true, false}) {
    SCOPED_TRACE(fast ? "fast" : "careful");
    ResetDecoder();
    Stream.FastSection = fast;
    Outcome o = InflateArchive(firstStream, 2048);
    EXPECT_EQ(o.Result, 0);
    EXPECT_EQ(o.Output, first);
    TheEnds = Ends{};
    o = InflateArchive(stream, 2048);
    EXPECT_EQ(o.Result, 0);
    EXPECT_TRUE(o.Output == second);
  }
}

}  // namespace
