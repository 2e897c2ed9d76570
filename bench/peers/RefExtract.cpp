// The reference column of bench/peers.sh: a straightforward ZIP extractor over libdeflate, to
// show how fast extraction can be on this machine. ref_extract ARCHIVE FOLDER maps the archive,
// walks its central directory, and for each entry creates its folders, inflates the whole entry
// into one buffer (libdeflate_deflate_decompress), checks its CRC-32 (libdeflate_crc32), writes
// it with one write() and sets its modification time. Stored and deflated entries only; names
// that are absolute or contain ".." are refused. Exit code 0, or 1 with a message.
#include <fcntl.h>
#include <libdeflate.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

const uint8_t* Base;
size_t Size;

uint32_t U16(size_t at) { return Base[at] | Base[at + 1] << 8; }
uint32_t U32(size_t at) { return U16(at) | U16(at + 2) << 16; }

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "ref_extract: %s\n", what.c_str());
  std::exit(1);
}

void Check(bool ok, const char* what) {
  if (!ok) Fail(what);
}

// Creates every folder on the way to path (relative to the current folder), each once per run.
void MakeParents(const std::string& path, std::unordered_set<std::string>& made) {
  for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    std::string dir = path.substr(0, slash);
    if (dir.empty() || !made.insert(dir).second) continue;
    if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) Fail("mkdir " + dir + ": " + std::strerror(errno));
  }
}

time_t DosTime(uint32_t time, uint32_t date) {
  std::tm tm{};
  tm.tm_sec = (time & 31) * 2;
  tm.tm_min = (time >> 5) & 63;
  tm.tm_hour = time >> 11;
  tm.tm_mday = date & 31;
  tm.tm_mon = ((date >> 5) & 15) - 1;
  tm.tm_year = (date >> 9) + 80;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: ref_extract ARCHIVE FOLDER\n");
    return 64;
  }
  int fd = open(argv[1], O_RDONLY);
  if (fd < 0) Fail(std::string("open ") + argv[1] + ": " + std::strerror(errno));
  struct stat st;
  Check(fstat(fd, &st) == 0 && st.st_size >= 22, "not a ZIP archive");
  Size = static_cast<size_t>(st.st_size);
  void* map = mmap(nullptr, Size, PROT_READ, MAP_PRIVATE, fd, 0);
  Check(map != MAP_FAILED, "mmap failed");
  Base = static_cast<const uint8_t*>(map);
  if (chdir(argv[2]) != 0) Fail(std::string("chdir ") + argv[2] + ": " + std::strerror(errno));

  // The end record: the last signature within the comment's reach.
  size_t end = Size - 22;
  while (U32(end) != 0x06054b50) {
    Check(end > 0 && Size - end < 22 + 65535, "no end record");
    --end;
  }
  const uint32_t entries = U16(end + 10);
  size_t at = U32(end + 16);
  // A self-extractor's offsets may be relative to the archive rather than to the file.
  const size_t shift = end - (static_cast<size_t>(U32(end + 16)) + U32(end + 12));

  libdeflate_decompressor* inflater = libdeflate_alloc_decompressor();
  std::vector<uint8_t> buffer;
  std::unordered_set<std::string> made;
  at += shift;
  for (uint32_t i = 0; i < entries; ++i) {
    Check(at + 46 <= Size && U32(at) == 0x02014b50, "bad central directory");
    const uint32_t method = U16(at + 10), time = U16(at + 12), date = U16(at + 14), crc = U32(at + 16);
    const uint32_t packed = U32(at + 20), unpacked = U32(at + 24);
    const uint32_t nameLength = U16(at + 28), extraLength = U16(at + 30), commentLength = U16(at + 32);
    const size_t local = U32(at + 42) + shift;
    Check(at + 46 + nameLength <= Size, "bad central directory");
    std::string name(reinterpret_cast<const char*>(Base + at + 46), nameLength);
    at += 46 + nameLength + extraLength + commentLength;
    Check(!name.empty() && name[0] != '/' && name.find("..") == std::string::npos, "unsafe name");

    MakeParents(name, made);
    if (name.back() == '/') continue;
    Check(local + 30 <= Size && U32(local) == 0x04034b50, "bad local header");
    const size_t data = local + 30 + U16(local + 26) + U16(local + 28);
    Check(data + packed <= Size, "entry beyond the end");

    const uint8_t* bytes = Base + data;
    if (method == 8) {
      buffer.resize(unpacked);
      Check(libdeflate_deflate_decompress(inflater, Base + data, packed, buffer.data(), unpacked, nullptr) ==
                LIBDEFLATE_SUCCESS,
            "bad deflate data");
      bytes = buffer.data();
    } else {
      Check(method == 0 && packed == unpacked, "unsupported method");
    }
    if (libdeflate_crc32(0, bytes, unpacked) != crc) Fail("CRC error in " + name);

    int out = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0) Fail("create " + name + ": " + std::strerror(errno));
    for (size_t done = 0; done < unpacked;) {
      ssize_t n = write(out, bytes + done, unpacked - done);
      if (n <= 0) Fail("write " + name + ": " + std::strerror(errno));
      done += static_cast<size_t>(n);
    }
    const timespec times[2] = {{0, UTIME_OMIT}, {DosTime(time, date), 0}};
    futimens(out, times);
    close(out);
  }
  libdeflate_free_decompressor(inflater);
  return 0;
}
