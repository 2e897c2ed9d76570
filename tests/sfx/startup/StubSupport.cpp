// In-process fixtures for the start-up tests (see StubSupport.h).
#include "StubSupport.h"

#include "RawDeflate.h"
#include "Scratch.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace startuptest {

namespace {
// Builds a self-extracting file in memory, matches the process's header to it and writes it to
// disk, so that start-up can be run on it inside the test process. MakeImage returns the bytes and
// offsets, SetHeader copies the fields into SfxHeader, and WriteTempFile yields the path a test
// puts into ImagePath. SfxHeader, State and this list outlive a single test, so TearDown clears
// all three. SetHeader must come before SetHeaderField, or it overwrites the changed field.
std::vector<std::string> TempFiles;  // host paths, removed by TearDown
}  // namespace

void StubFixture::SetUp() {
  sfx::ResetSfxState();
  sfx::State.DecoderWindow = static_cast<uint8_t*>(LocalAlloc(LMEM_ZEROINIT, sfx::DecoderWindowSize));
  sfx::State.InputBuffer = static_cast<uint8_t*>(LocalAlloc(LMEM_ZEROINIT, sfx::IoBufferSize));
  sfx::State.OutputBuffer = static_cast<uint8_t*>(LocalAlloc(LMEM_ZEROINIT, sfx::IoBufferSize));
  sfx::State.FormatBuffer = static_cast<char*>(std::calloc(sfx::FormatBufferSize, 1));
  // Decoding comes last, when the window and buffers exist. A failed assertion here skips the test
  // body, but TearDown still runs.
  ASSERT_EQ(RunCaught([] { sfx::LoadMessageTable(); }), 0);
}

void StubFixture::TearDown() {
  sfx::ReleaseResources();
  // Both pointers can be null here: the Verify tests free these blocks themselves and clear the
  // pointers, and a start-up that aborts may not have made them again. The frees take their
  // pointers from State, so the reset follows them.
  if (sfx::State.MessageTable != nullptr) LocalFree(sfx::State.MessageTable);
  if (sfx::State.StartupMessage != nullptr) LocalFree(sfx::State.StartupMessage);
  std::free(sfx::State.FormatBuffer);
  sfx::ResetSfxState();
  // Bytes 0 to 7 stay, because MakeImage copies them as the marker of the next image.
  for (int i = 8; i < sfx::SfxHeaderSize; ++i) sfx::SfxHeader[i] = 0;
  for (const std::string& file : TempFiles) std::remove(file.c_str());
  TempFiles.clear();
}

int RunCaught(const std::function<void()>& body) {
  return win16::Catch(sfx::State.CatchPoint, body);
}

std::string RawDeflate(const std::string& plain) { return testsupport::RawDeflate(plain, 9, 9); }

uint32_t Crc32Of(const std::string& bytes) {
  return uint32_t(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), uInt(bytes.size())));
}

namespace {
// Overwrites four existing bytes, lowest first, and never grows the string: 0x01020304 becomes 04
// 03 02 01.
void Put32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = char(v >> (8 * i));
}
void Append16(std::string& s, uint16_t v) { s += char(v & 0xFF); s += char(v >> 8); }
void Append32(std::string& s, uint32_t v) { Append16(s, uint16_t(v)); Append16(s, uint16_t(v >> 16)); }

// One stored entry "A.TXT" holding "hi", its central header and the end record.
std::string OneEntryZip(uint32_t base) {
  std::string zip = "PK\x03\x04";
  Append16(zip, 10); Append16(zip, 0); Append16(zip, 0); Append16(zip, 0); Append16(zip, 0x21);
  Append32(zip, Crc32Of("hi")); Append32(zip, 2); Append32(zip, 2);
  Append16(zip, 5); Append16(zip, 0);
  zip += "A.TXThi";
  uint32_t central = base + uint32_t(zip.size());
  zip += "PK\x01\x02";
  Append16(zip, 20); Append16(zip, 10); Append16(zip, 0); Append16(zip, 0); Append16(zip, 0);
  Append16(zip, 0x21); Append32(zip, Crc32Of("hi")); Append32(zip, 2); Append32(zip, 2);
  Append16(zip, 5); Append16(zip, 0); Append16(zip, 0); Append16(zip, 0); Append16(zip, 0);
  Append32(zip, 0); Append32(zip, base);
  zip += "A.TXT";
  // base cancels out, leaving 88 - 37 = 51 bytes.
  uint32_t centralSize = base + uint32_t(zip.size()) - central;
  zip += std::string("PK\x05\x06", 4);
  Append16(zip, 0); Append16(zip, 0); Append16(zip, 1); Append16(zip, 1);
  Append32(zip, centralSize); Append32(zip, central); Append16(zip, 0);
  return zip;
}
}  // namespace

SyntheticImage MakeImage(const ImageRequest& run) {
  SyntheticImage image;
  image.Bytes = "synthetic stub ";
  // Pads with dots or cuts the text, so the marker lands exactly at PrefixSize.
  image.Bytes.resize(run.PrefixSize, '.');
  image.MarkerAt = image.Bytes.size();
  image.Bytes.append(reinterpret_cast<const char*>(sfx::SfxHeader), 8);
  image.Bytes.append(22, '\0');
  image.Bytes.append(64, '-');
  std::string config = run.ConfigPlain.empty() ? "" : RawDeflate(run.ConfigPlain);
  // With the default prefix this is 115 + 8 + 22 + 64 = 209; 0 stands for no block.
  image.ConfigOffset = config.empty() ? 0 : uint32_t(image.Bytes.size());
  image.Bytes += config;
  image.ArchiveOffset = uint32_t(image.Bytes.size());
  std::string zip = OneEntryZip(image.ArchiveOffset);
  // The end record has no trailing comment, so it is the last 22 bytes.
  image.EndRecordOffset = image.ArchiveOffset + uint32_t(zip.size()) - 22;
  image.Bytes += zip;
  Put32(image.Bytes, image.MarkerAt + 12, image.ArchiveOffset);
  Put32(image.Bytes, image.MarkerAt + 16, image.ConfigOffset);
  Put32(image.Bytes, image.MarkerAt + 20, image.EndRecordOffset);
  Put32(image.Bytes, image.MarkerAt + 24, 2);
  // The checksum is taken after the other fields are filled in and while its own four bytes are
  // still zero; storing it earlier would change the bytes it covers.
  if (run.WithCrc) image.StubCrc = Crc32Of(image.Bytes.substr(0, image.ArchiveOffset));
  Put32(image.Bytes, image.MarkerAt + 8, image.StubCrc);
  return image;
}

// Changes only the process's header, not the image, which lets a test make the two disagree.
void SetHeaderField(int offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) sfx::SfxHeader[offset + i] = uint8_t(value >> (8 * i));
}

void SetHeader(const SyntheticImage& image) {
  for (int i = 8; i < sfx::SfxHeaderSize; ++i) {
    sfx::SfxHeader[i] = uint8_t(image.Bytes[image.MarkerAt + size_t(i)]);
  }
}

std::string WriteTempFile(const std::string& bytes) {
  std::string pattern;
  int fd = testsupport::MakeScratchFile("sfx-startup", pattern);
  TempFiles.push_back(pattern);
  if (fd >= 0) {
    FILE* f = fdopen(fd, "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  // For example, /tmp/a becomes C:\tmp\a, while TempFiles keeps the host form for std::remove.
  std::string dos = "C:" + pattern;
  for (char& c : dos) {
    if (c == '/') c = '\\';
  }
  return dos;
}

}  // namespace startuptest
