// Fuzz target: an archive's stream. The first two bytes choose the chunk size the input end hands out
// (1 to 2048 bytes), the rest is the compressed data (the same layout as the memory target's, so
// that both share one seed corpus). Every stream that zlib decodes to its end must
// decode here with result 0 to the same bytes, a stream that zlib finds cut short never gives
// result 0, every stream must end, and decoding without DecodeCodes' fast section gives the
// same results, output, calls of the input end and stream record.
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "codec/DecoderInternal.h"
#include "FuzzEnds.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace sfx;
  fuzzends::SetUpOnce();
  InflateStream& stream = fuzzends::Stream;
  if (size < 2) return 0;
  uint16_t chunk = static_cast<uint16_t>(data[0] | (data[1] & 0x07) << 8);
  if (chunk == 0) chunk = IoChunk;
  data += 2;
  size -= 2;
  // Once with DecodeCodes' fast section and once without: the two must not differ in anything.
  struct Run {
    uint16_t Result;
    std::vector<uint8_t> Output;
    size_t Refills;
    uint32_t BitBuffer;
    uint16_t BitCount, WindowPos, LastInputByte, InputCount, EndRetakes;
    bool operator==(const Run&) const = default;
  };
  // Distances may reach before the stream into what the window holds: both runs start from
  // the same window contents.
  static std::vector<uint8_t> window(DecoderWindowSize);
  std::memcpy(window.data(), stream.Window, DecoderWindowSize);
  auto decode = [&](bool fast) {
    std::memcpy(stream.Window, window.data(), DecoderWindowSize);
    fuzzends::Start(data, size, chunk);
    stream.FastSection = fast;
    stream.InputCount = 0;
    stream.OutputPtr = fuzzends::OutputBuffer;
    stream.OutputCount = 0;
    stream.LastInputByte = 0xA5;
    stream.Crc.Register = 0xFFFFFFFF;
    uint16_t result = Inflate(stream, fuzzends::Ends);
    if (result > 2) std::abort();
    if (stream.OutputCount >= IoChunk) std::abort();
    Run run{result, fuzzends::Output, fuzzends::RefillCalls, stream.BitBuffer, stream.BitCount, stream.WindowPos,
            stream.LastInputByte, stream.InputCount, stream.EndRetakes};
    run.Output.insert(run.Output.end(), fuzzends::OutputBuffer, fuzzends::OutputBuffer + stream.OutputCount);
    return run;
  };
  Run fast = decode(true);
  if (!(decode(false) == fast)) {
    std::fprintf(stderr, "the fast section differs from the careful one\n");
    std::abort();
  }
  uint16_t result = fast.Result;
  std::vector<uint8_t>& ours = fast.Output;

  std::vector<uint8_t> theirs;
  int status = fuzzends::ZlibInflate(data, size, 64u << 20, theirs);
  if (result == 0 && status == Z_BUF_ERROR) {
    std::fprintf(stderr, "a stream zlib finds cut short decodes with result 0\n");
    std::abort();
  }
  if (status == Z_STREAM_END) {
    if (result != 0 || ours != theirs) {
      std::fprintf(stderr, "zlib decodes %zu bytes, we give result %u and %zu bytes\n", theirs.size(), result,
                   ours.size());
      std::abort();
    }
  }
  return 0;
}
