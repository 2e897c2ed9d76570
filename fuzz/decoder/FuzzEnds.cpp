// Input and output ends of the decoder fuzz targets (see FuzzEnds.h).
#include "FuzzEnds.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <zlib.h>

namespace fuzzends {

const uint8_t* Source;
size_t SourceSize;
size_t SourcePos;
uint16_t FuzzChunk = 2048;
std::vector<uint8_t> Output;
size_t RefillCalls;
sfx::InflateStream Stream;
uint8_t* InputBuffer;
uint8_t* OutputBuffer;
constexpr size_t IoBufferSize = 2068;  // the stub's buffers: 2048 used

void SetUpOnce() {
  static bool done = false;
  if (done) return;
  done = true;
  // Exactly the sizes start-up allocates, so that the sanitizer sees any overrun.
  Stream.Window = static_cast<uint8_t*>(std::calloc(sfx::DecoderWindowSize, 1));
  InputBuffer = static_cast<uint8_t*>(std::calloc(IoBufferSize, 1));
  OutputBuffer = static_cast<uint8_t*>(std::calloc(IoBufferSize, 1));
}

void Start(const uint8_t* data, size_t size, uint16_t chunk) {
  Source = data;
  SourceSize = size;
  SourcePos = 0;
  FuzzChunk = chunk == 0 ? 1 : (chunk > sfx::IoChunk ? sfx::IoChunk : chunk);
  Output.clear();
  RefillCalls = 0;
}

namespace {

uint16_t Refill(sfx::InflateStream& stream) {
  ++RefillCalls;
  // A bounded input must end the stream: the decoder may ask again after the end, but only a
  // few times more than a valid stream's over-read needs.
  if (RefillCalls > SourceSize / FuzzChunk + 1 + 32) {
    std::fprintf(stderr, "the input end was asked %zu times for %zu bytes\n", RefillCalls, SourceSize);
    std::abort();
  }
  if (SourcePos >= SourceSize) {
    stream.InputCount = 0;
    return 0;
  }
  size_t n = SourceSize - SourcePos;
  if (n > FuzzChunk) n = FuzzChunk;
  std::memcpy(InputBuffer, Source + SourcePos, n);
  SourcePos += n;
  stream.InputPtr = InputBuffer;
  stream.InputCount = static_cast<uint16_t>(n);
  return static_cast<uint16_t>(n);
}

void Flush(sfx::InflateStream& stream) {
  if (stream.OutputCount != sfx::IoChunk || stream.OutputPtr != OutputBuffer + sfx::IoChunk) {
    std::fprintf(stderr, "the output end was given a stage of %u bytes\n", stream.OutputCount);
    std::abort();
  }
  sfx::UpdateCrc(stream.Crc, OutputBuffer, stream.OutputCount);
  Output.insert(Output.end(), OutputBuffer, OutputBuffer + stream.OutputCount);
  stream.OutputPtr = OutputBuffer;
  stream.OutputCount = 0;
}

}  // namespace

const sfx::DecoderEnds Ends{Refill, Flush, nullptr};

int ZlibInflate(const uint8_t* data, size_t size, size_t limit, std::vector<uint8_t>& out) {
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return Z_MEM_ERROR;
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(size);
  uint8_t buffer[16384];
  int status;
  do {
    z.next_out = buffer;
    z.avail_out = sizeof buffer;
    status = inflate(&z, Z_NO_FLUSH);
    out.insert(out.end(), buffer, buffer + (sizeof buffer - z.avail_out));
  } while (status == Z_OK && out.size() <= limit);
  inflateEnd(&z);
  return status;
}

}  // namespace fuzzends
