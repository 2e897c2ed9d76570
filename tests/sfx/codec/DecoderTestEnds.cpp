// The decoder tests' ends and stream helpers (see DecoderTestEnds.h).
#include "DecoderTestEnds.h"

#include <zlib.h>

#include <cctype>
#include <cstring>

#include "SfxState.h"
#include "win16/windows.h"

namespace decodertest {

// Runs compressed streams held in byte vectors through the decoder and gathers what comes out, so
// that tests can compare output, result and the sequence of end calls. ResetDecoder must run
// first, because it creates the buffers that the ends and both runners point into. InflateArchive
// then drives the refill and flush ends through the shared TheEnds and Stream, while InflateMemory
// bypasses the ends and throws if they were called. The remaining helpers build streams or ask
// zlib for a control answer.
Ends TheEnds;
sfx::InflateStream Stream;
uint8_t* InputBuffer;
uint8_t* OutputBuffer;

namespace {

Bytes Window, Input, Output;

void* AllocateLocalBlock(uint32_t bytes) {
  return win16::LocalAlloc(win16::LMEM_FIXED, static_cast<win16::UINT>(bytes));
}
void FreeLocalBlock(void* block) { win16::LocalFree(block); }

// With 5005 bytes and Chunk 1000 this gives five loads of 1000, one of 5, then 0 on each further
// call. Calls that load nothing are recorded too. Chunk must not exceed IoBufferSize, as the copy
// has no other bound.
uint16_t RefillFromTheEnds(sfx::InflateStream& stream) {
  size_t n = TheEnds.Input.size() - TheEnds.InputPos;
  if (n > TheEnds.Chunk) n = TheEnds.Chunk;
  if (n > 0) std::memcpy(InputBuffer, TheEnds.Input.data() + TheEnds.InputPos, n);
  TheEnds.InputPos += n;
  stream.InputPtr = InputBuffer;
  stream.InputCount = static_cast<uint16_t>(n);
  TheEnds.Calls.push_back({'R', static_cast<uint32_t>(n)});
  return static_cast<uint16_t>(n);
}

// The abort test comes first, so the call that throws is neither recorded nor collected. With
// AbortAfterFlushes 2, two calls pass (2, 1, 0) and the third throws; -1 never throws.
void FlushToTheEnds(sfx::InflateStream& stream) {
  if (TheEnds.AbortAfterFlushes == 0) throw FatalReport("abort");  // the user's abort
  if (TheEnds.AbortAfterFlushes > 0) --TheEnds.AbortAfterFlushes;
  TheEnds.Calls.push_back({'F', stream.OutputCount});
  sfx::UpdateCrc(stream.Crc, OutputBuffer, stream.OutputCount);
  TheEnds.Flushed.insert(TheEnds.Flushed.end(), OutputBuffer, OutputBuffer + stream.OutputCount);
  stream.OutputPtr = OutputBuffer;
  stream.OutputCount = 0;
}

}  // namespace

const sfx::DecoderEnds TestEnds{RefillFromTheEnds, FlushToTheEnds, nullptr};

void ResetDecoder() {
  // Must come before the assignment below, which would drop the record's hold on the kept blocks
  // and leak them.
  sfx::FreeKeptTables(Stream);
  Stream = sfx::InflateStream{};
  Stream.Allocate = AllocateLocalBlock;
  Stream.Release = FreeLocalBlock;
  TheEnds = Ends{};
  Window.assign(sfx::DecoderWindowSize, 0);
  Input.assign(sfx::IoBufferSize, 0);
  Output.assign(sfx::IoBufferSize, 0);
  Stream.Window = Window.data();
  InputBuffer = Input.data();
  OutputBuffer = Output.data();
}

// Leaves the window, the kept tables and AbortAfterFlushes as they are, so a second stream without
// a reset can copy from the first one's window.
Outcome InflateArchive(const Bytes& compressed, uint16_t chunk) {
  TheEnds.Input = compressed;
  TheEnds.InputPos = 0;
  TheEnds.Chunk = chunk;
  TheEnds.Flushed.clear();
  TheEnds.Calls.clear();
  Stream.InputCount = 0;
  Stream.OutputPtr = OutputBuffer;
  Stream.OutputCount = 0;
  Stream.Crc.Register = 0xFFFFFFFF;
  Outcome outcome;
  outcome.Result = sfx::Inflate(Stream, TestEnds);
  outcome.Output = TheEnds.Flushed;
  // The flush end saw only full stages: of 5000 bytes it took two of 2048, and the last 904 are
  // picked up here.
  outcome.Output.insert(outcome.Output.end(), OutputBuffer, OutputBuffer + Stream.OutputCount);
  return outcome;
}

Outcome InflateMemory(const Bytes& compressed, size_t targetSize) {
  constexpr size_t Guard = 64;
  TheEnds.Input.clear();
  TheEnds.Calls.clear();
  Bytes input = compressed;
  Bytes target(targetSize + Guard, 0xA5);
  // Stream positions of an entry in the middle of a run, which a decode into memory leaves alone.
  uint8_t* const inputPtr = InputBuffer + 100;
  uint8_t* const outputPtr = OutputBuffer + 904;
  Stream.InputPtr = inputPtr;
  Stream.InputCount = 7;
  Stream.OutputPtr = outputPtr;
  Stream.OutputCount = 904;
  // A value above any smaller target size, so a decode that never sets it is caught below. Input
  // and target sizes must fit 16 bits.
  uint16_t written = 0xFFFF;
  Outcome outcome;
  outcome.Result = sfx::InflateToMemory(Stream, input.data(), static_cast<uint16_t>(input.size()), target.data(),
                                        static_cast<uint16_t>(targetSize), written);
  for (size_t i = targetSize; i < target.size(); ++i) {
    if (target[i] != 0xA5) throw std::logic_error("the decode into memory wrote past the target");
  }
  if (written > targetSize) throw std::logic_error("more bytes reported than the target holds");
  if (Stream.InputPtr != inputPtr || Stream.InputCount != 7 || Stream.OutputPtr != outputPtr ||
      Stream.OutputCount != 904) {
    throw std::logic_error("the decode into memory moved the caller's stream positions");
  }
  if (!TheEnds.Calls.empty()) throw std::logic_error("the decode into memory called the test's ends");
  outcome.Output.assign(target.data(), target.data() + written);
  return outcome;
}

Bytes FromHex(const std::string& hex) {
  Bytes out;
  // -1 means no digit is pending. An odd last digit is dropped.
  int high = -1;
  for (char c : hex) {
    if (std::isspace(static_cast<unsigned char>(c))) continue;
    int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10;
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<uint8_t>(high << 4 | v));
      high = -1;
    }
  }
  return out;
}

Bytes ZlibRawDeflate(const Bytes& data, int level, int strategy, int memLevel) {
  z_stream z{};
  deflateInit2(&z, level, Z_DEFLATED, -15, memLevel, strategy);
  Bytes out(deflateBound(&z, data.size()) + 64);
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Appends to out without clearing it. Once input runs out, a call that makes no progress returns
// Z_BUF_ERROR, which is reported as 0.
int ZlibRawInflate(const Bytes& compressed, Bytes& out) {
  z_stream z{};
  inflateInit2(&z, -15);
  z.next_in = const_cast<Bytef*>(compressed.data());
  z.avail_in = static_cast<uInt>(compressed.size());
  uint8_t buffer[16384];
  int status;
  do {
    z.next_out = buffer;
    z.avail_out = sizeof buffer;
    status = inflate(&z, Z_NO_FLUSH);
    out.insert(out.end(), buffer, buffer + (sizeof buffer - z.avail_out));
  } while (status == Z_OK);
  inflateEnd(&z);
  return status == Z_STREAM_END ? 1 : (status == Z_BUF_ERROR ? 0 : -1);
}

uint32_t Crc32Of(const Bytes& data) {
  return static_cast<uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size())));
}

void BitWriter::Put(uint32_t value, int n) {
  for (int i = 0; i < n; ++i, ++Bit) {
    if (Bit % 8 == 0) Data.push_back(0);
    if (value >> i & 1) Data.back() |= static_cast<uint8_t>(1u << (Bit % 8));
  }
}

// Code 6 (110) of length 3 reads back as 3 (011) in an empty byte.
void BitWriter::PutCode(uint32_t code, int length) {
  for (int i = length - 1; i >= 0; --i) Put(code >> i & 1, 1);
}

}  // namespace decodertest
