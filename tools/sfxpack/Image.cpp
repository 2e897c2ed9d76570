// Joins the stub, the configuration block and the archive into one self-extracting file:
// finds the header by its marker, writes ArchiveOffset, ConfigOffset, EndRecordOffset,
// TotalSize and the flags, then StubCrc last, and writes the file through a temporary file
// that is renamed into place (never a partial output), executable.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "SfxPack.h"
#include "win16/keyboard.h"

namespace sfxpack {

// Builds the output image in memory, as one byte vector that starts as the stub and grows by the
// configuration block and the archive. Pack drives everything: it loads the stub, locates its
// header, gathers and optionally encrypts the entries, appends the parts, fills in the header
// fields and hands the result to WriteAtomically. Offsets are taken from the vector's size before
// each append, so the order of the steps matters. Problems are reported through Fail, and nothing
// is written to disk until the image is complete.
Bytes ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) Fail(path + ": cannot be read (" + std::strerror(errno) + ")");
  std::streamoff size = in.tellg();
  if (size < 0) Fail(path + ": cannot be read (not a regular file)");
  Bytes data(static_cast<size_t>(size));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(data.data()), size);
  if (in.gcount() != size) Fail(path + ": read error");
  return data;
}

// Returns the position of the first match, or -1. The bound adds to p instead of subtracting from
// data.size(), because with data shorter than the marker the unsigned subtraction would wrap to a
// huge number.
int64_t FindMarker(const Bytes& data) {
  for (size_t p = 0; p + sizeof HeaderMarker <= data.size(); ++p) {
    // The first-byte test spares a memcmp call at nearly every position.
    if (data[p] == HeaderMarker[0] && std::memcmp(&data[p], HeaderMarker, sizeof HeaderMarker) == 0)
      return int64_t(p);
  }
  return -1;
}

// The negative window bits give a bare deflate stream with no zlib header or checksum; InflateRaw
// must use the same value to read it back.
Bytes DeflateRaw(const uint8_t* data, size_t size, int level) {
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) Fail("zlib failed");
  // The buffer is sized from zlib's own bound, since the loop below never enlarges it.
  Bytes out(deflateBound(&z, uLong(size)) + 64);
  z.next_in = const_cast<Bytef*>(data);
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  size_t left = size;
  int rc;
  do {
    // avail_in is a 32-bit count, so large input goes in pieces of 1 GiB: 2.5 GiB takes three
    // rounds, 1 + 1 + 0.5, and only the last passes Z_FINISH. With size 0 the first round already
    // finishes and yields a valid empty stream.
    uInt piece = left > 0x40000000 ? 0x40000000 : uInt(left);
    z.avail_in = piece;
    left -= piece;
    rc = deflate(&z, left == 0 ? Z_FINISH : Z_NO_FLUSH);
  } while (rc == Z_OK);
  // The count is read and the zlib state released before the result is tested, so a failed
  // compression does not leak the state.
  size_t total = size_t(z.total_out);
  deflateEnd(&z);
  if (rc != Z_STREAM_END) Fail("zlib failed to compress");
  out.resize(total);
  return out;
}

// Succeeds only if the stream ends properly and yields at most limit bytes. On failure out may
// still hold partial data.
bool InflateRaw(const uint8_t* data, size_t size, Bytes& out, size_t limit) {
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return false;
  // The one byte beyond the limit makes an oversized result visible: with limit 1000, a stream of
  // 1001 bytes can still end normally, but out.size() is then 1001 and the final test rejects it.
  out.assign(limit + 1, 0);
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = uInt(size);
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  int rc = inflate(&z, Z_FINISH);
  out.resize(z.total_out);
  inflateEnd(&z);
  return rc == Z_STREAM_END && out.size() <= limit;
}

// Looks beside the running executable first, then in the build's relative folder.
std::string DefaultStubPath() {
  char self[PATH_MAX];
  // readlink does not terminate its result, hence the byte held back for the NUL.
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "sfxstub";
  self[n] = 0;
  std::string dir(self);
  dir = dir.substr(0, dir.rfind('/'));
  std::string candidates[] = {dir + "/sfxstub", dir + "/" SFXPACK_STUB_RELDIR "/sfxstub"};
  for (const std::string& c : candidates) {
    if (access(c.c_str(), R_OK) == 0) return c;
  }
  // With neither candidate readable, a path is still returned, so the error from ReadWholeFile
  // names the place that was tried.
  return candidates[1];
}

namespace {

// The three strings and their limits, OEM for the folder and the command, ANSI for the
// message (the stub shows it as stored); the reserved third string stays empty.
Bytes BuildConfigBlock(const Options& o) {
  // An empty result means no block at all; Pack then stores 0 as the configuration offset.
  if (o.Folder.empty() && o.Run.empty() && o.Message.empty()) return {};
  bool exactFolder = true, exactRun = true, exactMessage = true;
  std::string folder = win16::Utf8ToOem(o.Folder, &exactFolder);
  std::string run = win16::Utf8ToOem(o.Run, &exactRun);
  std::string message = win16::Utf8ToAnsi(o.Message, &exactMessage);
  if (!exactFolder) Fail("--folder: cannot be written in code page 437");
  if (!exactRun) Fail("--run: cannot be written in code page 437");
  if (!exactMessage) Fail("--message: cannot be written in code page 1252");
  // Lengths are checked after conversion because the limits count code page bytes: an "é" is two
  // bytes in UTF-8 but one in code page 437.
  if (folder.size() > FolderLongest) Fail("--folder: longer than 260 characters");
  if (run.size() > CommandLongest) Fail("--run: longer than 99 characters");
  if (message.size() > MessageLongest) Fail("--message: longer than 513 characters");
  std::string reserved;
  Bytes plain;
  // DescribeConfig reads the strings back by position, so this order is part of the format. Folder
  // "C:\A", no command and message "Hi" give 5 + 1 + 1 + 3 = 10 bytes, the empty strings
  // contributing just their NUL.
  for (const std::string* s : {&folder, &run, &reserved, &message}) {
    if (s->find('\0') != std::string::npos) Fail("a configuration string holds a NUL");
    plain.insert(plain.end(), s->begin(), s->end());
    plain.push_back(0);
  }
  if (plain.size() > ConfigLongest) Fail("the configuration block holds more than 1000 bytes");
  Bytes packed = DeflateRaw(plain.data(), plain.size(), 9);
  if (packed.size() > ConfigLongest) Fail("the configuration block compresses to over 1000 bytes");
  return packed;
}

// One entry name that does not fit the short form sets the long-names flag, even if the option was
// not given.
uint8_t Flags(const Options& o, const Archive& archive) {
  bool longNames = o.LongNames;
  for (const Entry& e : archive.Entries) longNames = longNames || !IsShortName(e.Name);
  return uint8_t((o.Use3d ? Flag3dControls : 0) | (o.Overwrite ? FlagOverwrite : 0) |
                 (longNames ? FlagLongNames : 0));
}

uint8_t Flags2(const Options& o, const Archive& archive) {
  bool encrypted = false;
  for (const Entry& e : archive.Entries) encrypted = encrypted || (e.Flags & ZipEncrypted);
  return uint8_t((encrypted ? FlagEncrypted : 0) | (o.Auto ? FlagAutoMode : 0));
}

// The stub as built: exactly one header whose fields are still zero.
size_t LocateHeader(const Bytes& stub, const std::string& path) {
  int64_t at = FindMarker(stub);
  if (at < 0) Fail(path + ": not a self-extractor stub (no header marker)");
  if (size_t(at) + SfxHeaderSize > stub.size()) Fail(path + ": the header is cut short");
  // Any nonzero byte from StubCrcField to the header's end means the fields were already filled
  // in.
  for (size_t i = StubCrcField; i < SfxHeaderSize; ++i) {
    if (stub[size_t(at) + i] != 0) {
      Fail(path + ": this stub has been packaged already; give the plain sfxstub");
    }
  }
  return size_t(at);
}

void WriteAtomically(const std::string& output, const Bytes& image) {
  // The temporary file sits in the output's own directory, because rename cannot cross file
  // systems.
  std::string temp = output + ".tmpXXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) Fail(output + ": cannot create (" + std::strerror(errno) + ")");
  size_t done = 0;
  bool ok = true;
  while (ok && done < image.size()) {
    // write may accept fewer bytes than asked, so done advances by the actual count; an
    // interrupted call is simply repeated.
    ssize_t n = write(fd, image.data() + done, image.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += size_t(n);
  }
  int savedErrno = errno;
  ok = ok && fchmod(fd, 0755) == 0;
  // close comes first in the expression so that the descriptor is released even after an earlier
  // failure.
  ok = close(fd) == 0 && ok;
  if (!ok || rename(temp.c_str(), output.c_str()) != 0) {
    // If ok still holds, rename is what failed, and its errno is saved before unlink can change
    // it.
    if (ok) savedErrno = errno;
    unlink(temp.c_str());
    Fail(output + ": cannot write (" + std::strerror(savedErrno) + ")");
  }
}

}  // namespace

int Pack(const Options& o) {
  std::string stubPath = o.Stub.empty() ? DefaultStubPath() : o.Stub;
  Bytes image = ReadWholeFile(stubPath);
  size_t header = LocateHeader(image, stubPath);

  Archive archive;
  if (!o.Zip.empty()) {
    archive = ArchiveFromZip(o.Zip);
  } else {
    struct stat out {};
    // Device and inode identify an existing output file whatever path leads to it; with no such
    // file both are passed as all ones.
    bool exists = stat(o.Output.c_str(), &out) == 0;
    archive = ArchiveFromPaths(o.Paths, o.Level, exists ? uint64_t(out.st_dev) : ~0ull,
                               exists ? uint64_t(out.st_ino) : ~0ull);
  }
  if (!o.PasswordFile.empty() || o.Encrypt) {
    std::string password = o.Encrypt ? ReadPasswordFromTerminal() : ReadPasswordFromFile(o.PasswordFile);
    try {
      EncryptArchive(archive, password);
    } catch (...) {
      // The password is wiped on the failure path too, before the exception travels on.
      WipeString(password);
      throw;
    }
    WipeString(password);
  }

  Bytes config = BuildConfigBlock(o);
  // A stub of 20000 bytes and a block of 60 give configOffset 20000 and archiveOffset 20060. Both
  // must be computed before the inserts change image.size().
  uint64_t configOffset = config.empty() ? 0 : image.size();
  uint64_t archiveOffset = image.size() + config.size();
  if (archiveOffset > 0xFFFFFFFFu) Fail("the stub is too large");
  WrittenArchive zip = WriteArchive(archive, archiveOffset);
  image.insert(image.end(), config.begin(), config.end());
  image.insert(image.end(), zip.Data.begin(), zip.Data.end());

  // Taken after the inserts, since growing the vector may move its storage and leave an earlier
  // pointer dangling.
  uint8_t* h = &image[header];
  SetU32(h + ArchiveOffsetField, uint32_t(archiveOffset));
  SetU32(h + ConfigOffsetField, uint32_t(configOffset));
  // The archive reports its end record relative to its own start, while the header wants a
  // position in the whole file.
  SetU32(h + EndRecordOffsetField, uint32_t(archiveOffset + zip.EndRecordOffset));
  SetU32(h + TotalSizeField, zip.TotalSize);
  h[SfxFlagsField] = Flags(o, archive);
  h[SfxFlags2Field] = Flags2(o, archive);
  // Last: the CRC of the stub part, with its own four bytes still zero.
  uint32_t crc = o.NoCrc ? 0 : Crc32(image.data(), size_t(archiveOffset));
  // The checksum covers the first archiveOffset bytes, that is, stub, configuration block and the
  // fields just written, so changing any of them later invalidates it. With NoCrc the stored 0 is
  // what Describe reports as not verified.
  SetU32(h + StubCrcField, crc);

  WriteAtomically(o.Output, image);
  return 0;
}

}  // namespace sfxpack
