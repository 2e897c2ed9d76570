// The packager's shared types: one ZIP entry as it will be written, the files it reads and
// writes, the options of a packaging run, and the helpers the parts share (errors,
// little-endian bytes, names). Files.cpp reads and writes files; Archive.cpp writes the
// archive entry by entry; FromPaths.cpp and FromZip.cpp plan and copy entries; Names.cpp owns
// the entry-name rules; Image.cpp joins stub, configuration block and archive; Info.cpp
// describes a finished file; Password.cpp encrypts; Progress.cpp reports on the terminal.
// Data is streamed through fixed buffers: memory does not grow with the size of the input.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ImageLayout.h"  // the stub's header layout (src/sfx/image)

namespace sfxpack {

using Bytes = std::vector<uint8_t>;

// Every failure ends the run with one clear message (main prints it) and no output file.
struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};
[[noreturn]] void Fail(const std::string& message);

// The header marker: "KVB", 0x01, "sfx", 0x02. The stub holds its only copy in its header.
extern const uint8_t HeaderMarker[8];
constexpr size_t SfxHeaderSize = sfx::SfxHeaderSize;

// Header field offsets from the first marker byte.
constexpr size_t StubCrcField = sfx::StubCrcField;
constexpr size_t ArchiveOffsetField = sfx::ArchiveOffsetField;
constexpr size_t ConfigOffsetField = sfx::ConfigOffsetField;
constexpr size_t EndRecordOffsetField = sfx::EndRecordOffsetField;
constexpr size_t TotalSizeField = sfx::TotalSizeField;
constexpr size_t SfxFlagsField = sfx::SfxFlagsField;
constexpr size_t SfxFlags2Field = sfx::SfxFlags2Field;

using sfx::Flag3dControls;  // SfxFlags
using sfx::FlagOverwrite;
using sfx::FlagLongNames;
using sfx::FlagEncrypted;   // SfxFlags2
using sfx::FlagAutoMode;

// The stub's limits: TargetFolder, CommandToRun, StartupMessage, the configuration block.
constexpr size_t FolderLongest = 260;
constexpr size_t CommandLongest = 99;
constexpr size_t MessageLongest = 513;
constexpr size_t ConfigLongest = 1000;
constexpr size_t NameLongest = 260;
constexpr size_t PasswordLongest = 255;

// The format's 32-bit limit: every position in a self-extracting file, its end included, and
// the sum of the entries' sizes fit in 32 bits. The stub reads positions up to this as
// positions (unsigned), so sfxpack and the stub agree on it.
constexpr uint64_t FileLimit = 0xFFFFFFFFu;

// ZIP general purpose flags, methods, hosts (version made by, high byte) and extra fields.
constexpr uint16_t ZipEncrypted = 0x0001;
constexpr uint16_t ZipDescriptor = 0x0008;
constexpr uint16_t ZipUtf8 = 0x0800;
constexpr uint16_t MethodStored = 0;
constexpr uint16_t MethodDeflated = 8;
constexpr uint8_t HostMsDos = 0;
constexpr uint8_t HostUnix = 3;
constexpr uint8_t HostMacOs = 19;  // OS X: Unix modes too
constexpr uint16_t Zip64ExtraId = 0x0001;
constexpr uint16_t UnicodePathExtraId = 0x7075;  // Info-ZIP: version, CRC of the name, UTF-8

constexpr uint32_t LocalSignature = 0x04034B50;
constexpr uint32_t CentralSignature = 0x02014B50;
constexpr uint32_t EndSignature = 0x06054B50;
constexpr uint32_t DescriptorSignature = 0x08074B50;
constexpr uint32_t Zip64LocatorSignature = 0x07064B50;
constexpr uint32_t Zip64EndSignature = 0x06064B50;
constexpr size_t LocalHeaderSize = 30;
constexpr size_t CentralHeaderSize = 46;
constexpr size_t EndRecordSize = 22;

// One entry as it will be written; its data is copied or compressed when it is written.
struct Entry {
  std::string Name;            // UTF-8, '/' separators; folders end with '/'
  uint16_t VersionMadeBy = 20;
  uint16_t VersionNeeded = 20;
  uint16_t Flags = 0;
  uint16_t Method = MethodStored;
  uint16_t Time = 0, Date = 0;  // DOS
  uint32_t Crc = 0;
  uint32_t CompressedSize = 0;  // the stored bytes: encryption header and compressed data
  uint32_t UncompressedSize = 0;
  uint16_t InternalAttributes = 0;
  uint32_t ExternalAttributes = 0;
  uint32_t LocalOffset = 0;     // where its local header was written
  Bytes LocalExtra, CentralExtra, Comment;
  bool IsFolder() const { return !Name.empty() && Name.back() == '/'; }
};

// The Windows stub's resources a publisher replaces (PeResources.cpp); empty fields keep the
// stub's own.
struct WindowsEdits {
  std::string IconFile;                                              // an .ico file
  std::vector<std::pair<std::string, std::string>> VersionStrings;   // key, UTF-8 value
  std::string FileVersion, ProductVersion;                           // "A.B.C.D"
  std::string ExecutionLevel;                                        // the manifest's level
  bool Any() const {
    return !IconFile.empty() || !VersionStrings.empty() || !FileVersion.empty() ||
           !ProductVersion.empty() || !ExecutionLevel.empty();
  }
};

struct Options {
  std::string Output, Stub, Folder, Run, Message, PasswordFile, Zip;
  std::vector<std::string> Paths;
  bool Overwrite = false, Auto = false, Use3d = false, LongNames = false, NoCrc = false;
  bool Encrypt = false, Quiet = false;
  bool WindowsStub = false;  // -w: the built-in Windows stub in place of the Linux one
  WindowsEdits Resources;    // --icon, --version-string, --file-version, ...
  int Level = 9;             // 0-9 zlib's levels, 10-12 the Zopfli encoder's (TopLevel: --best)
  int Jobs = 0;              // threads compressing at once; 0: one per core (DefaultJobs)
};

// ---- Warnings.cpp ------------------------------------------------------------------------------
// One line each on standard error (not with -q): no --folder, and a --run program that is
// neither a startable entry of the archive nor on this host's PATH (a host of the stub's kind).
void WarnAboutSettings(const Options& o, const std::vector<Entry>& entries, bool windowsStub);

// ---- Files.cpp -------------------------------------------------------------------------------
// A file opened for reading at any position. Size() is taken once, when it is opened.
class InputFile {
 public:
  explicit InputFile(const std::string& path);
  explicit InputFile(int fd, std::string name);  // borrows fd
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  uint64_t Size() const { return size_; }
  const std::string& Name() const { return name_; }
  bool IsRegular() const { return regular_; }
  // Exactly n bytes at offset, or a failure naming what was read.
  void ReadAt(uint64_t offset, void* data, size_t n, const char* what) const;
  // Up to n bytes at offset, fewer only at the end of the file (as it is now).
  size_t ReadUpTo(uint64_t offset, void* data, size_t n) const;
  // Up to n bytes from the current position (sequential reading); 0 at the end.
  size_t Read(void* data, size_t n);
  void Rewind();

 private:
  int fd_ = -1;
  bool owned_ = false, regular_ = false;
  uint64_t size_ = 0;
  std::string name_;
};

// The output file: written under a temporary name in the same folder and renamed into place by
// Commit (never a partial output); removed when the run fails. Writes are gathered in a buffer;
// WriteAt and ReadAt see everything written before them.
class OutputFile {
 public:
  explicit OutputFile(const std::string& path);
  explicit OutputFile(int fd);  // borrows fd, for tests and fuzzing: no rename, no removal
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  void Write(const void* data, size_t n);
  void Write(const Bytes& b) { Write(b.data(), b.size()); }
  uint64_t Position() const { return flushed_ + buffer_.size(); }
  void WriteAt(uint64_t offset, const void* data, size_t n);
  void ReadAt(uint64_t offset, void* data, size_t n);
  void Truncate(uint64_t size);  // drops everything from size on; writing goes on there
  void Commit();                 // executable, renamed to its name
  const std::string& Name() const { return path_; }

 private:
  void Flush();
  void WriteDirect(uint64_t offset, const uint8_t* p, size_t n);
  int fd_ = -1;
  bool owned_ = false, committed_ = false;
  std::string path_, temp_;
  uint64_t flushed_ = 0;
  Bytes buffer_;
};

// A small file read whole (the stub), refused from its size when it is larger than limit.
Bytes ReadWholeFile(const std::string& path, uint64_t limit, const char* what);
constexpr size_t ChunkSize = 1 << 16;

// ---- Names.cpp -------------------------------------------------------------------------------
bool IsValidUtf8(std::string_view text);
bool IsAscii(std::string_view text);
// A text made safe for a terminal: line feeds as "\n", other control characters as ^X, the C1
// controls and bytes that are not UTF-8 as \xNN.
std::string Printable(std::string_view utf8);
// Why the stub would refuse this entry name (UTF-8, either separator), or nullptr when it
// would not: the shared rule of NameRules.h (control characters, not UTF-8, an absolute path,
// a drive, a ".." part).
const char* UnsafeNameReason(std::string_view utf8);
// The entry's name rules in one place: safe, at most 260 bytes, and on Windows a name Windows
// holds as it is. utf8 is the name as the user or the archive gave it; what names its source in
// a failure. The result is the name to store (the same text).
std::string ToEntryName(const std::string& utf8, const std::string& what);
// On: ToEntryName also refuses the file names that the Windows stub refuses (characters Windows
// refuses, devices, streams, parts of dots and spaces that Windows would trim). Set for a Windows stub before any name is made.
void RefuseWindowsNames(bool on);
// True when every part of the name fits the 8.3 form of DOS names (ASCII only).
bool IsShortName(const std::string& name);
// Extra fields: find one (the field's data, or nullptr) and drop one.
bool FindExtra(const Bytes& extra, uint16_t id, Bytes* data);
Bytes WithoutExtra(const Bytes& extra, uint16_t id);
// Sets flag bit 11 (the name is UTF-8) on an entry whose name is outside ASCII and clears it
// otherwise; drops Unicode path fields, which spoke for a name as another tool stored it.
void MarkNameForPeers(Entry& e);

// ---- Archive.cpp -----------------------------------------------------------------------------
class Progress;
// Writes the archive entry by entry behind what the output holds already (the stub and the
// configuration block): local headers with the real CRC-32 and sizes, the data, a 16-byte
// descriptor only for encrypted entries that keep flag bit 3, then the central directory and
// the end record. Offsets count from the start of the file.
class ArchiveWriter {
 public:
  ArchiveWriter(OutputFile& out, Progress& progress) : out_(out), progress_(progress) {}
  // Local header as the entry stands (CRC and sizes may be patched later with PatchSizes).
  void BeginEntry(Entry& e);
  void PatchSizes(const Entry& e);
  void EndEntry(const Entry& e);  // the descriptor when it keeps bit 3; records the entry
  // Central directory and end record; returns the end record's offset.
  uint64_t Finish(const Bytes& comment);
  OutputFile& Out() { return out_; }
  Progress& Report() { return progress_; }
  const std::vector<Entry>& Entries() const { return entries_; }
  uint64_t TotalSize() const;

 private:
  OutputFile& out_;
  Progress& progress_;
  std::vector<Entry> entries_;
};
uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc = 0);
// Position as a 32-bit offset, or a failure: the file would be over the format's limit.
uint32_t CheckedOffset(uint64_t position, const char* what);

// ---- FromPaths.cpp / FromZip.cpp -------------------------------------------------------------
// A planned file or folder from the host: found, named and sized before anything is read.
struct PathItem {
  std::string HostPath;
  Entry Meta;                // name, times, attributes; sizes of folders 0
  uint64_t Size = 0;         // of a file, from its status
};
// skipDevice/skipInode: a file not to pack (the output file itself, when it already exists).
std::vector<PathItem> PlanPaths(const std::vector<std::string>& paths, uint64_t skipDevice,
                                uint64_t skipInode);
// Compresses (or stores, where deflating does not pay) and writes each item, with up to jobs
// threads compressing (1: all in this thread); the file is the same whatever jobs is.
void WritePathItems(ArchiveWriter& w, const std::vector<PathItem>& items, int level, int jobs,
                    const std::string* password);
// A file that is not as it was planned (its type, its size, its bytes between two reads): a
// failure naming it. CheckUnchanged: the input is a regular file of the planned size.
[[noreturn]] void FailChanged(const PathItem& item);
void CheckUnchanged(const InputFile& in, const PathItem& item);

struct ZipPlan {
  std::vector<Entry> Entries;    // in central directory order; LocalOffset is the input's
  std::vector<uint64_t> DataAt;  // where each entry's data starts in the input
  Bytes Comment;
  uint64_t TotalSize = 0, PackedSize = 0;
};
// Reads and checks the central directory and every local header (nothing of the data).
ZipPlan PlanZip(const InputFile& in);
void WriteZipEntries(ArchiveWriter& w, InputFile& in, const ZipPlan& plan,
                     const std::string* password);

// ---- Encode.cpp ------------------------------------------------------------------------------
// Levels 1-9 are zlib's, one stream per file as it has always been written. Levels 10-12 are
// Zopfli's (1, 5 and 15 iterations), when sfxpack is built with it: a file is cut into parts of
// ZopfliPartSize bytes, each compressed on its own with the 32 KiB before it as its history and
// ending on a byte boundary (an empty stored block), so that parts can be compressed on any
// thread and still join into one DEFLATE stream that does not depend on how many there were.
constexpr int TopLevel = 12;
constexpr int ZlibTopLevel = 9;
constexpr uint64_t ZopfliPartSize = 256 << 10;
constexpr size_t HistorySize = 32 << 10;  // RFC 1951 3.2: distances reach 32 KiB back
bool HaveTopLevels();
// One piece of compression work: the bytes [At, At + Size) of file Item.
struct Part {
  size_t Item;
  uint64_t At, Size;
  bool Last;  // the file's last part: ends the stream
};
// The parts of the files of a run in archive order (none for folders, empty files, level 0).
std::vector<Part> PlanParts(const std::vector<PathItem>& items, int level);
// Where a part's compressed bytes go as they are made; input counts the bytes of the file
// consumed since the previous call (for the progress), data may be empty.
class PartSink {
 public:
  virtual void Put(const uint8_t* data, size_t n, uint64_t input) = 0;

 protected:
  ~PartSink() = default;
};
struct PartResult {
  uint64_t Size = 0;        // the part's bytes of the file
  uint32_t Crc = 0;         // of the part's bytes
  uint64_t Packed = 0;      // compressed bytes put
  uint32_t HistoryCrc = 0;  // of the HistorySize bytes before At that primed it (At > 0)
  uint32_t TailCrc = 0;     // of its own last HistorySize bytes (the next part's history)
  bool Stored = false;      // a whole small file put as it is: deflating did not pay
};
// Reads and compresses one part; a file that is not as it was planned is a failure naming it.
PartResult EncodePart(const PathItem& item, const Part& part, int level, PartSink& sink);
// The threads of a run by default: the cores this process may run on.
int DefaultJobs();

// ---- Pipeline.cpp ----------------------------------------------------------------------------
// Runs EncodePart for each part on up to jobs threads, taking parts in order, and hands each
// part's bytes to the writer in order. Memory is bounded: at most PartsPerThread parts per
// thread are taken ahead of the one being written, and threads working ahead wait while
// BytesPerThread per thread of output is waiting (Pipeline.cpp). With one thread (or one part)
// the parts are encoded when they are taken.
class PartPipeline {
 public:
  PartPipeline(const std::vector<PathItem>& items, const std::vector<Part>& parts, int level,
               int jobs);
  ~PartPipeline();  // stops the threads (the parts ahead are dropped) and waits for them
  PartPipeline(const PartPipeline&) = delete;
  PartPipeline& operator=(const PartPipeline&) = delete;
  // The next part: its bytes through sink as they come, then its result, or its failure thrown.
  PartResult Take(PartSink& sink);

 private:
  struct Shared;
  std::unique_ptr<Shared> shared_;
};

// ---- Password.cpp ----------------------------------------------------------------------------
// The password as the stub's dialog types it (UTF-8), from the terminal or the file's first line.
std::string ReadPasswordFromTerminal();
std::string ReadPasswordFromFile(const std::string& path);
void WipeString(std::string& secret);
// The traditional ZIP cipher of one entry: 12-byte header (11 random bytes and the check
// byte), then the data.
class EntryCipher {
 public:
  EntryCipher(const std::string& password, uint8_t checkByte);
  ~EntryCipher();
  const uint8_t* Header() const { return header_; }
  void Encrypt(uint8_t* data, size_t n);

 private:
  uint32_t k0_ = 0x12345678, k1_ = 0x23456789, k2_ = 0x34567890;
  uint8_t header_[12];
  void Update(uint8_t plain);
};

// ---- Image.cpp -------------------------------------------------------------------------------
int Pack(const Options& options);
// The stubs built into sfxpack ("linux", "windows"); empty when this build has none.
std::string_view BuiltInStub(const char* kind);
// The offset of the first occurrence of the marker, or -1.
int64_t FindMarker(const uint8_t* data, size_t size);
Bytes DeflateRaw(const uint8_t* data, size_t size, int level);
bool InflateRaw(const uint8_t* data, size_t size, Bytes& out, size_t limit);
Bytes BuildConfigBlock(const Options& o);
// A Windows (PE) stub's checksum and certificate table entry, which code signing rewrites
// inside the stub part: the stub CRC counts them as zero. Given the file's first bytes (the
// DOS header and the PE headers behind it), their positions and sizes; none for other stubs.
struct ByteRange {
  uint64_t At;
  size_t Size;
};
std::vector<ByteRange> SigningFields(const uint8_t* head, size_t size);
// "windows (PE32+)", "windows (PE32)", "linux (ELF)" or "unknown", from the file's first bytes.
std::string StubKind(const uint8_t* head, size_t size);
// How many first bytes SigningFields and StubKind need at most for the usual stubs.
constexpr size_t StubHeadSize = 4096;

// ---- Info.cpp --------------------------------------------------------------------------------
int Describe(const std::string& path);

// ---- Progress.cpp ----------------------------------------------------------------------------
// Progress on standard error while a terminal shows it and the work has lasted a moment.
class Progress {
 public:
  Progress(uint64_t total, bool enabled);
  ~Progress();
  void Advance(uint64_t bytes);
  void Done();

 private:
  uint64_t total_, done_ = 0;
  bool enabled_, shown_ = false;
  long long start_ms_, last_ms_ = 0;
};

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
inline uint64_t GetU64(const uint8_t* p) { return GetU32(p) | uint64_t(GetU32(p + 4)) << 32; }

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
  uint64_t U64() { Need(8); uint64_t v = GetU64(At); At += 8; return v; }
  Bytes Take(size_t n) { Need(n); Bytes b(At, At + n); At += n; return b; }
};

}  // namespace sfxpack
