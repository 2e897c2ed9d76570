// The extraction part: the run that walks the archive and writes its entries, the walk of the
// central directory that a listing shows, and the table of functions through which a run tells
// its front end what happens. The one header the other parts include from extract/.
#pragma once

#include <cstdint>

#include "SfxState.h"
#include "run/Run.h"

namespace sfx {

// What a run tells its front end (the main dialog's table is in ui/, the host command line's in
// cli/), as the decoder takes its ends: the walker never knows which front end runs it. Every
// function is called on the run's stack and may abort the run (ThrowAbort, ReportFatal).
struct RunEvents {
  // An entry's data is about to be decoded; DisplayPath names its target (ANSI).
  void (*EntryBegun)();
  // Output went on by at most 64 KiB since the last call (BytesDone, RunPercent say how far).
  void (*OutputCounted)();
  // A pass over the input queue, after output was written: true when the user asked to abort.
  bool (*Pump)();
  // The busy cursor: on while the run works, off at its end.
  void (*Busy)(bool on);
  // The target file of the entry exists (path: ANSI): IDYES writes it, IDNO skips it, IDCANCEL
  // ends the run, 0 when nobody could answer (the run ends and says why).
  int (*AskOverwrite)(const char* path);
  // The target file is a module the system has loaded (path: OEM, as stored): IDOK skips it,
  // IDCANCEL ends the run, 0 when nobody could answer.
  int (*AskInUse)(const char* path);
  // An entry of a --test run decoded and matched its CRC-32; DisplayPath names it.
  void (*EntryTested)();
};

// The extraction run into State.TargetFolder (extract/ExtractRun.cpp), telling events. Returns
// 0 when the walk reached the end record, otherwise the abort code that ended it. Sets
// FilesExtracted and BytesDone from 0.
uint16_t ExtractAll(const RunEvents& events);

// The number of threads an extraction run may decode on (extract/DecodeAhead.cpp): 0 or 1, the
// run's own alone (as --test always); more: entries are decoded ahead on other threads while the
// run writes them in archive order, with the same result.
void SetExtractJobs(uint16_t jobs);
// For the output file's writes and creates and the folders' making, when one fails: the files
// the other threads wrote ahead of the walker (extract/DecodeAhead.cpp) take room a run on one
// thread would not have taken, so they are all removed, and no more are written in this run.
// True when there were any to remove (the failed step is then tried once more).
bool ReleaseStagedSpace();
// The cores the program may run on (1 to 64).
uint16_t ExtractCores();
// The threads of a run that --jobs does not set (the dialog, automatic mode, --target alone):
// SFX_JOBS where it holds a number from 1 to 64, else ExtractCores.
uint16_t DefaultExtractJobs();
// True when text is a whole number from 1 to 64 (digits alone), which is then in jobs: what
// --jobs and SFX_JOBS take.
bool ReadExtractJobs(const char* text, uint16_t& jobs);

// The run's output so far as a percentage of the header's TotalSize, 0 to 100: a TotalSize of
// 0 (nothing to measure) is a full bar, output beyond TotalSize stays at 100.
WPARAM RunPercent();

// One record of the central directory as a listing shows it (extract/ListArchive.cpp).
struct ListedEntry {
  uint32_t Size;        // uncompressed size
  uint16_t Date, Time;  // DOS date and time
  const char* Name;     // ANSI
};
// Walks the archive from its first local header to the end record, handing each central directory
// record to each (with context) in file order. A record that is not one of the three ZIP records is
// MessageInvalidHeader; a short read MessageReadError.
void ListEntries(void (*each)(const ListedEntry& entry, void* context), void* context);

// The password (extract/Password.cpp): the first length characters of text kept as the one
// password, in a block of its own (the old one released first); false when no block can be had,
// and no password is held then. ReleasePassword wipes, unlocks and frees the block
// (PasswordText becomes null). PasswordLongest: the most characters a password may have, typed
// in the dialog or read by the host options.
constexpr int PasswordLongest = 255;
bool KeepPassword(const char* text, uint16_t length);
void ReleasePassword();
// Whether the archive is encrypted, from the header's flag (each entry's own flag replaces it
// as the walk goes on, and the password question asks by the last one).
void SetArchiveEncrypted(bool encrypted);

// Our own report for an archive in the ZIP64 format, which positions and sizes of 32 bits
// cannot describe; refused before anything is written (by the walker, and by the image check
// of start-up).
extern const char Zip64Text[];

}  // namespace sfx
