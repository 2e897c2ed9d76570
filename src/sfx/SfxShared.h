// Small helpers every part of the stub shares: the base name of a path and the byte helpers.
#pragma once

#include <cstdint>

#include "SfxState.h"

namespace sfx {

// The position just behind the last '\' or '/', scanning from the last character back to the
// second; the start of path when there is none.
char* BaseName(char* path);
const char* BaseName(const char* path);
void CopyBytes(void* dest, const void* src, uint16_t count);
int CompareBytes(const void* a, const void* b, uint16_t count);  // 0 equal, 1 different
void FillBytes(void* dest, uint8_t value, uint16_t count);

}  // namespace sfx
