// Fuzz target: decoding into memory. The first two bytes choose the target size (0 to 16383
// bytes from the low 14 bits, allocated exactly so that any write past it is caught; the top two
// bits are not used); the rest is the compressed block. The output must land contiguously from
// the target's start and never beyond it, and the caller's stream positions stay as they were.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FuzzEnds.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace sfx;
  fuzzends::SetUpOnce();
  if (size < 3) return 0;
  size_t targetSize = data[0] | (data[1] & 0x3F) << 8;  // up to 16 KiB
  data += 2;
  size -= 2;
  if (size > 0xFFFF) size = 0xFFFF;
  std::vector<uint8_t> input(data, data + size);  // a heap copy: reads past it are caught
  uint8_t* target = static_cast<uint8_t*>(std::malloc(targetSize == 0 ? 1 : targetSize));

  State.InputPtr = State.InputBuffer;
  State.InputCount = 5;
  State.OutputPtr = State.OutputBuffer + 100;
  State.OutputCount = 100;
  uint16_t written = 0;
  uint16_t result = InflateToMemory(input.data(), static_cast<uint16_t>(input.size()), target,
                                    static_cast<uint16_t>(targetSize), written);
  if (result > InflateOversubscribed) std::abort();
  if (written > targetSize) std::abort();
  if (State.InputPtr != State.InputBuffer || State.InputCount != 5 || State.OutputPtr != State.OutputBuffer + 100 ||
      State.OutputCount != 100) {
    std::abort();
  }
  std::free(target);
  return 0;
}
