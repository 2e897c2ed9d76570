// What both backends' DOS services share with the plain code (the call log, the settings):
// the longest DOS name, the call log's entry, the drive map reset, the long-name switch. Each
// backend implements ResetDrives (the Win32 one has no drive map); RecordCall lives in
// common/CallLog.cpp,
// LongNamesEnabled in common/Settings.cpp.
#pragma once

#include <cstddef>

#include "win16/types.h"

namespace win16::dos {

// Longest DOS name the services take (the 260-byte buffers less the NUL).
constexpr size_t MaxDosName = 259;

// Notes one DOS call (its function number, 71xxh and 57xxh with the subfunction) and the
// carry flag it was entered with, for testing::DosCallLog. Every DOS call begins with it.
void RecordCall(WORD function, bool carryIn);

// True when the long-name functions answer (WIN16_LFN not "0", or the test override).
bool LongNamesEnabled();

// Forgets the drive map and the drives' folders; the next use reads WIN16_DRIVES again.
void ResetDrives();

}  // namespace win16::dos
