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
  if (total != item.Size) FailChanged(item);
  return crc;
}

// A part's bytes straight into the output, counted by the progress as they are written.
class OutputSink final : public PartSink {
 public:
  OutputSink(OutputFile& out, Progress& progress) : out_(out), progress_(progress) {}
  void Put(const uint8_t* data, size_t n, uint64_t input) override {
    out_.Write(data, n);
    progress_.Advance(input);
  }

 private:
  OutputFile& out_;
  Progress& progress_;
};

// The compressed data of the item: its parts as the pipeline hands them on, the CRC-32 of the
// whole joined from theirs. Each part but the first was primed with the end of the one before;
// the two reads must have seen the same bytes, or the stream would not decode to the file.
// asRead: the file's one part was put as it was read (deflating did not pay).
uint64_t WriteParts(ArchiveWriter& w, PartPipeline& parts, const PathItem& item, uint32_t& crc,
                    bool& asRead) {
  OutputSink sink(w.Out(), w.Report());
  uint64_t packed = 0, done = 0;
  uint32_t tail = 0;
  while (done < item.Size) {
    PartResult r = parts.Take(sink);
    if (done > 0 && r.HistoryCrc != tail) FailChanged(item);
    crc = done == 0 ? r.Crc : uint32_t(crc32_combine(crc, r.Crc, z_off_t(r.Size)));
    tail = r.TailCrc;
    packed += r.Packed;
    asRead = r.Stored;
    done += r.Size;
  }
  return packed;
}

void WriteFileItem(ArchiveWriter& w, const PathItem& item, int level, PartPipeline& parts,
                   const std::string* password) {
  OutputFile& out = w.Out();
  Entry e = item.Meta;
  e.UncompressedSize = uint32_t(item.Size);
  w.BeginEntry(e);
  // The encryption header goes first; it holds the CRC's high byte, known only at the end.
  uint64_t headerAt = out.Position();
  if (password != nullptr) out.Write(Bytes(12));
  uint64_t dataAt = out.Position();
  const bool compressed = level > 0 && item.Size > 0;
  bool copy = !compressed;  // the entry's data is the file read (again) and stored as it is
  if (compressed) {
    bool asRead = false;
    uint64_t packed = WriteParts(w, parts, item, e.Crc, asRead);
    if (asRead) {
      // A small file that deflating did not pay for, put as it was read: stored.
    } else if (packed >= item.Size) {
      // Deflating did not pay: the file is read again and stored. Same bytes, same CRC.
      out.Truncate(dataAt);
      copy = true;
    } else {
      e.Method = MethodDeflated;
    }
  }
  if (copy) {
    InputFile in(item.HostPath);
    CheckUnchanged(in, item);
    uint32_t first = e.Crc;
    Progress quiet(0, false);
    e.Crc = ReadAll(in, item, compressed ? quiet : w.Report(),
                    [&](const uint8_t* data, size_t n) { out.Write(data, n); });
    if (compressed && e.Crc != first) FailChanged(item);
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

void FailChanged(const PathItem& item) { Fail(Printable(item.HostPath) + ": changed while it was being packed"); }

void CheckUnchanged(const InputFile& in, const PathItem& item) {
  if (!in.IsRegular() || in.Size() != item.Size) FailChanged(item);
}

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

void WritePathItems(ArchiveWriter& w, const std::vector<PathItem>& items, int level, int jobs,
                    const std::string* password) {
  const std::vector<Part> plan = PlanParts(items, level);
  PartPipeline parts(items, plan, level, jobs);
  for (const PathItem& item : items) {
    if (item.Meta.IsFolder()) {
      Entry e = item.Meta;
      w.BeginEntry(e);
      w.EndEntry(e);
    } else {
      WriteFileItem(w, item, level, parts, password);
    }
  }
}

}  // namespace sfxpack
