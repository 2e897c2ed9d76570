// What both backends' DOS services share with the plain code (the call log, the settings):
// the longest DOS name, the call log's entry, the write-behind and drive map resets, the
// long-name switch. Each backend implements WriteBehindNow and ResetDrives (the Win32 one has
// neither a write-behind nor a drive map); RecordCall lives in common/CallLog.cpp,
// LongNamesEnabled in common/Settings.cpp.
#pragma once

#include <cstddef>

#include "win16/types.h"

namespace win16::dos {

// Longest DOS name the services take (the 260-byte buffers less the NUL).
constexpr size_t MaxDosName = 259;

// Notes one DOS call (its function number, 71xxh and 57xxh with the subfunction) and the
// carry flag it was entered with, for testing::DosCallLog. Every DOS call begins with it. A
// call that does not work on a handle (3Eh, 3Fh, 40h, 42h, 57xxh) first writes out the write-behind, so
// that nothing it does sees a file short of what was written to it.
void RecordCall(WORD function, bool carryIn);

// Writes out what a handle has gathered in the write-behind (posix/dos/Files.cpp); a failure marks
// that handle, whose close then fails. Before anything outside the DOS calls may look at files
// (a program start).
void WriteBehindNow();

// True when the long-name functions answer (WIN16_LFN not "0", or the test override).
bool LongNamesEnabled();

// Forgets the drive map and the drives' folders; the next use reads WIN16_DRIVES again.
void ResetDrives();

}  // namespace win16::dos
