// Image verification: OpenAndVerifyImage, OpenImage, VerifyStubCrc and the end-record test.
// Owns State.ArchiveHandle (opened here), DecoderWindow, InputBuffer and OutputBuffer
// (allocated here, freed by ReleaseResources). Calls the file services, the CRC-32 and image/;
// called by WinMain.
#include <cstring>

#include "SfxState.h"
#include "SfxShared.h"
#include "extract/Extract.h"
#include "fileio/FileServices.h"
#include "image/Image.h"
#include "startup/Startup.h"

namespace sfx {

namespace {

constexpr uint16_t ReadPiece = 0xFFF0;  // the most one 16-bit read or CRC call takes here
constexpr int Carry = MarkerSize - 1;   // bytes kept from one piece for a marker that straddles

// Frees the check block, then reports the header as corrupt.
[[noreturn]] void DropBlockAndReport(HGLOBAL block) {
  GlobalUnlock(block);
  GlobalFree(block);
  ReportHeaderCorrupt();
}

// The file position of the first full occurrence of the marker in the count bytes at window,
// which hold the file's bytes from position start on; -1 when there is none.
int64_t FindMarker(const uint8_t* window, uint32_t count, uint32_t start, const uint8_t* marker) {
  if (count < MarkerSize) return -1;
  // The library's memchr skips to each candidate first byte at memory speed; only those are
  // compared in full. The whole stub is searched before the marker turns up.
  const uint8_t* const last = window + (count - MarkerSize);
  for (const uint8_t* p = window; p <= last; ++p) {
    p = static_cast<const uint8_t*>(std::memchr(p, marker[0], size_t(last - p) + 1));
    if (p == nullptr) return -1;
    if (CompareBytes(p, marker, MarkerSize) == 0) return int64_t(start) + (p - window);
  }
  return -1;
}

// Zeroes the size bytes from file position at on (StubCrc, or a field that signing rewrites)
// that fall into the piece of count bytes at data, which starts at file position start. A
// negative position is no field.
void ZeroField(uint8_t* data, uint32_t start, uint16_t count, int64_t at, int size) {
  if (at < 0) return;
  for (int64_t p = at; p < at + size; ++p) {
    if (p >= start && p < int64_t(start) + count) data[p - start] = 0;
  }
}

// Keeps the last bytes of the window (carry area and piece) in front of the next piece.
uint32_t KeepTail(uint8_t* bytes, uint32_t carried, uint16_t piece) {
  uint32_t keep = carried + piece < uint32_t(Carry) ? carried + piece : uint32_t(Carry);
  const uint8_t* from = bytes + Carry + piece - keep;
  uint8_t* to = bytes + Carry - keep;
  for (uint32_t i = 0; i < keep; ++i) to[i] = from[i];  // from is never before to
  return keep;
}

// Moves the image file to the absolute offset: true when the seek landed there. Offsets of
// 2 GiB and more are positions like any other; -1 is always a failed seek, also where it would
// read as the offset 0xFFFFFFFF.
bool SeekImageTo(uint32_t offset) {
  const int32_t position = FileSeek(State.ArchiveHandle, int32_t(offset), 0);
  return position != -1 && uint32_t(position) == offset;
}

// Ends through MessageArchiveDamaged unless the end-of-central-directory signature stands at
// offset; ends through Zip64Text when the archive is in the ZIP64 format: a field of the end record
// that says "see the ZIP64 record" (all ones), or the ZIP64 locator in the 20 bytes before it.
void TestEndRecord(uint32_t offset) {
  uint8_t record[22];
  if (!SeekImageTo(offset) || FileRead(State.ArchiveHandle, record, 22) != 22 ||
      LittleU16(record) != 0x4B50 || LittleU16(record + 2) != 0x0605) {
    ReportFatal(MessageText(MessageArchiveDamaged));
  }
  bool zip64 = LittleU16(record + 8) == 0xFFFF || LittleU16(record + 10) == 0xFFFF ||
               LittleU32(record + 12) == 0xFFFFFFFF || LittleU32(record + 16) == 0xFFFFFFFF;
  uint8_t locator[4];
  if (!zip64 && offset >= 20 && SeekImageTo(offset - 20) && FileRead(State.ArchiveHandle, locator, 4) == 4) {
    zip64 = LittleU16(locator) == 0x4B50 && LittleU16(locator + 2) == 0x0706;
  }
  if (zip64) ReportFatal(Zip64Text);
}

// A Windows (PE) stub's checksum and certificate table entry: code signing rewrites these 4
// and 8 bytes inside the stub part (and appends the certificate behind the archive), so the
// check counts them as zero, as it does StubCrc. -1 for an image that is not PE.
struct SigningFields {
  int64_t ChecksumAt = -1;
  int64_t CertificateEntryAt = -1;
};

SigningFields FindSigningFields(uint32_t length) {
  SigningFields fields;
  uint8_t dos[64];
  if (!SeekImageTo(0) || FileRead(State.ArchiveHandle, dos, 64) != 64 || dos[0] != 'M' || dos[1] != 'Z') {
    return fields;
  }
  // The PE signature, the file header and the optional header up to its directories' count.
  uint8_t pe[24 + 112];
  const uint32_t peAt = LittleU32(dos + 0x3C);
  if (peAt > length || length - peAt < sizeof pe || !SeekImageTo(peAt) ||
      FileRead(State.ArchiveHandle, pe, sizeof pe) != int16_t(sizeof pe) || LittleU32(pe) != 0x00004550) {
    return fields;
  }
  const uint16_t magic = LittleU16(pe + 24), optionalSize = LittleU16(pe + 20);
  const uint32_t directories = magic == 0x20B ? 112 : magic == 0x10B ? 96 : 0;  // PE32+, PE32
  if (directories == 0 || LittleU32(pe + 24 + directories - 4) < 5 || optionalSize < directories + 5 * 8) {
    return fields;
  }
  fields.ChecksumAt = int64_t(peAt) + 24 + 64;
  fields.CertificateEntryAt = int64_t(peAt) + 24 + directories + 4 * 8;  // directory 4
  return fields;
}

}  // namespace

// Opens ImagePath for reading into ArchiveHandle; a failure is a corrupt header.
void OpenImage() {
  int16_t handle = FileOpen(State.ImagePath, OpenReadOnly);
  if (handle == -1) ReportHeaderCorrupt();
  State.ArchiveHandle = uint16_t(handle);
}

// Checks the first length bytes of the file against expected: the standard CRC-32 with the
// four StubCrc bytes behind the first occurrence of header's marker taken as zero, and for a
// Windows stub its checksum and certificate table entry as well (FindSigningFields). Our stub is
// far larger than one 16-bit count, so the file is read once from position 0 in pieces of at
// most 0xFFF0 bytes into one global block, each piece searched for the marker (with the
// previous piece's last 7 bytes in front of it), cleared at StubCrc and run through the CRC.
// Any failure (no block, a seek that does not land at 0, a length of 0, a short read, no
// marker, a different CRC) is reported as a corrupt header; the block is released either way.
void VerifyStubCrc(const uint8_t* header, uint32_t expected, uint32_t length) {
  uint16_t largest = uint16_t(length < ReadPiece ? length : ReadPiece);
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, DWORD(Carry) + largest);
  if (block == 0) ReportHeaderCorrupt();
  auto* bytes = static_cast<uint8_t*>(GlobalLock(block));
  if (bytes == nullptr) {
    GlobalFree(block);
    ReportHeaderCorrupt();
  }
  const SigningFields signing = length != 0 ? FindSigningFields(length) : SigningFields{};
  if (FileSeek(State.ArchiveHandle, 0, 0) != 0 || length == 0) DropBlockAndReport(block);

  int64_t markerAt = -1;
  uint32_t carried = 0;
  CrcState crc;
  for (uint32_t done = 0; done < length;) {
    uint16_t piece = uint16_t(length - done < ReadPiece ? length - done : ReadPiece);
    uint8_t* data = bytes + Carry;
    // The count comes back in 16 bits: a full piece reads as a negative int16_t, an error
    // as -1 (0xFFFF, never a piece size).
    if (uint16_t(FileRead(State.ArchiveHandle, data, piece)) != piece) DropBlockAndReport(block);
    if (markerAt < 0) markerAt = FindMarker(data - carried, carried + piece, done - carried, header);
    if (markerAt >= 0) ZeroField(data, done, piece, markerAt + StubCrcField, 4);
    ZeroField(data, done, piece, signing.ChecksumAt, 4);
    ZeroField(data, done, piece, signing.CertificateEntryAt, 8);
    UpdateCrc(crc, data, piece);
    carried = KeepTail(bytes, carried, piece);
    done += piece;
  }
  if (markerAt < 0 || ~crc.Register != expected) DropBlockAndReport(block);
  GlobalUnlock(block);
  GlobalFree(block);
}

// Opens and verifies the image, allocates the decoder's window and the
// two buffers, loads the message table and the configuration block, and tests the end record.
// Completes or ends through ReportFatal.
void OpenAndVerifyImage() {
  OpenImage();
  SfxHeaderFields header = ReadSfxHeader();
  if (header.StubCrc != 0) VerifyStubCrc(SfxHeader, header.StubCrc, header.ArchiveOffset);

  State.DecoderWindow = static_cast<uint8_t*>(LocalAlloc(LMEM_ZEROINIT, DecoderWindowSize));
  State.InputBuffer = static_cast<uint8_t*>(LocalAlloc(LMEM_ZEROINIT, IoBufferSize));
  State.OutputBuffer = static_cast<uint8_t*>(LocalAlloc(LMEM_ZEROINIT, IoBufferSize));
  if (State.DecoderWindow == nullptr || State.InputBuffer == nullptr ||
      State.OutputBuffer == nullptr) {
    ReportHeaderCorrupt();
  }

  LoadMessageTable();
  LoadConfigBlock();
  if (header.EndRecordOffset != 0) TestEndRecord(header.EndRecordOffset);
}

// Frees the decoder's window and the two buffers, then closes the image and any output file.
void ReleaseResources() {
  if (State.DecoderWindow != nullptr) LocalFree(State.DecoderWindow);
  if (State.InputBuffer != nullptr) LocalFree(State.InputBuffer);
  if (State.OutputBuffer != nullptr) LocalFree(State.OutputBuffer);
  State.DecoderWindow = State.InputBuffer = State.OutputBuffer = nullptr;
  if (State.ArchiveHandle != 0) {
    FileClose(State.ArchiveHandle);
    State.ArchiveHandle = 0;
  }
  OutputAbandon();  // a file still open here was never finished
}

}  // namespace sfx
