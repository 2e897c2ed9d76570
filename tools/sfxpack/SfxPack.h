// The packager's shared types: one ZIP entry as it will be written, the archive, the options
// of a packaging run, and the helpers the parts share (errors, little-endian bytes, files).
// Archive.cpp writes archives; FromPaths.cpp and FromZip.cpp fill them; Image.cpp joins stub,
// configuration block and archive; Info.cpp describes a finished file; Password.cpp encrypts.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace sfxpack {

using Bytes = std::vector<uint8_t>;

// Every failure ends the run with one clear message (main prints it) and no output file.
struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};
[[noreturn]] void Fail(const std::string& message);

// The header marker: "KVB", 0x01, "sfx", 0x02. The stub holds its only copy in its header.
extern const uint8_t HeaderMarker[8];
constexpr size_t SfxHeaderSize = 30;

// Header field offsets from the first marker byte.
constexpr size_t StubCrcField = 8;
constexpr size_t ArchiveOffsetField = 12;
constexpr size_t ConfigOffsetField = 16;
constexpr size_t EndRecordOffsetField = 20;
constexpr size_t TotalSizeField = 24;
constexpr size_t SfxFlagsField = 28;
constexpr size_t SfxFlags2Field = 29;

constexpr uint8_t Flag3dControls = 0x01;  // SfxFlags
constexpr uint8_t FlagOverwrite = 0x02;
constexpr uint8_t FlagLongNames = 0x08;
constexpr uint8_t FlagEncrypted = 0x01;   // SfxFlags2
constexpr uint8_t FlagAutoMode = 0x02;

// The stub's limits: TargetFolder, CommandToRun, StartupMessage, the configuration block.
constexpr size_t FolderLongest = 260;
constexpr size_t CommandLongest = 99;
constexpr size_t MessageLongest = 513;
constexpr size_t ConfigLongest = 1000;
constexpr size_t NameLongest = 260;
constexpr size_t PasswordLongest = 255;

// ZIP general purpose flags and methods.
constexpr uint16_t ZipEncrypted = 0x0001;
constexpr uint16_t ZipDescriptor = 0x0008;
constexpr uint16_t ZipUtf8 = 0x0800;
constexpr uint16_t MethodStored = 0;
constexpr uint16_t MethodDeflated = 8;

struct Entry {
  std::string Name;            // code page 437, '/' separators; folders end with '/'
  uint16_t VersionMadeBy = 20;
  uint16_t VersionNeeded = 20;
  uint16_t Flags = 0;
  uint16_t Method = MethodStored;
  uint16_t Time = 0, Date = 0;  // DOS
  uint32_t Crc = 0;
  uint32_t UncompressedSize = 0;
  uint16_t InternalAttributes = 0;
  uint32_t ExternalAttributes = 0;
  Bytes LocalExtra, CentralExtra, Comment;
  Bytes Data;                  // the stored bytes: encryption header and compressed data
  bool IsFolder() const { return !Name.empty() && Name.back() == '/'; }
};

struct Archive {
  std::vector<Entry> Entries;
  Bytes Comment;
};

// The archive as written at a given file offset, with what the header needs to know.
struct WrittenArchive {
  Bytes Data;
  uint32_t EndRecordOffset = 0;  // within Data
  uint32_t TotalSize = 0;        // sum of the entries' uncompressed sizes
};

struct Options {
  std::string Output, Stub, Folder, Run, Message, PasswordFile, Zip;
  std::vector<std::string> Paths;
  bool Overwrite = false, Auto = false, Use3d = false, LongNames = false, NoCrc = false;
  bool Encrypt = false;
  int Level = 9;
};

// ---- Archive.cpp ---------------------------------------------------------------------------
// Local headers (with real CRC and sizes), data, a 16-byte descriptor only for entries that
// keep flag bit 3, the central directory and the end record, offsets counted from base.
WrittenArchive WriteArchive(const Archive& archive, uint64_t base);
// True when every part of the name fits the 8.3 form of DOS names.
bool IsShortName(const std::string& name);
// UTF-8 to code page 437 (exact or a failure naming what); '\' is refused.
std::string ToEntryName(const std::string& utf8, const std::string& what);
uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc = 0);

// ---- FromPaths.cpp / FromZip.cpp -------------------------------------------------------------
// skipDevice/skipInode: a file not to pack (the output file itself, when it already exists).
Archive ArchiveFromPaths(const std::vector<std::string>& paths, int level, uint64_t skipDevice,
                         uint64_t skipInode);
Archive ArchiveFromZip(const std::string& path);

// ---- Password.cpp --------------------------------------------------------------------------
// The password in the stub's character set (ANSI), from the terminal or the file's first line.
std::string ReadPasswordFromTerminal();
std::string ReadPasswordFromFile(const std::string& path);
// Encrypts every file entry with the traditional ZIP cipher (12-byte header from the system's
// random source). Entries that are already encrypted are a failure.
void EncryptArchive(Archive& archive, const std::string& password);
void WipeString(std::string& secret);

// ---- Image.cpp -----------------------------------------------------------------------------
int Pack(const Options& options);
std::string DefaultStubPath();
Bytes ReadWholeFile(const std::string& path);
// The offset of the first occurrence of the marker, or -1.
int64_t FindMarker(const Bytes& data);
Bytes DeflateRaw(const uint8_t* data, size_t size, int level);
bool InflateRaw(const uint8_t* data, size_t size, Bytes& out, size_t limit);

// ---- Info.cpp ------------------------------------------------------------------------------
int Describe(const std::string& path);

// ---- Little-endian helpers -------------------------------------------------------------------
inline void PutU16(Bytes& out, uint16_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
inline void PutU32(Bytes& out, uint32_t v) {
  PutU16(out, uint16_t(v));
  PutU16(out, uint16_t(v >> 16));
}
inline void SetU32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}
inline uint16_t GetU16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t GetU32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// A read cursor over a byte range: records are read field by field, in file order; reading
// past the end is a failure naming the record.
struct Cursor {
  const uint8_t* At;
  const uint8_t* End;
  const char* What;
  void Need(size_t n) const {
    if (size_t(End - At) < n) Fail(std::string("truncated ") + What);
  }
  uint16_t U16() { Need(2); uint16_t v = GetU16(At); At += 2; return v; }
  uint32_t U32() { Need(4); uint32_t v = GetU32(At); At += 4; return v; }
  Bytes Take(size_t n) { Need(n); Bytes b(At, At + n); At += n; return b; }
};

}  // namespace sfxpack
