// The small helpers every part of the stub shares: BaseName, the byte helpers and the stub's
// streams of the codec.
#include <cstring>

#include "SfxShared.h"

namespace sfx {

// Scans from the last character back to the second: a separator in the first position never
// counts, so "\X" is its own base name; a path ending in a separator has an empty one.
const char* BaseName(const char* path) {
  int length = lstrlen(path);
  for (int i = length - 1; i >= 1; --i) {
    if (path[i] == '\\' || path[i] == '/') return path + i + 1;
  }
  return path;
}

char* BaseName(char* path) { return const_cast<char*>(BaseName(static_cast<const char*>(path))); }

// The areas never overlap, so the library's copy does it, at memory speed: stored entries go
// through here twice on their way to the disk.
void CopyBytes(void* dest, const void* src, uint16_t count) {
  if (count != 0) std::memcpy(dest, src, count);
}

int CompareBytes(const void* a, const void* b, uint16_t count) {
  const auto* x = static_cast<const uint8_t*>(a);
  const auto* y = static_cast<const uint8_t*>(b);
  for (uint16_t i = 0; i < count; ++i) {
    if (x[i] != y[i]) return 1;
  }
  return 0;
}

bool SameText(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

void FillBytes(void* dest, uint8_t value, uint16_t count) {
  auto* d = static_cast<uint8_t*>(dest);
  for (uint16_t i = 0; i < count; ++i) d[i] = value;
}

void WipeSecret(void* bytes, size_t count) {
  volatile uint8_t* p = static_cast<volatile uint8_t*>(bytes);
  while (count-- > 0) *p++ = 0;
}

namespace {

void* AllocateLocalBlock(uint32_t bytes) { return LocalAlloc(LMEM_FIXED, static_cast<UINT>(bytes)); }
void FreeLocalBlock(void* block) { LocalFree(block); }

}  // namespace

void UseStubBlocks(InflateStream& stream) {
  stream.Window = State.DecoderWindow;
  stream.Allocate = AllocateLocalBlock;
  stream.Release = FreeLocalBlock;
}

uint16_t InflateBuiltIn(const uint8_t* input, uint16_t inputSize, uint8_t* target, uint16_t targetSize,
                        uint16_t& written) {
  InflateStream stream;  // (its tables are in local blocks; the record itself is small)
  UseStubBlocks(stream);
  struct Tables {
    InflateStream& Stream;
    ~Tables() { FreeKeptTables(Stream); }
  } tables{stream};
  return InflateToMemory(stream, input, inputSize, target, targetSize, written);
}

}  // namespace sfx
