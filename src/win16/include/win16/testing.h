// Test hooks of the platform layer (not platform API): make allocations fail on purpose, switch
// the long-name DOS functions on and off at run time, re-read the WIN16_ settings after a test
// changed the environment, log the DOS calls made and cap the size of written files. Implemented
// in src/win16/common, src/win16/posix and src/win16/win32. Spell it win16::testing in test
// files: GoogleTest has a ::testing of its own.
#pragma once

#include <cstdint>
#include <vector>

namespace win16::testing {

// After n more successful Local/Global allocations every further one fails (returns null or 0)
// until FailAllocationsAfter(-1) turns the hook off again. n = 0 fails the next one.
void FailAllocationsAfter(int n);

// Overrides WIN16_LFN: false makes every long-name DOS function fail with AX = 7100h.
void SetLongNames(bool on);

// Drops every cached setting (drive map, long names, Windows directory, version, current
// drive and folders) so that the next call reads the WIN16_ variables of the environment anew.
void ReloadSettings();

// The DOS calls made since StartDosCallLog, in order: the function number (3Ch, 716Ch, 5701h
// ...) and whether the caller entered it with the carry flag set. StopDosCallLog ends the log.
struct DosCall {
  uint16_t Function;
  bool CarryIn;
  bool operator==(const DosCall&) const = default;
};
void StartDosCallLog();
void StopDosCallLog();
std::vector<DosCall> DosCallLog();

// Caps every file the DOS write call (40h) writes at bytes: a write that would take a file
// beyond it stores what fits and comes back short, as on a full disk. 0 removes the cap. Fuzz
// targets use it in place of the process's file-size limit, which would cap their logs too.
void SetFileSizeLimit(uint64_t bytes);

// The shared folder under which the user's private TEMP folder is made when the host names
// none ("/tmp" unless a test points it elsewhere; null restores "/tmp").
void SetSharedTempRoot(const char* folder);

}  // namespace win16::testing
