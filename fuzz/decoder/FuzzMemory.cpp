// Fuzz target: decoding into memory. The first two bytes choose the target size (0 to 16383
// bytes from the low 14 bits, allocated exactly so that any write past it is caught; the top two
// bits are not used); the rest is the compressed block. The output must land contiguously from
// the target's start and never beyond it, and the caller's stream positions stay as they were.
// Against zlib: a stream that zlib decodes to its end gives result 0 and the same bytes when they
// fit the target, and a result other than 0 with zlib's first bytes when they do not; a stream
// that zlib finds cut short never gives result 0.
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FuzzEnds.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace sfx;
  fuzzends::SetUpOnce();
  InflateStream& stream = fuzzends::Stream;
  if (size < 3) return 0;
  size_t targetSize = data[0] | (data[1] & 0x3F) << 8;  // up to 16 KiB
  data += 2;
  size -= 2;
  if (size > 0xFFFF) size = 0xFFFF;
  std::vector<uint8_t> input(data, data + size);  // a heap copy: reads past it are caught
  uint8_t* target = static_cast<uint8_t*>(std::malloc(targetSize == 0 ? 1 : targetSize));

  stream.InputPtr = fuzzends::InputBuffer;
  stream.InputCount = 5;
  stream.OutputPtr = fuzzends::OutputBuffer + 100;
  stream.OutputCount = 100;
  uint16_t written = 0;
  uint16_t result = InflateToMemory(stream, input.data(), static_cast<uint16_t>(input.size()), target,
                                            static_cast<uint16_t>(targetSize), written);
  if (result > InflateOversubscribed) std::abort();
  if (written > targetSize) std::abort();
  if (stream.InputPtr != fuzzends::InputBuffer || stream.InputCount != 5 ||
      stream.OutputPtr != fuzzends::OutputBuffer + 100 || stream.OutputCount != 100) {
    std::abort();
  }

  std::vector<uint8_t> theirs;
  const int status = fuzzends::ZlibInflate(input.data(), input.size(), targetSize, theirs);
  if (result == InflateOk && status == Z_BUF_ERROR) {
    std::fprintf(stderr, "a stream zlib finds cut short decodes with result 0\n");
    std::abort();
  }
  if (status == Z_STREAM_END || (status == Z_OK && theirs.size() > targetSize)) {
    const bool fits = status == Z_STREAM_END && theirs.size() <= targetSize;
    if ((result == InflateOk) != fits || (fits && written != theirs.size()) ||
        (written != 0 && std::memcmp(target, theirs.data(), written) != 0)) {
      std::fprintf(stderr, "zlib decodes %zu bytes (status %d), we give result %u and %u bytes into %zu\n",
                   theirs.size(), status, result, written, targetSize);
      std::abort();
    }
  }
  std::free(target);
  return 0;
}
