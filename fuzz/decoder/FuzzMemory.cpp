// Fuzz target: memory mode. The first two bytes choose the target size (0 to 65535 bytes,
// allocated exactly so that any write past it is caught) and the stage count OutputCount
// before the call; the rest is the compressed block. The output must land contiguously from
// the target's start and never beyond it.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FuzzEnds.h"
#include "SfxState.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace sfx;
  fuzzends::SetUpOnce();
  if (size < 3) return 0;
  size_t targetSize = data[0] | (data[1] & 0x3F) << 8;  // up to 16 KiB
  uint16_t startCount = static_cast<uint16_t>((data[1] >> 6) * 700);  // 0, 700, 1400, 2100 -> < 2048
  if (startCount >= IoChunk) startCount = IoChunk - 1;
  data += 2;
  size -= 2;
  if (size > 0xFFFF) size = 0xFFFF;
  std::vector<uint8_t> input(data, data + size);  // a heap copy: reads past it are caught
  uint8_t* target = static_cast<uint8_t*>(std::malloc(targetSize == 0 ? 1 : targetSize));
  fuzzends::Start(input.data(), input.size(), IoChunk);

  State.InputPtr = input.data();
  State.InputCount = static_cast<uint16_t>(input.size());
  State.OutputPtr = target;
  State.OutputCount = startCount;
  State.MemoryTargetEnd = target + targetSize;
  State.MemoryMode = 1;
  uint16_t result = Inflate();
  State.MemoryMode = 0;
  if (result > 2) std::abort();
  if (State.OutputPtr < target || State.OutputPtr > target + targetSize) std::abort();
  if (State.OutputCount >= IoChunk) std::abort();
  std::free(target);
  return 0;
}
