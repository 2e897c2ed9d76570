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

// What the walker takes from a local header's extra field besides the name.
struct EntryExtras {
  bool HasUtcTime;   // an Info-ZIP extended timestamp (0x5455) gave the modification time
  uint32_t UtcTime;  // that time: seconds since 1970-01-01 UTC, unsigned
};

// Entry names (EntryName.cpp): reads an entry's name (nameLength bytes) and its extra field
// (extraLength bytes) from the image file into buffer (PathBufferSize bytes) in the program's
// character set, by the entry's flags (bit 11: UTF-8) and its Unicode path field. Returns the
// name's length in bytes; over MaxEntryNameLength, buffer holds its start, cut between
// characters. The name may hold NUL bytes: its length counts, not its terminator. When extras
// is given, it receives what else the extra field says (EntryExtras), none of it when absent.
uint32_t ReadEntryNameFields(uint16_t nameLength, uint16_t extraLength, uint16_t flags, char* buffer,
                             EntryExtras* extras = nullptr);

// What ReadEntryNameFields gives extras for a local header's extra field (extraLength bytes at
// extra, in memory): the same records searched the same way.
void FindExtraTimestamp(const uint8_t* extra, uint16_t extraLength, EntryExtras& extras);

// Target paths (TargetPath.cpp).
void CheckEntryName(uint32_t length);
[[noreturn]] void RefuseEntryName(const char* text, const char* oemName);
int KnownFolderLength(const char* path);

// One entry on its way from the archive to its file: what its local header says, the keys of an
// encrypted one, how far its data has come, and the front end of the run. Made by
// ProcessLocalEntry for each local header and handed down the data path: UnlockEntry,
// ExtractEntry, and (as the stream's Owner) the decoder's ends RefillInput and FlushOutput.
struct ArchiveEntry {
  LocalHeaderRecord Header;  // as read; CompressedSize then counts the data bytes not yet read
  EntryExtras Extras;        // from the local header's extra field
  bool HasDescriptor;        // flag bit 3: a data descriptor follows the data
  bool Encrypted;            // flag bit 0
  CipherKeys Keys;           // an encrypted entry's keys, set by UnlockEntry
  uint32_t BytesOut;         // output bytes of the entry written so far
  uint32_t HeaderStart;      // the file offset of its local header (set for extraction)
  bool Staged;               // its file was written on another thread and has its name already
  const RunEvents* Events;   // the run's front end
};

// Decoding ahead on other threads (DecodeAhead.cpp): what a worker's decoder made of one
// entry's data, as the walker's own decoder would have made it: Size bytes of output (every
// block it flushed and the stage it left), its result, the last input byte it took, and the
// CRC-32 register (begun at 0xFFFFFFFF) over what FlushOutput checks of its full blocks: their
// bytes up to the entry's stated size.
struct DecodedEntry {
  const uint8_t* Bytes;
  uint32_t Size;
  uint16_t Status;
  uint16_t LastInputByte;
  uint32_t BlocksCrc;
};
// Starts the run's decoders when ExtractJobs allows more than one thread (nothing for --test, and
// nothing where they cannot be had); StopDecodeAhead ends them and frees everything they hold.
void StartDecodeAhead();
void StopDecodeAhead();
// What was decoded ahead for entry (its HeaderStart and Header as the walker read them), or null
// when the walker decodes it itself. Valid until the next call or StopDecodeAhead; gives back
// everything before entry.
const DecodedEntry* TakeDecodedEntry(const ArchiveEntry& entry);
// Gives entry (a new file, EntryPath its target path) the file another thread wrote for it
// whole, when there is one, in the place of the create: true when that file took the name at
// the target path (in one step that replaces nothing; a missing folder on the way is made
// first, as for the create), false when the walker makes the file itself. DisplayPath is set.
bool CommitStagedFile(ArchiveEntry& entry);
// The output of a staged entry that the run has handed on so far (its file then holds what a
// file the walker wrote would hold if the run stopped now).
void NoteStagedOutput(uint32_t bytes);
// The staged entry handed on whole: its file is complete.
void EndStagedEntry();

// Output stream (OutputStream.cpp): the message pump runs once this much output has gone on
// since its last pass (and at the end of an entry when its time has come).
constexpr uint32_t OutputPumpStep = 30 * IoChunk;

// Archive walker (ExtractRun.cpp): the seek to the archive, one local entry, the password test
// on its encryption header, and a forward relative seek by an unsigned 32-bit distance.
void SeekToArchive();
// The fields of a local header's fixed part (LocalFixedSize bytes behind its signature), for
// the walker, the listing and the reader of DecodeAhead.cpp, which must read them alike.
constexpr uint16_t LocalFixedSize = 26;
LocalHeaderRecord LocalHeaderFrom(const uint8_t* fixed);
void ProcessLocalEntry(const RunEvents& events);
// Readies an encrypted entry's data for ExtractEntry (nothing for another entry): its method is
// asked first (CheckMethodSupported), then its encryption header is read and tested with the
// password, which sets its keys. The run ends when no password was given (MessageNoPassword,
// noted as StopNoPassword) or it is wrong (MessageWrongPassword).
void UnlockEntry(ArchiveEntry& entry);
void SeekForward(uint32_t distance);
// Reads count bytes of the image file at its position into buffer; a short read is
// MessageReadError.
void ReadExact(void* buffer, uint16_t count);

// Entry extraction (OutputStream.cpp).
void ExtractEntry(ArchiveEntry& entry);
// Ends the run with MessageUnsupportedMethod when the entry's method is neither stored nor
// deflated. The walker asks it of an encrypted entry before its password is tested: no password
// makes an entry of another method (AES, method 99, among them) readable here.
void CheckMethodSupported(const ArchiveEntry& entry);
void ReadEntryName(uint16_t n, char* buffer);

// Target paths (TargetPath.cpp), in the order the walker takes them.
bool IsUnsafeNameChar(int ch);
void MakeNameSafe();
void PrepareTargetPath();
bool CheckModuleInUse(const char* path, const RunEvents& events);
void CreateParentFolders();
bool ConfirmOverwrite(const RunEvents& events);

// Entry extraction (OutputStream.cpp): the current entry decoded and its CRC-32 checked, with
// nothing written (--test).
void TestEntry(ArchiveEntry& entry);

// Permission bits (EntryModes.cpp): the central directory's Unix bits by the file offset of
// the local header they are for, read before the walk (LoadEntryModes) and freed after it;
// EntryModeAt gives the bits for one offset, -1 when none are known.
void LoadEntryModes();
// The central directory's records as both tables read them (the signature included), and a read
// of size bytes of the image file at offset: false when the seek or the read falls short.
constexpr uint16_t EndRecordSize = 22;
constexpr uint16_t CentralRecordSize = 46;
bool ReadImageAt(uint32_t offset, uint8_t* buffer, uint16_t size);
// One view of the archive (CentralView.cpp): the central directory the end record names, read
// before the walk (LoadCentralView, message 33 when it cannot be read whole or lists one local
// header twice) and freed after it; the walk refuses as damage (message 33) a local header it
// does not list or lists under another name (CheckListedEntry, with the name as
// ReadEntryNameFields gave it and its length), a central record that is not its next one
// (CheckCentralRecord) and an end record reached before every listed entry was met, or other
// than the one the header names (CheckWalkComplete). Nothing is checked for an image without an
// end record.
void LoadCentralView();
void ForgetCentralView();
void CheckListedEntry(uint32_t headerStart, const char* name, uint32_t length);
void CheckCentralRecord(uint32_t recordStart);
void CheckWalkComplete(uint32_t recordStart);
void ForgetEntryModes();
int EntryModeAt(uint32_t headerOffset);
// Target paths (TargetPath.cpp): makes the output file at once when nothing is at the target
// path yet (its folders too when they are missing); false when something is, or the file
// cannot be made so, and the entry goes the way of the questions.
bool CreateNewOutputFile();

}  // namespace sfx
