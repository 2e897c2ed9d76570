// Entry extraction and the two ends of the data path, followed by its parameters: ExtractEntry
// takes the entry record the walker made (ArchiveEntry) and hands it to the decoder as the
// stream's Owner; RefillInput reads the entry's compressed data from the image file in chunks
// of at most 2048 bytes (decrypting them in place with the entry's keys), and FlushOutput takes
// each full 2048-byte output block through the CRC-32, to the progress count and into the
// output file's gathering (fileio/OutputFile.cpp), which writes it in large pieces. Owns
// EntryStream (the codec's stream record of the entries), FilesExtracted, BytesDone,
// LastCountMark, WrittenSincePump and LastPumpTime.
//
// The output stage is the next 2048 bytes of the gathering itself, so a block is staged,
// checked and gathered where it lies: the decoder flushes its window straight into it, and a
// stored entry's data is read straight into it, many blocks at a time. The message pump runs
// once 60 KiB of output have gone on since its last pass, and at the end of an entry when the
// clock has moved on by a tenth of a second (runs of many small files): a click is still
// noticed within a fraction of a second, at a small part of the cost. Nothing gathered is ever
// dropped: a run that ends in the middle of an entry writes it before the file is closed, so
// the file holds every block that passed FlushOutput, as when each block is written at once.
// Called by the archive walker (ExtractEntry, TestEntry, ReadEntryName).
#include "SfxShared.h"
#include "extract/ExtractInternal.h"
#include "fileio/FileServices.h"
#include "image/Image.h"

namespace sfx {

namespace {

void CreateOutputFile();
uint16_t ReplayDecoded(const DecodedEntry& ahead, InflateStream& stream);
uint16_t RefillInput(InflateStream& stream);
void HandOnBlock(InflateStream& stream, bool check);
void FlushOutput(InflateStream& stream);

constexpr uint16_t MethodStored = 0;
constexpr uint16_t MethodDeflated = 8;
constexpr uint32_t PumpStep = OutputPumpStep;  // output bytes between two pump passes (60 KiB)
constexpr DWORD PumpInterval = 100;             // milliseconds between two pump passes at most
constexpr uint32_t CountStep = 65536;           // output bytes between two OutputCounted calls
constexpr uint16_t StoredPiece = 30 * IoChunk;  // the most one read of a stored entry takes
static_assert(OutputGatherSize % IoChunk == 0, "the stage is never cut by the gathering's end");

// The entry a stream of the entries decodes.
ArchiveEntry& EntryOf(InflateStream& stream) { return *static_cast<ArchiveEntry*>(stream.Owner); }

// Points the output stage, empty, at the gathering's next free byte.
void RestartStage(InflateStream& stream) {
  stream.OutputPtr = OutputSpace();
  stream.OutputCount = 0;
}

// Cuts the staged output to what the entry's declared uncompressed size still allows. True when
// something had to be cut: the data runs on past the size the archive states for it.
bool CutToDeclaredSize(const ArchiveEntry& entry, InflateStream& stream) {
  const uint32_t room = entry.Header.UncompressedSize - entry.BytesOut;
  if (stream.OutputCount <= room) return false;
  stream.OutputCount = static_cast<uint16_t>(room);
  return true;
}

// Ends the run (code 2) with text, whose one %s is the target path: a file that cannot be
// created, a write that failed, data of the ZIP-damaged kind.
[[noreturn]] void ReportForTarget(const char* text) {
  wsnprintf(State.FormatBuffer, FormatBufferSize, text, State.DisplayPath);
  ReportFatal(State.FormatBuffer);
}

// MessageWriteError for the target path: a write, or the close that stores the
// file, failed.
[[noreturn]] void ReportWriteError() { ReportForTarget(MessageText(MessageWriteError)); }

// A pass of the message pump once 60 KiB of output have gone to the file since the last one,
// or, at the end of an entry, once its time has come; Yes to the abort prompt ends the run with
// code 2.
void PumpWhenDue(const ArchiveEntry& entry, uint32_t count, bool atEntryEnd) {
  State.WrittenSincePump += count;
  if (State.WrittenSincePump < PumpStep && (!atEntryEnd || GetTickCount() - State.LastPumpTime < PumpInterval)) {
    return;
  }
  State.WrittenSincePump = 0;
  State.LastPumpTime = GetTickCount();
  if (entry.Staged) NoteStagedOutput(entry.BytesOut);  // what its file holds if the run stops here
  if (entry.Events->Pump()) ThrowAbort(AbortError);
}

// Copies a stored entry's data to the output: read straight into the gathering, as much as it
// has room for, decrypted in place, then flushed block by block where it lies; the last short
// block stays staged for ExtractEntry. The same blocks, CRC, counts and checks as taking the
// bytes one by one with NextInputByte through 2048-byte chunks, and LastInputByte ends on the
// last byte delivered as it would. A short read is MessageReadError once the blocks that arrived
// whole are flushed, which is what chunks of 2048 bytes would have delivered.
void CopyStoredData(ArchiveEntry& entry, InflateStream& stream) {
  uint32_t& left = entry.Header.CompressedSize;
  while (left > 0) {
    const uint32_t room = OutputRoom() < StoredPiece ? OutputRoom() : StoredPiece;
    const uint16_t n = left < room ? static_cast<uint16_t>(left) : static_cast<uint16_t>(room);
    uint8_t* const piece = OutputSpace();
    const int16_t result = FileRead(State.ArchiveHandle, piece, n);
    const uint16_t got = result == -1 ? 0 : static_cast<uint16_t>(result);
    left -= got;
    if (entry.Encrypted) DecryptBytes(entry.Keys, piece, got);
    const uint16_t delivered = got == n ? got : static_cast<uint16_t>(got / IoChunk * IoChunk);
    for (uint16_t done = 0; done < delivered;) {
      const uint16_t block = delivered - done < IoChunk ? static_cast<uint16_t>(delivered - done) : IoChunk;
      done = static_cast<uint16_t>(done + block);
      stream.OutputPtr = piece + done;
      stream.OutputCount = block;
      stream.LastInputByte = piece[done - 1];
      if (block == IoChunk) FlushOutput(stream);
    }
    if (got != n) ReportReadError();
  }
}

// Hands what a decoder on another thread made of the entry down the data path as the decoder's
// own flushes would have: every full block through FlushOutput (its CRC-32 taken from the other
// thread, which has computed it), the rest left staged. The entry's data is then passed over by
// the walker as the part its stream left unread.
uint16_t ReplayDecoded(const DecodedEntry& ahead, InflateStream& stream) {
  const uint8_t* from = ahead.Bytes;
  for (uint32_t left = ahead.Size; left > 0;) {
    const uint16_t block = left < IoChunk ? static_cast<uint16_t>(left) : IoChunk;
    CopyBytes(stream.OutputPtr, from, block);
    stream.OutputPtr += block;
    stream.OutputCount = block;
    from += block;
    left -= block;
    if (block == IoChunk) HandOnBlock(stream, false);
  }
  stream.Crc.Register = ahead.BlocksCrc;
  stream.LastInputByte = ahead.LastInputByte;
  return ahead.Status;
}

}  // namespace

const char OversizeText[] =
    "ZIP damaged: file %s: more data than its stated size.  Possible cause: file transfer error.";
const char DamagedDataText[] =
    "ZIP damaged: file %s: compressed data incomplete or invalid.  Possible cause: file transfer error.";

// Writes entry to the target path in EntryPath. Expects the image file at the entry's first data
// byte still to be read (behind the encryption header) and, when the entry is encrypted, its keys
// set up by UnlockEntry. Returns only when the file was written and its CRC-32 matched; every
// failure ends the run through ReportFatal (MessageCannotCreateFile, MessageUnsupportedMethod,
// MessageBadCrc, MessageWriteError, MessageReadError, and the damage messages: data past the stated
// size, a stream cut short or invalid).
void ExtractEntry(ArchiveEntry& entry) {
  InflateStream& stream = State.EntryStream;
  UseStubBlocks(stream);
  stream.Owner = &entry;
  stream.InputCount = 0;
  stream.Crc.Register = 0xFFFFFFFF;
  entry.BytesOut = 0;
  OutputDiscard();  // what a --test run's last entry left
  RestartStage(stream);
  if (!State.TestOnly && !entry.Staged) CreateOutputFile();  // a staged file has its name already
  uint16_t decoded = InflateOk;  // the data ended where its format says it ends
  switch (entry.Header.Method) {
    case MethodStored: {
      entry.Events->EntryBegun();
      // Taken ahead only when whole and checked; its data is then passed over as unread.
      const DecodedEntry* ahead = TakeDecodedEntry(entry);
      if (ahead != nullptr) {
        ReplayDecoded(*ahead, stream);
      } else {
        CopyStoredData(entry, stream);
      }
      break;
    }
    case MethodDeflated: {
      entry.Events->EntryBegun();
      static const DecoderEnds ArchiveEnds{RefillInput, FlushOutput, nullptr};
      // A stream that is cut short or invalid shows as a CRC mismatch below, and when its
      // output happens to match the CRC (an archive made to look whole), as damage all the same.
      const DecodedEntry* ahead = TakeDecodedEntry(entry);  // none for --test (StartDecodeAhead)
      decoded = ahead != nullptr ? ReplayDecoded(*ahead, stream) : Inflate(stream, ArchiveEnds);
      if (decoded == InflateNoMemory) ReportFatal(NotEnoughMemoryText);
      break;
    }
    default:
      CheckMethodSupported(entry);  // the empty output file stays
  }
  ++State.FilesExtracted;

  // The final short block: written and checked, but neither counted in BytesDone nor metered.
  const bool cut = stream.OutputCount > 0 && CutToDeclaredSize(entry, stream);
  if (stream.OutputCount > 0) {
    UpdateCrc(stream.Crc, OutputSpace(), stream.OutputCount);
    entry.BytesOut += stream.OutputCount;
    if (OutputCommit(stream.OutputCount) != 0) ReportWriteError();
    RestartStage(stream);
  }
  const uint32_t rest = OutputGatherSize - OutputRoom();
  if (rest > 0) {
    if (OutputFlush() != 0) ReportWriteError();
    PumpWhenDue(entry, rest, true);
  }
  if (cut) ReportForTarget(OversizeText);
  // The time first: a file at a new name that fails its checks stays complete and dated.
  if (!State.TestOnly) {
    // Info-ZIP's extended timestamp, where the entry has one, is the moment itself (UTC), as
    // unzip, 7-Zip and bsdtar take it; the DOS date and time are the creator's local time.
    // The results are not tested.
    if (entry.Extras.HasUtcTime) {
      OutputSetUtcTime(entry.Extras.UtcTime);
    } else {
      OutputSetTime(entry.Header.Date, entry.Header.Time);
    }
  }

  // Checked before the close: a file that fails takes no existing file's name (the run
  // abandons it, ExtractAll).
  const uint32_t crc = ~stream.Crc.Register;
  if (crc != entry.Header.Crc) {
    wsnprintf(State.FormatBuffer, FormatBufferSize, MessageText(MessageBadCrc), State.DisplayPath,
              static_cast<DWORD>(crc), static_cast<DWORD>(entry.Header.Crc));
    ReportFatal(State.FormatBuffer);
  }
  if (decoded != InflateOk) ReportForTarget(DamagedDataText);
  // The file takes its name at the close: a close that fails has not stored it.
  if (entry.Staged) {
    EndStagedEntry();
  } else if (!State.TestOnly && OutputClose() != 0) {
    ReportWriteError();
  }
}

void CheckMethodSupported(const ArchiveEntry& entry) {
  const uint16_t method = entry.Header.Method;
  if (method != MethodStored && method != MethodDeflated) ReportFatal(MessageText(MessageUnsupportedMethod));
}

// entry of a --test run: the password test of an encrypted entry, then the whole decode and the
// CRC-32 check of ExtractEntry with nothing written; one line when it passed. DisplayPath names
// the entry.
void TestEntry(ArchiveEntry& entry) {
  UnlockEntry(entry);
  ExtractEntry(entry);
  entry.Events->EntryTested();
}

namespace {

// Makes the output file at the target path (a file that is there is replaced when the new one is
// closed; see fileio/OutputFile.cpp). DisplayPath receives the ANSI form of the path, which the
// messages of the entry name. A file that cannot be created is MessageCannotCreateFile. A file that
// CreateNewOutputFile has made already is kept.
void CreateOutputFile() {
  if (OutputIsOpen()) return;
  OemToAnsi(State.EntryPath, State.DisplayPath);
  int16_t made = OutputCreate(State.DisplayPath, false);
  if (made == -1 && State.KnownFolders[0] != '\0') {
    // The folders this path shares with the previous entry's were not looked at again, and one
    // may have gone since (while a question was open): every folder is made again, then the
    // file is made once more.
    State.KnownFolders[0] = '\0';
    CreateParentFolders();
    made = OutputCreate(State.DisplayPath, false);
  }
  if (made == -1) ReportForTarget(MessageText(MessageCannotCreateFile));
}

// Loads the next chunk of the entry's compressed data into InputBuffer: the count loaded, at
// most 2048, or 0 at the end of the data. Chunks are aligned to the first data byte (behind the
// encryption header); the entry's compressed-size field counts the bytes not yet read. A short
// read is MessageReadError. Encrypted data is decrypted in place, byte by byte, each plain byte
// advancing the entry's keys.
uint16_t RefillInput(InflateStream& stream) {
  ArchiveEntry& entry = EntryOf(stream);
  uint32_t& left = entry.Header.CompressedSize;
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
  if (entry.Encrypted) DecryptBytes(entry.Keys, State.InputBuffer, n);
  return n;
}

// Counts count bytes of output in BytesDone, and tells the front end at most once per 64 KiB.
void CountOutput(const ArchiveEntry& entry, uint16_t count) {
  State.BytesDone += count;
  // Difference, not sum: stays right when BytesDone wraps past 4 GiB.
  if (State.BytesDone - State.LastCountMark < CountStep) return;
  State.LastCountMark = State.BytesDone;
  entry.Events->OutputCounted();
}

// Hands on the OutputCount staged bytes: to the progress count (CountOutput), the CRC-32 (when
// check says so) and the output file's gathering (a write when it is full), then the message
// pump when it is due. Empties the stage, which moves on to the gathering's next free byte.
void HandOnBlock(InflateStream& stream, bool check) {
  ArchiveEntry& entry = EntryOf(stream);
  // Output past the entry's stated size is damage: what fits is written, then the run ends.
  const bool cut = CutToDeclaredSize(entry, stream);
  const uint16_t count = stream.OutputCount;
  CountOutput(entry, count);
  if (check) UpdateCrc(stream.Crc, OutputSpace(), count);
  entry.BytesOut += count;
  if (OutputCommit(count) != 0) ReportWriteError();
  PumpWhenDue(entry, count, false);
  RestartStage(stream);
  if (cut) ReportForTarget(OversizeText);
}

// The decoder's output end: each block handed on and checked.
void FlushOutput(InflateStream& stream) { HandOnBlock(stream, true); }

}  // namespace

// Reads an n-byte entry name from the image file into buffer (261 bytes) and ends it with a
// NUL. Only the first 260 bytes of a longer name are kept; the rest is sought past (the local
// walker then refuses the entry, the central directory does not use the name). A short read is
// MessageReadError.
void ReadEntryName(uint16_t n, char* buffer) {
  const uint16_t kept = n > MaxEntryNameLength ? MaxEntryNameLength : n;
  ReadExact(buffer, kept);
  buffer[kept] = '\0';
  if (n > kept) SeekForward(static_cast<uint32_t>(n - kept));
}

}  // namespace sfx
