// Entry extraction and the two ends of the data path: RefillInput reads a deflated entry's
// compressed data from the image file in chunks of at most 2048 bytes (decrypting them in
// place), and FlushOutput takes each full 2048-byte output block through the CRC-32, to disk
// and to the progress count. Owns OutputHandle, the input and output positions,
// FilesExtracted, BytesDone, LastCountMark and the write gathering.
//
// Blocks are counted, metered and checked one by one, but gathered before they go to the file:
// one write per 60 KiB and one at the end of each entry, instead of one per block. The output
// stage is the next 2048 bytes of the gathering itself, so a block is staged, checked and
// gathered where it lies: the decoder flushes its window straight into it, and a stored
// entry's data is read straight into it, many blocks at a time. The message
// pump runs after a write once 60 KiB have been written since its last pass, or when the clock
// has moved on by a tenth of a second (runs of many small files): a click is still noticed
// within a fraction of a second, at a small part of the cost. Nothing gathered is ever dropped:
// a run that ends in the middle of an entry writes it before the file is closed, so the file
// holds every block that passed FlushOutput, as when each block is written at once. Owns
// EntryStream, the codec's stream record of the entries. Calls the decoder (Inflate, with
// RefillInput and FlushOutput as its ends), the file services, the decryption and the run's
// events (progress, pump). Called by the archive walker (ExtractEntry, ReadEntryName).
#include "SfxShared.h"
#include "extract/ExtractInternal.h"
#include "fileio/FileServices.h"
#include "image/Image.h"

namespace sfx {

namespace {

void CreateOutputFile();
void SetOutputTime();
uint16_t RefillInput(InflateStream& stream);
void FlushOutput(InflateStream& stream);
void CheckWrite(uint16_t result, uint16_t count);

constexpr uint16_t MethodStored = 0;
constexpr uint16_t MethodDeflated = 8;
constexpr uint16_t CreateFlags = OpenBinary | OpenTruncate | OpenCreate | OpenReadWrite;  // 0x8302
static_assert(CreateFlags == 0x8302);
constexpr uint16_t GatherSize = OutputGatherSize;  // output bytes written at once (60 KiB)
constexpr uint32_t PumpStep = GatherSize;       // output bytes written between two pump passes
constexpr DWORD PumpInterval = 100;             // milliseconds between two pump passes at most
constexpr uint32_t CountStep = 65536;           // output bytes between two OutputCounted calls

// The output gathered for the open file: GatheredCount bytes.
uint8_t Gathered[GatherSize];

// Writes the gathered output to the file and checks the write (message 29), then the pump.
void WriteGathered() {
  const uint16_t count = State.GatheredCount;
  State.GatheredCount = 0;  // a failed write is reported, never tried again
  // A --test run writes nothing: every write is taken whole.
  const uint16_t written =
      State.TestOnly ? count : static_cast<uint16_t>(FileWrite(State.OutputHandle, Gathered, count));
  CheckWrite(written, count);
}

static_assert(GatherSize % IoChunk == 0, "the stage is never cut by the gathering's end");

// The first byte of the output stage: the gathering's next free byte, where the OutputCount
// staged bytes begin.
uint8_t* StageStart() { return Gathered + State.GatheredCount; }

// Points the output stage, empty, at the gathering's next free byte.
void RestartStage() {
  State.EntryStream.OutputPtr = StageStart();
  State.EntryStream.OutputCount = 0;
}

// Cuts the staged output to what the entry's declared uncompressed size still allows. True when
// something had to be cut: the data runs on past the size the archive states for it.
bool CutToDeclaredSize() {
  const uint32_t room = State.LocalHeader.UncompressedSize - State.EntryBytesOut;
  if (State.EntryStream.OutputCount <= room) return false;
  State.EntryStream.OutputCount = static_cast<uint16_t>(room);
  return true;
}

// Message 29 for the target path: a write, or the close that stores the file, failed.
[[noreturn]] void ReportWriteError() {
  wsnprintf(State.FormatBuffer, FormatBufferSize, MessageText(MessageWriteError), State.DisplayPath);
  ReportFatal(State.FormatBuffer);
}

// Ends the run with a message of the ZIP-damaged kind naming the target path (code 2).
[[noreturn]] void ReportDamaged(const char* text) {
  wsnprintf(State.FormatBuffer, FormatBufferSize, text, State.DisplayPath);
  ReportFatal(State.FormatBuffer);
}

// Copies a stored entry's data to the output: read straight into the gathering, as much as it
// has room for, decrypted in place, then flushed block by block where it lies; the last short
// block stays staged for ExtractEntry. The same blocks, CRC, counts and checks as taking the
// bytes one by one with NextInputByte through 2048-byte chunks, and LastInputByte ends on the
// last byte delivered as it would. A short read is message 30 once the blocks that arrived
// whole are flushed, which is what chunks of 2048 bytes would have delivered.
void CopyStoredData() {
  uint32_t& left = State.LocalHeader.CompressedSize;
  while (left > 0) {
    const uint16_t room = static_cast<uint16_t>(GatherSize - State.GatheredCount);
    const uint16_t n = left < room ? static_cast<uint16_t>(left) : room;
    uint8_t* const piece = StageStart();
    const int16_t result = FileRead(State.ArchiveHandle, piece, n);
    const uint16_t got = result == -1 ? 0 : static_cast<uint16_t>(result);
    left -= got;
    if (State.Encrypted) DecryptBytes(State.Keys, piece, got);
    const uint16_t delivered = got == n ? got : static_cast<uint16_t>(got / IoChunk * IoChunk);
    for (uint16_t done = 0; done < delivered;) {
      const uint16_t block = delivered - done < IoChunk ? static_cast<uint16_t>(delivered - done) : IoChunk;
      done = static_cast<uint16_t>(done + block);
      State.EntryStream.OutputPtr = piece + done;
      State.EntryStream.OutputCount = block;
      State.EntryStream.LastInputByte = piece[done - 1];
      if (block == IoChunk) FlushOutput(State.EntryStream);
    }
    if (got != n) ReportReadError();
  }
}

}  // namespace

const char OversizeText[] =
    "ZIP damaged: file %s: more data than its stated size.  Possible cause: file transfer error.";
const char DamagedDataText[] =
    "ZIP damaged: file %s: compressed data incomplete or invalid.  Possible cause: file transfer error.";

// Writes the current entry to the target path in EntryPath. Expects the image file at the
// entry's first data byte still to be read (behind the encryption header) and, when the entry is
// encrypted, the keys set up by CheckPassword. Returns only when the file was written and its
// CRC-32 matched; every failure ends the run through ReportFatal (messages 22, 23, 24, 29, 30,
// and the damage messages: data past the stated size, a stream cut short or invalid).
void ExtractEntry() {
  UseStubBlocks(State.EntryStream);
  State.EntryStream.InputCount = 0;
  State.GatheredCount = 0;
  RestartStage();
  State.EntryBytesOut = 0;
  State.EntryStream.Crc.Register = 0xFFFFFFFF;
  if (!State.TestOnly) CreateOutputFile();
  uint16_t decoded = InflateOk;  // the data ended where its format says it ends
  switch (State.LocalHeader.Method) {
    case MethodStored:
      State.Events->EntryBegun();
      CopyStoredData();
      break;
    case MethodDeflated: {
      State.Events->EntryBegun();
      static const DecoderEnds ArchiveEnds{RefillInput, FlushOutput, nullptr};
      // A stream that is cut short or invalid shows as a CRC mismatch below, and when its
      // output happens to match the CRC (an archive made to look whole), as damage all the same.
      decoded = Inflate(State.EntryStream, ArchiveEnds);
      if (decoded == InflateNoMemory) ReportFatal(NotEnoughMemoryText);
      break;
    }
    default:
      ReportFatal(MessageText(MessageUnsupportedMethod));  // the empty output file stays
  }
  ++State.FilesExtracted;

  // The final short block: written and checked, but neither counted in BytesDone nor metered.
  const bool cut = State.EntryStream.OutputCount > 0 && CutToDeclaredSize();
  if (State.EntryStream.OutputCount > 0) {
    UpdateCrc(State.EntryStream.Crc, StageStart(), State.EntryStream.OutputCount);
    State.GatheredCount = static_cast<uint16_t>(State.GatheredCount + State.EntryStream.OutputCount);
    State.EntryBytesOut += State.EntryStream.OutputCount;
    RestartStage();
  }
  if (State.GatheredCount > 0) WriteGathered();
  if (cut) ReportDamaged(OversizeText);
  if (!State.TestOnly) {
    SetOutputTime();
    // The file takes its name at the close: a close that fails has not stored it.
    const bool closed = FileClose(State.OutputHandle) == 0;
    State.OutputHandle = 0;
    if (!closed) ReportWriteError();
  }

  const uint32_t crc = ~State.EntryStream.Crc.Register;
  if (crc != State.LocalHeader.Crc) {
    wsnprintf(State.FormatBuffer, FormatBufferSize, MessageText(MessageBadCrc), State.DisplayPath,
              static_cast<DWORD>(crc), static_cast<DWORD>(State.LocalHeader.Crc));
    ReportFatal(State.FormatBuffer);
  }
  if (decoded != InflateOk) ReportDamaged(DamagedDataText);
}

// The current entry of a --test run: the password test of an encrypted entry, then the whole
// decode and the CRC-32 check of ExtractEntry with nothing written; one line when it passed.
// DisplayPath names the entry.
void TestEntry() {
  if (State.Encrypted && !CheckPassword()) ReportPasswordRefused();
  ExtractEntry();
  State.Events->EntryTested();
}

namespace {

// Creates (or empties) the file at the target path for reading and writing and keeps its handle
// in OutputHandle. DisplayPath receives the ANSI form of the path, which the messages of the
// entry name. A file that cannot be created is message 22. A file that CreateNewOutputFile has
// made already is kept.
void CreateOutputFile() {
  if (State.OutputHandle != 0) return;
  OemToAnsi(State.EntryPath, State.DisplayPath);
  int16_t handle = FileOpen(State.DisplayPath, CreateFlags);
  if (handle == -1 && State.KnownFolders[0] != '\0') {
    // The folders this path shares with the previous entry's were not looked at again, and one
    // may have gone since (while a question was open): every folder is made again, then the
    // file is opened once more.
    State.KnownFolders[0] = '\0';
    CreateParentFolders();
    handle = FileOpen(State.DisplayPath, CreateFlags);
  }
  if (handle == -1) {
    wsnprintf(State.FormatBuffer, FormatBufferSize, MessageText(MessageCannotCreateFile), State.DisplayPath);
    ReportFatal(State.FormatBuffer);
  }
  State.OutputHandle = static_cast<uint16_t>(handle);
}

// Gives the output file the DOS date and time of the local header; the result is not tested.
void SetOutputTime() {
  FileSetTime(State.OutputHandle, State.LocalHeader.Date, State.LocalHeader.Time);
}

// Loads the next chunk of the entry's compressed data into InputBuffer: the count loaded, at
// most 2048, or 0 at the end of the data. Chunks are aligned to the
// first data byte (behind the encryption header); the compressed-size field of LocalHeader
// counts the bytes not yet read. A short read is message 30. Encrypted data is decrypted in
// place, byte by byte, each plain byte advancing the keys.
uint16_t RefillInput(InflateStream& stream) {
  uint32_t& left = State.LocalHeader.CompressedSize;
  if (left == 0) {
    stream.InputCount = 0;
    return 0;
  }
  const uint16_t n = left < IoChunk ? static_cast<uint16_t>(left) : static_cast<uint16_t>(IoChunk);
  const int16_t got = FileRead(State.ArchiveHandle, State.InputBuffer, n);
  stream.InputCount = static_cast<uint16_t>(got);
  if (got != static_cast<int16_t>(n)) {
    stream.InputCount = 0;
    ReportReadError();
  }
  left -= n;
  stream.InputPtr = State.InputBuffer;
  if (State.Encrypted) DecryptBytes(State.Keys, State.InputBuffer, n);
  return n;
}

// Counts count bytes of output in BytesDone, and tells the front end at most once per 64 KiB.
void CountOutput(uint16_t count) {
  State.BytesDone += count;
  // Difference, not sum: stays right when BytesDone wraps past 4 GiB.
  if (State.BytesDone - State.LastCountMark < CountStep) return;
  State.LastCountMark = State.BytesDone;
  State.Events->OutputCounted();
}

// Hands on the OutputCount staged bytes: to the progress count (CountOutput), the CRC-32 and
// the gathered output, which is written, checked and followed by the message pump when it is
// full. Empties the stage, which moves on to the gathering's next free byte.
void FlushOutput(InflateStream& stream) {
  // Output past the entry's stated size is damage: what fits is written, then the run ends.
  const bool cut = CutToDeclaredSize();
  const uint16_t count = stream.OutputCount;
  CountOutput(count);
  UpdateCrc(stream.Crc, StageStart(), count);
  State.EntryBytesOut += count;
  State.GatheredCount = static_cast<uint16_t>(State.GatheredCount + count);
  if (State.GatheredCount == GatherSize) WriteGathered();
  RestartStage();
  if (cut) ReportDamaged(OversizeText);
}

// Checks the result of writing count bytes of output: -1 or a short count is message 29 (disk
// full). Then a pass of the message pump when 60 KiB have been written since the last one or
// its time has come; Yes to the abort prompt ends the run with code 2.
void CheckWrite(uint16_t result, uint16_t count) {
  if (result != count) ReportWriteError();
  State.WrittenSincePump += count;
  const DWORD now = GetTickCount();
  if (State.WrittenSincePump < PumpStep && now - State.LastPumpTime < PumpInterval) return;
  State.WrittenSincePump = 0;
  State.LastPumpTime = now;
  if (State.Events->Pump()) ThrowAbort(AbortError);
}

}  // namespace

// Writes what is gathered to the open output file; the result is not looked at, since the run
// is ending with a message of its own.
void SaveGatheredOutput() {
  const uint16_t count = State.GatheredCount;
  State.GatheredCount = 0;
  if (count > 0 && State.OutputHandle != 0) FileWrite(State.OutputHandle, Gathered, count);
}

// Reads an n-byte entry name from the image file into buffer (261 bytes) and ends it with a
// NUL. Only the first 260 bytes of a longer name are kept; the rest is sought past (the local
// walker then refuses the entry, the central directory does not use the name). A short read is
// message 30.
void ReadEntryName(uint16_t n, char* buffer) {
  const uint16_t kept = n > MaxEntryNameLength ? MaxEntryNameLength : n;
  if (FileRead(State.ArchiveHandle, buffer, kept) != static_cast<int16_t>(kept)) ReportReadError();
  buffer[kept] = '\0';
  if (n > kept) SeekForward(static_cast<uint32_t>(n - kept));
}

}  // namespace sfx
