// Builds the archive from files and folders: each folder stands for what it holds (its own
// name is not part of the entries), each file for itself under its base name. Folders are
// walked recursively in byte order of their names, a folder entry before its contents. Each
// file is stored or deflated, whichever is smaller, with its real CRC-32, sizes and DOS time.
// Everything is found and sized first (so an oversize input is refused before any reading);
// then each file is read once and compressed straight into the output (twice where it does
// not compress), and encrypted in place once its CRC is known.
#include <algorithm>
#include <cstring>
#include <ctime>
#include <set>

#include <zlib.h>

#include "Host.h"
#include "SfxPack.h"
#include "win16/keyboard.h"

namespace sfxpack {

namespace {

constexpr uint16_t MadeByUnix = 3 << 8 | 20;  // host system 3, ZIP 2.0
constexpr uint32_t DosFolderAttribute = 0x10;

struct Walk {
  uint64_t SkipDevice, SkipInode;
  std::vector<PathItem> Items;
  std::set<std::string> Names;
  uint64_t Total = 0;
};

// DOS date and time of a host time, in local time; years before 1980 become 1980-01-01.
void SetDosTime(Entry& e, int64_t when) {
  std::tm t{};
  LocalTime(when, &t);
  if (t.tm_year < 80) {
    e.Date = (1 << 5) | 1;
    e.Time = 0;
    return;
  }
  if (t.tm_year > 207) t.tm_year = 207;
  e.Date = uint16_t((t.tm_year - 80) << 9 | (t.tm_mon + 1) << 5 | t.tm_mday);
  e.Time = uint16_t(t.tm_hour << 11 | t.tm_min << 5 | t.tm_sec / 2);
}

std::string Describe(const std::string& path, const char* problem, const std::string& why) {
  return path + ": " + problem + " (" + why + ")";
}

// A host name as an entry name: '\\' is refused (the stub would take it as a separator).
std::string HostEntryName(const std::string& name, const std::string& hostPath) {
  if (name.find('\\') != std::string::npos) {
    Fail(Printable(hostPath) + ": a name holds '\\', which the stub would take as a separator");
  }
  return ToEntryName(name, Printable(hostPath));
}

void AddItem(Walk& walk, PathItem item) {
  if (!walk.Names.insert(item.Meta.Name).second) {
    Fail(Printable(item.HostPath) + ": two entries would have the same name " +
         Printable(item.Meta.Name));
  }
  walk.Total += item.Size;
  // Checked from the sizes before anything is read: the stub counts the sum in 32 bits.
  if (walk.Total > FileLimit) {
    Fail(Printable(item.HostPath) + ": the files add up to more than 4 GiB, the format's limit "
         "(ZIP64 is not supported)");
  }
  walk.Items.push_back(std::move(item));
}

void AddFolder(Walk& walk, const std::string& hostPath, const std::string& prefix);

// One item of a walk: a folder (recursively), a regular file, or a failure for anything else.
void AddPath(Walk& walk, const std::string& hostPath, const std::string& name) {
  HostStatus st;
  std::string why;
  if (!StatPath(hostPath, &st, &why)) Fail(Describe(Printable(hostPath), "cannot be read", why));
  if (st.Device == walk.SkipDevice && st.Inode == walk.SkipInode) return;
  PathItem item;
  item.HostPath = hostPath;
  item.Meta.VersionMadeBy = MadeByUnix;
  SetDosTime(item.Meta, st.Modified);
  if (st.IsFolder) {
    if (st.IsLink) Fail(Printable(hostPath) + ": a symbolic link to a folder is not packed");
    item.Meta.Name = HostEntryName(name + "/", hostPath);
    item.Meta.ExternalAttributes = (st.Mode & 0xFFFF) << 16 | DosFolderAttribute;
    AddItem(walk, std::move(item));
    AddFolder(walk, hostPath, name + "/");
  } else if (st.IsRegular) {
    item.Meta.Name = HostEntryName(name, hostPath);
    item.Meta.ExternalAttributes = (st.Mode & 0xFFFF) << 16;
    item.Size = st.Size;
    if (item.Size > FileLimit) {
      Fail(Printable(hostPath) + ": larger than 4 GiB, the format's limit (ZIP64 is not supported)");
    }
    AddItem(walk, std::move(item));
  } else {
    Fail(Printable(hostPath) + ": neither a regular file nor a folder");
  }
}

void AddFolder(Walk& walk, const std::string& hostPath, const std::string& prefix) {
  std::vector<std::string> names;
  std::string why;
  if (!ListFolder(hostPath, &names, &why)) Fail(Describe(Printable(hostPath), "cannot be listed", why));
  std::sort(names.begin(), names.end());
  for (const std::string& n : names) AddPath(walk, hostPath + "/" + n, prefix + n);
}

std::string BaseNameOf(std::string path) {
  const char* separators = HostBackslashSeparates ? "/\\" : "/";
  while (path.size() > 1 && std::strchr(separators, path.back()) != nullptr) path.pop_back();
  size_t slash = path.find_last_of(separators);
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Reads the whole input once: CRC-32, the bytes counted, and each piece handed to put.
template <typename Put>
uint32_t ReadAll(InputFile& in, const PathItem& item, Progress& progress, Put put) {
  std::vector<uint8_t> chunk(ChunkSize);
  uint32_t crc = 0;
  uint64_t total = 0;
  while (size_t got = in.Read(chunk.data(), chunk.size())) {
    total += got;
    if (total > item.Size) break;
    crc = Crc32(chunk.data(), got, crc);
    put(chunk.data(), got);
    progress.Advance(got);
  }
  if (total != item.Size) Fail(Printable(item.HostPath) + ": changed while it was being packed");
  return crc;
}

// Raw DEFLATE of the whole input into the output; the compressed size.
uint64_t DeflateInto(OutputFile& out, InputFile& in, const PathItem& item, int level,
                     Progress& progress, uint32_t& crc) {
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) Fail("zlib failed");
  std::vector<uint8_t> packed(ChunkSize);
  uint64_t written = 0;
  auto drain = [&](int flush) {
    int rc;
    do {
      z.next_out = packed.data();
      z.avail_out = uInt(packed.size());
      rc = deflate(&z, flush);
      size_t n = packed.size() - z.avail_out;
      out.Write(packed.data(), n);
      written += n;
    } while (z.avail_out == 0 && rc == Z_OK);
    return rc;
  };
  try {
    crc = ReadAll(in, item, progress, [&](const uint8_t* data, size_t n) {
      z.next_in = const_cast<Bytef*>(data);
      z.avail_in = uInt(n);
      drain(Z_NO_FLUSH);
    });
    if (drain(Z_FINISH) != Z_STREAM_END) Fail("zlib failed to compress");
  } catch (...) {
    deflateEnd(&z);
    throw;
  }
  deflateEnd(&z);
  return written;
}

void WriteFileItem(ArchiveWriter& w, const PathItem& item, int level, const std::string* password) {
  InputFile in(item.HostPath);
  if (!in.IsRegular() || in.Size() != item.Size) {
    Fail(Printable(item.HostPath) + ": changed while it was being packed");
  }
  OutputFile& out = w.Out();
  Entry e = item.Meta;
  e.UncompressedSize = uint32_t(item.Size);
  w.BeginEntry(e);
  // The encryption header goes first; it holds the CRC's high byte, known only at the end.
  uint64_t headerAt = out.Position();
  if (password != nullptr) out.Write(Bytes(12));
  uint64_t dataAt = out.Position();
  bool stored = true;
  if (level > 0 && item.Size > 0) {
    uint64_t packed = DeflateInto(out, in, item, level, w.Report(), e.Crc);
    stored = packed >= item.Size;
    if (stored) {
      // Deflating did not pay: the file is read again and stored. Same bytes, same CRC.
      out.Truncate(dataAt);
      in.Rewind();
    } else {
      e.Method = MethodDeflated;
    }
  }
  if (stored) {
    uint32_t first = e.Crc;
    bool again = level > 0 && item.Size > 0;
    Progress quiet(0, false);
    e.Crc = ReadAll(in, item, again ? quiet : w.Report(),
                    [&](const uint8_t* data, size_t n) { out.Write(data, n); });
    if (again && e.Crc != first) Fail(Printable(item.HostPath) + ": changed while it was being packed");
    e.Method = MethodStored;
  }
  if (password != nullptr) {
    EntryCipher cipher(*password, uint8_t(e.Crc >> 24));
    out.WriteAt(headerAt, cipher.Header(), 12);
    std::vector<uint8_t> chunk(ChunkSize);
    for (uint64_t at = dataAt, end = out.Position(); at < end;) {
      size_t n = size_t(std::min<uint64_t>(chunk.size(), end - at));
      out.ReadAt(at, chunk.data(), n);
      cipher.Encrypt(chunk.data(), n);
      out.WriteAt(at, chunk.data(), n);
      at += n;
    }
    e.Flags |= ZipEncrypted;
  }
  e.CompressedSize = CheckedOffset(out.Position() - headerAt, "an entry's data");
  if (e.Flags != item.Meta.Flags || e.Method != MethodStored) {
    // Flags and method are fields of the header as well.
    uint8_t fields[4] = {uint8_t(e.Flags), uint8_t(e.Flags >> 8), uint8_t(e.Method), uint8_t(e.Method >> 8)};
    out.WriteAt(uint64_t(e.LocalOffset) + 6, fields, sizeof fields);
  }
  w.PatchSizes(e);
  w.EndEntry(e);
}

}  // namespace

std::vector<PathItem> PlanPaths(const std::vector<std::string>& paths, uint64_t skipDevice,
                                uint64_t skipInode) {
  Walk walk{skipDevice, skipInode, {}, {}, 0};
  for (const std::string& path : paths) {
    HostStatus st;
    std::string why;
    if (!StatPath(path, &st, &why)) Fail(Describe(Printable(path), "cannot be read", why));
    if (st.IsFolder) {
      AddFolder(walk, path, "");
    } else {
      AddPath(walk, path, BaseNameOf(path));
    }
  }
  if (walk.Items.empty()) Fail("nothing to pack: the folders given are empty");
  return std::move(walk.Items);
}

void WritePathItems(ArchiveWriter& w, const std::vector<PathItem>& items, int level,
                    const std::string* password) {
  for (const PathItem& item : items) {
    if (item.Meta.IsFolder()) {
      Entry e = item.Meta;
      w.BeginEntry(e);
      w.EndEntry(e);
    } else {
      WriteFileItem(w, item, level, password);
    }
  }
}

}  // namespace sfxpack
