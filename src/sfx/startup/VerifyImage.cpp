// Image verification: OpenAndVerifyImage, OpenImage, VerifyStubCrc and the end-record test.
// Owns State.ArchiveHandle (opened here), DecoderWindow, InputBuffer and OutputBuffer
// (allocated here, freed by ReleaseResources). Calls the file services, the CRC-32 and image/;
// called by WinMain.
#include "SfxState.h"

namespace sfx {

namespace {

constexpr uint16_t ReadPiece = 0xFFF0;  // the most one 16-bit read or CRC call takes here
constexpr int MarkerSize = 8;
constexpr int StubCrcOffset = 8;        // StubCrc follows the marker

// Frees the stub check block, then reports the header as corrupt.
[[noreturn]] void DropBlockAndReport(HGLOBAL block) {
  GlobalUnlock(block);
  GlobalFree(block);
  ReportHeaderCorrupt();
}

// Reads length bytes from position 0 into bytes, in pieces of at most ReadPiece bytes (the
// stub on this platform is larger than one 16-bit count). False on any short read.
bool ReadStubPart(uint8_t* bytes, uint32_t length) {
  for (uint32_t done = 0; done < length;) {
    uint16_t piece = uint16_t(length - done < ReadPiece ? length - done : ReadPiece);
    // The count comes back in 16 bits: a full piece of 0xFFF0 bytes reads as a negative
    // int16_t, an error as -1 (0xFFFF, never a piece size).
    if (uint16_t(FileRead(State.ArchiveHandle, bytes + done, piece)) != piece) return false;
    done += piece;
  }
  return true;
}

// The position of the first full occurrence of the 8-byte marker, or -1.
int64_t FindMarker(const uint8_t* bytes, uint32_t length, const uint8_t* marker) {
  if (length < MarkerSize) return -1;
  for (uint32_t p = 0; p <= length - MarkerSize; ++p) {
    if (bytes[p] == marker[0] && CompareBytes(bytes + p, marker, MarkerSize) == 0) return p;
  }
  return -1;
}

// The standard CRC-32 of the block, left in CrcRegister.
void ComputeCrc(const uint8_t* bytes, uint32_t length) {
  CrcRegister = 0xFFFFFFFF;
  for (uint32_t done = 0; done < length;) {
    uint16_t piece = uint16_t(length - done < ReadPiece ? length - done : ReadPiece);
    UpdateCrc(bytes + done, piece);
    done += piece;
  }
  CrcRegister = ~CrcRegister;
}

// Ends through message 33 unless the end-of-central-directory signature stands at offset.
void TestEndRecord(uint32_t offset) {
  uint8_t signature[4];
  int32_t position = int32_t(offset);
  if (position < 0 || FileSeek(State.ArchiveHandle, position, 0) != position ||
      FileRead(State.ArchiveHandle, signature, 4) != 4 ||
      (signature[0] | signature[1] << 8) != 0x4B50 ||
      (signature[2] | signature[3] << 8) != 0x0605) {
    ReportFatal(MessageText(33));
  }
}

}  // namespace

// Opens ImagePath for reading into ArchiveHandle; a failure is a corrupt header.
void OpenImage() {
  int16_t handle = FileOpen(State.ImagePath, OpenReadOnly);
  if (handle == -1) ReportHeaderCorrupt();
  State.ArchiveHandle = uint16_t(handle);
}

// Checks the first length bytes of the file against expected: the standard CRC-32 with the
// four StubCrc bytes behind the first occurrence of header's marker taken as zero. One read
// pass into one global block, released before returning. Any failure (no block, a seek that
// does not land at 0, a length of 0, a short read, no marker, a different CRC) is reported
// as a corrupt header.
void VerifyStubCrc(const uint8_t* header, uint32_t expected, uint32_t length) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, length);
  if (block == 0) ReportHeaderCorrupt();
  auto* bytes = static_cast<uint8_t*>(GlobalLock(block));
  if (bytes == nullptr) {
    GlobalFree(block);
    ReportHeaderCorrupt();
  }
  if (FileSeek(State.ArchiveHandle, 0, 0) != 0 || length == 0) DropBlockAndReport(block);
  if (!ReadStubPart(bytes, length)) DropBlockAndReport(block);

  int64_t at = FindMarker(bytes, length, header);
  if (at < 0) DropBlockAndReport(block);
  // The marker lies at most length - 8 in; StubCrc may reach past the stub part's end only
  // when the header does, and then the file cannot match anyway.
  for (int i = 0; i < 4; ++i) {
    uint32_t p = uint32_t(at) + StubCrcOffset + uint32_t(i);
    if (p < length) bytes[p] = 0;
  }
  ComputeCrc(bytes, length);
  if (CrcRegister != expected) DropBlockAndReport(block);
  GlobalUnlock(block);
  GlobalFree(block);
}

// Builds the CRC table, opens and verifies the image, allocates the decoder's window and the
// two buffers, loads the message table and the configuration block, and tests the end record.
// Completes or ends through ReportFatal.
void OpenAndVerifyImage() {
  BuildCrcTable();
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

}  // namespace sfx
