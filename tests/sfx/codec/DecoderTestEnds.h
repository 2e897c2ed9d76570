// The decoder tests' ends and the helpers that run one stream through the decoder. The input
// end hands the test's bytes out in chunks of at most 2048; the output end takes full 2048-byte
// stages, collects them and runs them through the CRC; every call is recorded. A stream can
// also be decoded into memory with InflateToMemory, as the stub decodes its built-in data.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "codec/DecoderInternal.h"

namespace decodertest {

using Bytes = std::vector<uint8_t>;

struct FatalReport : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// One call of an end: 'R' the input end (Size = bytes loaded), 'F' the output end (Size = the
// stage's OutputCount on entry).
struct EndCall {
  char Kind;
  uint32_t Size;
  bool operator==(const EndCall&) const = default;
};

struct Ends {
  Bytes Input;                 // the compressed data the input end hands out
  size_t InputPos = 0;
  uint16_t Chunk = 2048;       // largest chunk
  Bytes Flushed;               // the stages the output end took
  std::vector<EndCall> Calls;
  int AbortAfterFlushes = -1;  // the output end throws FatalReport("abort") after this many calls
};
extern Ends TheEnds;
// The decoder's ends over TheEnds.
extern const sfx::DecoderEnds TestEnds;

// The tests' stream record (its tables in the platform layer's local blocks, whose failures the
// tests inject) and the input and output buffers of the ends.
extern sfx::InflateStream Stream;
extern uint8_t* InputBuffer;
extern uint8_t* OutputBuffer;  // both of the stub's size (IoBufferSize)

// Frees the stream's tables and returns it to its first state, resets the ends, allocates the
// window (zero-filled) and the two buffers. Called by every fixture.
void ResetDecoder();

struct Outcome {
  uint16_t Result;
  Bytes Output;  // archive mode: every flushed stage and the last partial one
};

// Through TestEnds, as an archive's entry: InputCount 0, OutputPtr at OutputBuffer, OutputCount
// 0; the last stage is appended as the caller would write it.
Outcome InflateArchive(const Bytes& compressed, uint16_t chunk = 2048);
// InflateToMemory into a target of targetSize bytes (with guard bytes behind it that must stay
// untouched). Output = the bytes written. Throws std::logic_error when the decode wrote past
// the target, moved the caller's stream positions or reported more bytes than it wrote.
Outcome InflateMemory(const Bytes& compressed, size_t targetSize);

Bytes FromHex(const std::string& hex);  // whitespace ignored
Bytes ZlibRawDeflate(const Bytes& data, int level, int strategy, int memLevel = 8);
// zlib's raw inflate with all input at once: 1 stream end, 0 incomplete, -1 error.
int ZlibRawInflate(const Bytes& compressed, Bytes& out);
uint32_t Crc32Of(const Bytes& data);  // zlib's crc32

// LSB-first bit writer for streams built by hand (RFC 1951 3.1.1).
struct BitWriter {
  Bytes Data;
  uint32_t Bit = 0;
  void Put(uint32_t value, int n);            // n bits of value, least significant first
  void PutCode(uint32_t code, int length);    // a Huffman code, most significant bit first
  Bytes Finish() const { return Data; }
};

}  // namespace decodertest
