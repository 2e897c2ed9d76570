// The extraction run and the archive walker: arms the run's catch point, positions the image file
// at ArchiveOffset and reads the ZIP records in file order (local headers, central directory
// headers, the end record) until the end record. Owns RunInProgress and WalkHasLongNames; makes
// each local entry's record (ArchiveEntry) and hands it down the data path; reads each encrypted
// entry's encryption header and tests it (UnlockEntry). Calls the target-path steps and
// ExtractEntry for each file entry, and tells the front end through the events it was given
// (Events). Called by the Unzip command of the main dialog and by --test.
#include "SfxShared.h"
#include "extract/ExtractInternal.h"
#include "fileio/FileServices.h"
#include "image/Image.h"
#include "win16/host.h"

namespace sfx {

namespace {

void WalkArchive(const RunEvents& events);
void SkipCentralEntry();
void ReadEndRecord();

// ZIP record signatures: 'P', 'K', then two bytes that select the record.
constexpr uint8_t LocalHeaderTag[2] = {3, 4};
constexpr uint8_t CentralHeaderTag[2] = {1, 2};
constexpr uint8_t EndRecordTag[2] = {5, 6};
// A 32-bit size field of this value says that the size is in a ZIP64 extra field.
constexpr uint32_t Zip64Size = 0xFFFFFFFF;

// Fixed parts behind the signature.
constexpr uint16_t CentralFixedSize = 42;
constexpr uint16_t EndFixedSize = 18;

bool HasTag(const uint8_t* signature, const uint8_t* tag) {
  return signature[2] == tag[0] && signature[3] == tag[1];
}

}  // namespace

const char Zip64Text[] =
    "This archive is in the ZIP64 format (4 GB or more, or over 65,535 files), which cannot be "
    "unzipped here - aborting";

void ReadExact(void* buffer, uint16_t count) {
  if (FileRead(State.ArchiveHandle, buffer, count) != static_cast<int16_t>(count)) ReportReadError();
}

// Moves the image file forward by distance bytes from the current position. DOS takes the
// offset as signed, so a distance of 2 GiB or more would move backwards and could make the walk
// read the same records for ever; it is made in two forward steps instead. As with every
// relative seek of the walk, the position reached is not tested: a seek past the end shows up
// as a short read of the next record.
void SeekForward(uint32_t distance) {
  constexpr uint32_t Largest = 0x7FFFFFFF;
  if (distance == 0) return;  // nothing to pass over: no call
  if (distance > Largest) {
    FileSeek(State.ArchiveHandle, static_cast<int32_t>(Largest), 1);
    distance -= Largest;
  }
  FileSeek(State.ArchiveHandle, static_cast<int32_t>(distance), 1);
}

// Positions the image file at ArchiveOffset, the first local header of the archive. A seek that
// fails or lands elsewhere is MessageSeekError; -1 is a failure even where it reads as the offset
// 0xFFFFFFFF.
void SeekToArchive() {
  const uint32_t offset = ReadSfxHeader().ArchiveOffset;
  const int32_t position = FileSeek(State.ArchiveHandle, static_cast<int32_t>(offset), 0);
  if (position == -1 || position != static_cast<int32_t>(offset)) ReportFatal(MessageText(MessageSeekError));
}

// One extraction run. Returns 0 when the walk reached the end record, otherwise the code of the
// abort that ended it: 1 when the user cancelled a question, 2 after an error or Yes to the
// abort prompt. An open output file is abandoned on the way out: at a new name it keeps what was
// gathered for it (its time is not set), while a file that was to replace another is removed
// and the other stays as it was; the busy cursor goes on for both passes and
// off at the end. Sets RunInProgress for the run's length.
uint16_t ExtractAll(const RunEvents& events) {
  State.RunInProgress = 1;
  State.FilesExtracted = 0;
  State.BytesDone = 0;
  State.LastCountMark = 0;
  State.WrittenSincePump = 0;  // the first pass of the pump follows the run's first 60 KiB
  State.KnownFolders[0] = '\0';  // a new run asks for every folder again
  const int code = CatchAbort([&events] {
    events.Busy(true);
    LoadCentralView();
    if (!State.TestOnly) LoadEntryModes();
    SeekToArchive();
    StartDecodeAhead();
    WalkArchive(events);
  });
  StopDecodeAhead();
  if (code != 0) {
    events.Busy(true);
    // The file the run stopped in is not complete: a file at a new name keeps what was
    // gathered for it, a replacement is dropped and the old file stays as it was. The results
    // are not looked at, since the run is ending with a message of its own.
    if (OutputIsOpen()) {
      OutputFlush();
      OutputAbandon();
    }
  }
  HostSetNewFileMode(-1);
  ForgetEntryModes();
  ForgetCentralView();
  events.Busy(false);
  State.RunInProgress = 0;
  return static_cast<uint16_t>(code);
}

WPARAM RunPercent() {
  const uint32_t total = ReadSfxHeader().TotalSize;
  if (total == 0) return 100;
  const uint64_t percent = static_cast<uint64_t>(State.BytesDone) * 100 / total;  // in 64 bits
  return static_cast<WPARAM>(percent > 100 ? 100 : percent);
}

namespace {

// Reads records from the current position until the end record. Only local headers, central
// directory headers and the end record may appear; anything else is MessageInvalidHeader. Nothing
// is searched for or resynchronised. Every record is the central directory's view of it
// (CentralView.cpp), or the archive is damaged (message 33).
void WalkArchive(const RunEvents& events) {
  // Whether the system has long names, asked once per walk: the answer is the volume's and does
  // not change while a run goes on.
  State.WalkHasLongNames = HasLongNameSupport() ? 1 : 0;
  for (;;) {
    uint8_t signature[4];
    ReadExact(signature, 4);
    if (signature[0] != 'P' || signature[1] != 'K') ReportFatal(MessageText(MessageInvalidHeader));
    if (HasTag(signature, LocalHeaderTag)) {
      ProcessLocalEntry(events);
    } else if (HasTag(signature, CentralHeaderTag)) {
      CheckCentralRecord(static_cast<uint32_t>(FileSeek(State.ArchiveHandle, 0, 1)) - 4);
      SkipCentralEntry();
    } else if (HasTag(signature, EndRecordTag)) {
      CheckWalkComplete(static_cast<uint32_t>(FileSeek(State.ArchiveHandle, 0, 1)) - 4);
      ReadEndRecord();
      return;
    } else {
      ReportFatal(MessageText(MessageInvalidHeader));
    }
  }
}

}  // namespace

namespace {

// The entry name in EntryPath (length bytes) refused when it is unsafe, then given the form
// under which the file is created (sanitised without long names).
void CheckNameAsExtracted(uint32_t length) {
  CheckEntryName(length);
  if (!State.WalkHasLongNames) MakeNameSafe();
}

}  // namespace

LocalHeaderRecord LocalHeaderFrom(const uint8_t* fixed) {
  RecordCursor cursor{fixed};
  LocalHeaderRecord header;
  header.VersionNeeded = cursor.ReadU16();
  header.Flags = cursor.ReadU16();
  header.Method = cursor.ReadU16();
  header.Time = cursor.ReadU16();
  header.Date = cursor.ReadU16();
  header.Crc = cursor.ReadU32();
  header.CompressedSize = cursor.ReadU32();
  header.UncompressedSize = cursor.ReadU32();
  header.NameLength = cursor.ReadU16();
  header.ExtraLength = cursor.ReadU16();
  return header;
}

// Handles one local entry behind its signature: a folder entry is passed by; a file entry goes
// through the target-path steps and is extracted or skipped. Leaves the position behind the
// entry's declared data (and its data descriptor when flag bit 3 is set), for an extracted
// entry as for a skipped one: data its stream did not use is passed over, so nothing hidden
// inside an entry's data is ever taken for a record.
void ProcessLocalEntry(const RunEvents& events) {
  uint8_t fixed[LocalFixedSize];
  ReadExact(fixed, LocalFixedSize);
  ArchiveEntry entry{};
  entry.Events = &events;
  entry.Header = LocalHeaderFrom(fixed);
  LocalHeaderRecord& header = entry.Header;
  entry.Encrypted = (header.Flags & 1) != 0;
  entry.HasDescriptor = ((header.Flags >> 3) & 1) != 0;
  SetArchiveEncrypted(entry.Encrypted);  // the password question asks by the last entry's flag
  // Sizes kept in a ZIP64 extra field: refused before the entry's name is even read.
  if (header.CompressedSize == Zip64Size || header.UncompressedSize == Zip64Size) ReportFatal(Zip64Text);

  const uint16_t n = header.NameLength;
  const uint32_t length = ReadEntryNameFields(n, header.ExtraLength, header.Flags, State.EntryPath, &entry.Extras);
  // The header's own offset, for the central directory's view of it and its permission bits.
  const uint32_t headerStart = static_cast<uint32_t>(FileSeek(State.ArchiveHandle, 0, 1)) -
                               (30u + n + header.ExtraLength);
  CheckListedEntry(headerStart, State.EntryPath, length);
  // A name longer than EntryPath holds is refused, a folder entry's too (its start is kept, so
  // its last character is not known). The limit counts bytes of the name in UTF-8.
  if (length > MaxEntryNameLength) RefuseEntryName(NameTooLongText, State.EntryPath);
  // A local header without a name is damage, not an entry (a central record whose signature
  // was damaged into a local header's reads as one): its target would be the target folder
  // itself, and the overwrite question about that folder would turn damage into a question.
  if (length == 0) ReportFatal(MessageText(MessageInvalidHeader));

  // A folder entry: nothing is made and nothing more of it is read.
  if (State.EntryPath[length - 1] == '/' || State.EntryPath[length - 1] == '\\') return;

  // --test: every entry is decoded and checked, and no target path is made for any; a name
  // that extraction would refuse fails the test with the same message.
  if (State.TestOnly) {
    char stored[PathBufferSize];
    lstrcpy(stored, State.EntryPath);
    CheckNameAsExtracted(length);
    lstrcpy(State.EntryPath, stored);
    OemToAnsi(State.EntryPath, State.DisplayPath);
    TestEntry(entry);
    SeekForward(header.CompressedSize);  // what the stream left unread
    if (entry.HasDescriptor) FileSeek(State.ArchiveHandle, 16, 1);
    return;
  }
  CheckNameAsExtracted(length);
  PrepareTargetPath();
  // The file is created with the permission bits the central directory gives this local header.
  HostSetNewFileMode(EntryModeAt(headerStart));
  entry.HeaderStart = headerStart;
  // Where nothing is at the target path yet, the file is made at once: nothing there can be in
  // use or replaced, so there is nothing to ask. An encrypted entry has its password tested
  // before anything is made for it, so it goes the way of the questions.
  // A file another thread wrote for the entry takes the name in the place of that create.
  bool extract = !entry.Encrypted && (CommitStagedFile(entry) || CreateNewOutputFile());
  if (!extract) {
    extract = !CheckModuleInUse(State.EntryPath, events);
    if (extract) {
      CreateParentFolders();
      extract = ConfirmOverwrite(events);
    }
  }
  if (!extract) {
    SeekForward(header.CompressedSize);  // the whole data, an encryption header included
  } else {
    UnlockEntry(entry);
    ExtractEntry(entry);
    SeekForward(header.CompressedSize);  // what the stream left unread
  }
  if (entry.HasDescriptor) FileSeek(State.ArchiveHandle, 16, 1);
}

namespace {

// True when entry may be decrypted with PasswordText: its keys are then ready for RefillInput
// and the archive stands behind the encryption header, which the entry's compressed-size field
// no longer counts. False at once (nothing read) when no password has been entered.
// A short read of the header ends the run through ReportReadError.
bool CheckPassword(ArchiveEntry& entry) {
  if (State.PasswordText == nullptr) return false;
  uint8_t header[EncryptionHeaderSize];
  ReadExact(header, EncryptionHeaderSize);
  // An entry too short to hold its own header has no data behind it (rather than a count
  // that wraps around and reads on into the records that follow).
  uint32_t& left = entry.Header.CompressedSize;
  left = left > EncryptionHeaderSize ? left - EncryptionHeaderSize : 0;
  const uint8_t check = EncryptionCheckByte(entry.Header.Time, entry.Header.Crc, entry.HasDescriptor);
  return TestEncryptionHeader(entry.Keys, State.PasswordText, header, check);
}

[[noreturn]] void ReportPasswordRefused() {
  if (State.PasswordText == nullptr) ReportFatal(MessageText(MessageNoPassword), StopNoPassword);
  ReportFatal(MessageText(MessageWrongPassword));
}

}  // namespace

void UnlockEntry(ArchiveEntry& entry) {
  if (!entry.Encrypted) return;
  CheckMethodSupported(entry);
  if (!CheckPassword(entry)) ReportPasswordRefused();
}

namespace {

// Passes over one central directory header behind its signature: its name is read (and not
// used), its extra field and comment are sought past. (The permission bits it holds were read
// before the walk.)
void SkipCentralEntry() {
  uint8_t fixed[CentralFixedSize];
  ReadExact(fixed, CentralFixedSize);
  RecordCursor cursor{fixed};
  cursor.Skip(24);  // versions, flags, method, time, date, CRC-32, sizes
  const uint16_t nameLength = cursor.ReadU16();
  const uint16_t extraLength = cursor.ReadU16();
  const uint16_t commentLength = cursor.ReadU16();
  ReadEntryName(nameLength, State.EntryPath);
  SeekForward(extraLength);
  SeekForward(commentLength);
}

// Passes over the end record behind its signature and its comment. The walk ends here,
// whatever follows in the file.
void ReadEndRecord() {
  uint8_t fixed[EndFixedSize];
  ReadExact(fixed, EndFixedSize);
  RecordCursor cursor{fixed};
  cursor.Skip(16);  // disk numbers, entry counts, central directory size and offset
  const uint16_t commentLength = cursor.ReadU16();
  SeekForward(commentLength);
}

}  // namespace

}  // namespace sfx
