// Input and output ends of the decoder fuzz targets (see FuzzEnds.h).
#include "FuzzEnds.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "SfxState.h"

namespace fuzzends {

const uint8_t* Source;
size_t SourceSize;
size_t SourcePos;
uint16_t FuzzChunk = 2048;
std::vector<uint8_t> Output;
size_t RefillCalls;

void SetUpOnce() {
  static bool done = false;
  if (done) return;
  done = true;
  // Exactly the sizes start-up allocates, so that the sanitizer sees any overrun.
  sfx::State.DecoderWindow = static_cast<uint8_t*>(std::calloc(sfx::DecoderWindowSize, 1));
  sfx::State.InputBuffer = static_cast<uint8_t*>(std::calloc(sfx::IoBufferSize, 1));
  sfx::State.OutputBuffer = static_cast<uint8_t*>(std::calloc(sfx::IoBufferSize, 1));
  sfx::BuildCrcTable();
}

void Start(const uint8_t* data, size_t size, uint16_t chunk) {
  Source = data;
  SourceSize = size;
  SourcePos = 0;
  FuzzChunk = chunk == 0 ? 1 : (chunk > sfx::IoChunk ? sfx::IoChunk : chunk);
  Output.clear();
  RefillCalls = 0;
}

}  // namespace fuzzends

namespace sfx {

uint16_t RefillInput() {
  using namespace fuzzends;
  ++RefillCalls;
  // A bounded input must end the stream: the decoder may ask again after the end, but only a
  // few times more than a valid stream's over-read needs.
  if (RefillCalls > SourceSize / FuzzChunk + 1 + 32) {
    std::fprintf(stderr, "RefillInput called %zu times for %zu bytes\n", RefillCalls, SourceSize);
    std::abort();
  }
  if (State.MemoryMode || SourcePos >= SourceSize) {
    State.InputCount = 0;
    return 0;
  }
  size_t n = SourceSize - SourcePos;
  if (n > FuzzChunk) n = FuzzChunk;
  std::memcpy(State.InputBuffer, Source + SourcePos, n);
  SourcePos += n;
  State.InputPtr = State.InputBuffer;
  State.InputCount = static_cast<uint16_t>(n);
  return static_cast<uint16_t>(n);
}

void FlushOutput() {
  if (State.MemoryMode) {
    State.OutputCount = 0;
    return;
  }
  if (State.OutputCount != IoChunk || State.OutputPtr != State.OutputBuffer + IoChunk) {
    std::fprintf(stderr, "FlushOutput with a stage of %u bytes\n", State.OutputCount);
    std::abort();
  }
  UpdateCrc(State.OutputBuffer, State.OutputCount);
  fuzzends::Output.insert(fuzzends::Output.end(), State.OutputBuffer, State.OutputBuffer + State.OutputCount);
  State.OutputPtr = State.OutputBuffer;
  State.OutputCount = 0;
}

void ReportFatal(const char* text) {
  std::fprintf(stderr, "ReportFatal: %s\n", text);
  std::abort();
}
void ReportReadError() { ReportFatal("read error"); }
void ReportHeaderCorrupt() { ReportFatal("header corrupt"); }
int16_t FileRead(uint16_t, void*, uint16_t) { return -1; }

}  // namespace sfx
