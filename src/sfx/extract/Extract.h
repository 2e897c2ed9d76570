// The extraction part: the run that walks the archive and writes its entries, and the CRC-32
// that the run and the image verification share.
#pragma once

#include <cstdint>

#include "SfxState.h"

namespace sfx {

// The extraction run into State.TargetFolder (extract/ExtractRun.cpp).
uint16_t ExtractAll();

// ---- CRC-32 (extract/Crc32.cpp) ----------------------------------------------------------------
extern uint32_t CrcTable[256];
extern uint32_t CrcRegister;
void BuildCrcTable();
void UpdateCrc(const uint8_t* data, uint16_t count);
// UpdateCrc may use the processor's carry-less multiplication where it has one, on 256-bit
// registers where it has those too; tests and benchmarks turn either off to measure or check
// the other methods alone. Same results every way.
extern bool CrcFoldingEnabled;
extern bool CrcWideFoldingEnabled;

}  // namespace sfx
