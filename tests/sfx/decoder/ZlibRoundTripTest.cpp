// Round trips against zlib as the peer: text, binary and incompressible data compressed as raw
// DEFLATE at every level and with every strategy decode byte-exact with result 0, in archive
// mode with chunks of several sizes and in MemoryMode; the CRC-32 of the flushed stages matches.
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>

#include "DecoderTestEnds.h"

namespace {

using namespace decodertest;
using sfx::State;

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
        ASSERT_LE(State.EndRetakes, 2);
        // Every stage but the last went through FlushOutput (and the CRC) in full.
        sfx::UpdateCrc(State.OutputBuffer, State.OutputCount);
        EXPECT_EQ(~sfx::CrcRegister, Crc32Of(input.Data));
      }
    }
  }
}

TEST(ZlibRoundTripTest, MemoryModeDecodesTheSameStreams) {
  for (const Input& input : Inputs()) {
    if (input.Data.size() > 65535) continue;
    for (int level : {1, 6, 9}) {
      Bytes stream = ZlibRawDeflate(input.Data, level, Z_DEFAULT_STRATEGY);
      if (stream.size() > 65535) continue;
      ResetDecoder();
      Outcome o = InflateMemory(stream, input.Data.size(), 1000);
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
