// Small helpers every part of the stub shares: the base name of a path, the byte helpers, the
// wiping of secrets, the little-endian reader of records and the stub's streams of the codec.
#pragma once

#include <cstddef>
#include <cstdint>

#include "SfxState.h"

namespace sfx {

// The position just behind the last '\' or '/', scanning from the last character back to the
// second; the start of path when there is none.
char* BaseName(char* path);
const char* BaseName(const char* path);
void CopyBytes(void* dest, const void* src, uint16_t count);
int CompareBytes(const void* a, const void* b, uint16_t count);  // 0 equal, 1 different
// True when the texts a and b hold the same bytes.
bool SameText(const char* a, const char* b);
void FillBytes(void* dest, uint8_t value, uint16_t count);
// Overwrites count bytes with zeros through a volatile pointer, so that the compiler cannot drop
// the stores as dead (the block is usually freed or goes out of scope right after).
void WipeSecret(void* bytes, size_t count);

// Little-endian fields of a record (the ZIP records, the stub's header, the program's own
// headers).
inline uint16_t LittleU16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | (at[1] << 8)); }
inline uint32_t LittleU32(const uint8_t* at) {
  return static_cast<uint32_t>(LittleU16(at)) | (static_cast<uint32_t>(LittleU16(at + 2)) << 16);
}

// Reads the fields of a record in their order.
struct RecordCursor {
  const uint8_t* at;
  uint16_t ReadU16() {
    const uint16_t value = LittleU16(at);
    at += 2;
    return value;
  }
  uint32_t ReadU32() {
    const uint32_t value = LittleU32(at);
    at += 4;
    return value;
  }
  void Skip(uint16_t count) { at += count; }
};

// Makes stream one of the stub's: its window the decoder window (State.DecoderWindow), its
// tables in local blocks.
void UseStubBlocks(InflateStream& stream);
// Decodes built-in data (the message table, the configuration, the password template) into
// target as InflateToMemory does, with a stream of its own whose tables are freed again.
uint16_t InflateBuiltIn(const uint8_t* input, uint16_t inputSize, uint8_t* target, uint16_t targetSize,
                        uint16_t& written);

}  // namespace sfx
