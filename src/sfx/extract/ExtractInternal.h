// Steps the extraction files share among themselves (walker, output stream, target paths,
// decryption, listing, permission bits) and that the rest of the stub does not call; what other
// parts call is in extract/Extract.h.
#pragma once

#include <cstdint>

#include "SfxState.h"
#include "extract/Extract.h"

namespace sfx {

// The longest name the file services take; the buffers hold one more character and the NUL.
constexpr int MaxPathLength = 259;
// The longest entry name that fits EntryPath.
constexpr uint16_t MaxEntryNameLength = 260;

// Messages of our own for names that cannot be written safely (one %s: the entry name).
extern const char UnsafeNameText[];
extern const char UnfitNameText[];
extern const char NameTooLongText[];
// For an entry whose data says more, or less, than its header (one %s: the target path, ANSI).
extern const char OversizeText[];
extern const char DamagedDataText[];

// Entry names (EntryName.cpp): reads an entry's name (nameLength bytes) and its extra field
// (extraLength bytes) from the image file into buffer (PathBufferSize bytes) in the program's
// character set, by the entry's flags (bit 11: UTF-8) and its Unicode path field. Returns the
// name's length in bytes; over MaxEntryNameLength, buffer holds its start, cut between
// characters. The name may hold NUL bytes: its length counts, not its terminator.
uint32_t ReadEntryNameFields(uint16_t nameLength, uint16_t extraLength, uint16_t flags, char* buffer);

// Target paths (TargetPath.cpp).
void CheckEntryName(uint32_t length);
[[noreturn]] void RefuseEntryName(const char* text, const char* oemName);
int KnownFolderLength(const char* path);

// Output stream (OutputStream.cpp): output is written to the file in pieces of this size (and
// once more at the end of each entry), and the message pump runs after every such piece.
constexpr uint16_t OutputGatherSize = 30 * IoChunk;
// Writes what is gathered for the open output file, without
// a check, for a run that ends in the middle of an entry.
void SaveGatheredOutput();

// Archive walker (ExtractRun.cpp): the seek to the archive, one local entry, the password test
// on its encryption header, and a forward relative seek by an unsigned 32-bit distance.
void SeekToArchive();
void ProcessLocalEntry();
bool CheckPassword();
// Ends the run for an encrypted entry that CheckPassword refused: no password was given
// (MessageNoPassword, noted as StopNoPassword), or it is wrong (MessageWrongPassword).
[[noreturn]] void ReportPasswordRefused();
void SeekForward(uint32_t distance);

// Entry extraction (OutputStream.cpp).
void ExtractEntry();
void ReadEntryName(uint16_t n, char* buffer);

// Target paths (TargetPath.cpp), in the order the walker takes them.
bool IsUnsafeNameChar(int ch);
void MakeNameSafe();
void PrepareTargetPath();
bool CheckModuleInUse(const char* path);
void CreateParentFolders();
bool ConfirmOverwrite();

// Entry extraction (OutputStream.cpp): the current entry decoded and its CRC-32 checked, with
// nothing written (--test).
void TestEntry();

// Permission bits (EntryModes.cpp): the central directory's Unix bits by the file offset of
// the local header they are for, read before the walk (LoadEntryModes) and freed after it;
// EntryModeAt gives the bits for one offset, -1 when none are known.
void LoadEntryModes();
void ForgetEntryModes();
int EntryModeAt(uint32_t headerOffset);
// Target paths (TargetPath.cpp): makes the output file at once when nothing is at the target
// path yet (its folders too when they are missing); false when something is, or the file
// cannot be made so, and the entry goes the way of the questions.
bool CreateNewOutputFile();

}  // namespace sfx
