// Takes an existing ZIP archive made by any tool. The central directory is the authority: each
// entry's CRC-32 and sizes come from it, so local headers that left them to a data descriptor
// are written with the real values (and flag bit 3 cleared, the descriptor dropped, except for
// encrypted entries whose password check byte depends on it). Refused with a clear message:
// methods other than stored and deflated, ZIP64, multi-disk archives, strong encryption.
#include <algorithm>

#include "SfxPack.h"
#include "win16/keyboard.h"

namespace sfxpack {

namespace {

constexpr uint32_t LocalSignature = 0x04034B50;
constexpr uint32_t CentralSignature = 0x02014B50;
constexpr uint32_t EndSignature = 0x06054B50;
constexpr uint32_t Zip64LocatorSignature = 0x07064B50;
constexpr size_t EndRecordSize = 22;
constexpr uint16_t Zip64ExtraId = 0x0001;
constexpr uint16_t StrongEncryption = 0x0040;
constexpr uint16_t MaskedHeaders = 0x2000;

struct EndRecord {
  size_t Position;
  uint16_t Disk, CentralDisk, EntriesHere, Entries;
  uint32_t CentralSize, CentralOffset;
  Bytes Comment;
};

// The last end record whose comment reaches exactly to the end of the file, or the last one
// at all (tools sometimes leave bytes behind it).
EndRecord FindEndRecord(const Bytes& file, const std::string& path) {
  if (file.size() < EndRecordSize) Fail(path + ": not a ZIP archive (too short)");
  size_t lowest = file.size() > EndRecordSize + 0xFFFF ? file.size() - EndRecordSize - 0xFFFF : 0;
  size_t found = SIZE_MAX;
  for (size_t p = file.size() - EndRecordSize + 1; p-- > lowest;) {
    if (GetU32(&file[p]) != EndSignature) continue;
    if (found == SIZE_MAX) found = p;
    if (p + EndRecordSize + GetU16(&file[p + 20]) == file.size()) {
      found = p;
      break;
    }
  }
  if (found == SIZE_MAX) Fail(path + ": not a ZIP archive (no end of central directory record)");
  Cursor c{&file[found] + 4, file.data() + file.size(), "end of central directory record"};
  EndRecord end{};
  end.Position = found;
  end.Disk = c.U16();
  end.CentralDisk = c.U16();
  end.EntriesHere = c.U16();
  end.Entries = c.U16();
  end.CentralSize = c.U32();
  end.CentralOffset = c.U32();
  uint16_t commentLength = c.U16();
  end.Comment = c.Take(std::min<size_t>(commentLength, size_t(c.End - c.At)));
  return end;
}

void RefuseZip64AndSpans(const Bytes& file, const EndRecord& end, const std::string& path) {
  if (end.Position >= 20 && GetU32(&file[end.Position - 20]) == Zip64LocatorSignature) {
    Fail(path + ": a ZIP64 archive; the stub reads only 32-bit archives");
  }
  if (end.Entries == 0xFFFF || end.CentralSize == 0xFFFFFFFF || end.CentralOffset == 0xFFFFFFFF) {
    Fail(path + ": a ZIP64 archive; the stub reads only 32-bit archives");
  }
  if (end.Disk != 0 || end.CentralDisk != 0 || end.EntriesHere != end.Entries) {
    Fail(path + ": a multi-disk (split or spanned) archive is not supported");
  }
}

bool HasExtra(const Bytes& extra, uint16_t id) {
  for (size_t p = 0; p + 4 <= extra.size();) {
    uint16_t tag = GetU16(&extra[p]);
    uint16_t size = GetU16(&extra[p + 2]);
    if (tag == id) return true;
    p += 4 + size;
  }
  return false;
}

// A name the stub can use: code page 437. UTF-8 names (flag bit 11) are converted.
std::string StubName(const Bytes& raw, uint16_t& flags, const std::string& path) {
  std::string name(raw.begin(), raw.end());
  if (!(flags & ZipUtf8)) return name;
  flags &= uint16_t(~ZipUtf8);
  return ToEntryName(name, path + ": entry " + name);
}

// The data of one entry, found through its local header at offset (plus the archive's shift
// when it was itself behind other bytes).
void ReadLocalData(const Bytes& file, uint64_t offset, Entry& e, uint32_t compressedSize,
                   const std::string& path) {
  if (offset + 30 > file.size()) Fail(path + ": entry " + e.Name + ": local header missing");
  Cursor c{&file[offset], file.data() + file.size(), "local header"};
  if (c.U32() != LocalSignature) Fail(path + ": entry " + e.Name + ": no local header there");
  c.At += 22;
  uint16_t nameLength = c.U16();
  uint16_t extraLength = c.U16();
  c.Take(nameLength);
  e.LocalExtra = c.Take(extraLength);
  if (HasExtra(e.LocalExtra, Zip64ExtraId)) Fail(path + ": entry " + e.Name + " uses ZIP64");
  e.Data = c.Take(compressedSize);
}

}  // namespace

Archive ArchiveFromZip(const std::string& path) {
  Bytes file = ReadWholeFile(path);
  EndRecord end = FindEndRecord(file, path);
  RefuseZip64AndSpans(file, end, path);
  if (uint64_t(end.CentralSize) > end.Position) Fail(path + ": damaged central directory");
  // Offsets may count from an earlier start (an archive behind other bytes): shift them.
  uint64_t centralStart = end.Position - end.CentralSize;
  int64_t shift = int64_t(centralStart) - int64_t(end.CentralOffset);

  Archive archive;
  archive.Comment = end.Comment;
  Cursor c{&file[centralStart], &file[end.Position], "central directory"};
  for (unsigned i = 0; i < end.Entries; ++i) {
    if (c.U32() != CentralSignature) Fail(path + ": damaged central directory");
    Entry e;
    e.VersionMadeBy = c.U16();
    e.VersionNeeded = c.U16();
    e.Flags = c.U16();
    e.Method = c.U16();
    e.Time = c.U16();
    e.Date = c.U16();
    e.Crc = c.U32();
    uint32_t compressedSize = c.U32();
    e.UncompressedSize = c.U32();
    uint16_t nameLength = c.U16(), extraLength = c.U16(), commentLength = c.U16();
    uint16_t disk = c.U16();
    e.InternalAttributes = c.U16();
    e.ExternalAttributes = c.U32();
    uint32_t localOffset = c.U32();
    Bytes rawName = c.Take(nameLength);
    e.CentralExtra = c.Take(extraLength);
    e.Comment = c.Take(commentLength);
    e.Name = StubName(rawName, e.Flags, path);
    std::string what = path + ": entry " + e.Name;

    if (compressedSize == 0xFFFFFFFF || e.UncompressedSize == 0xFFFFFFFF ||
        localOffset == 0xFFFFFFFF || HasExtra(e.CentralExtra, Zip64ExtraId)) {
      Fail(what + " uses ZIP64; the stub reads only 32-bit archives");
    }
    if (disk != 0) Fail(path + ": a multi-disk (split or spanned) archive is not supported");
    if (e.Method != MethodStored && e.Method != MethodDeflated) {
      Fail(what + " uses compression method " + std::to_string(e.Method) +
           "; the stub unpacks only stored (0) and deflated (8) entries");
    }
    if (e.Flags & (StrongEncryption | MaskedHeaders)) {
      Fail(what + " uses strong encryption; only the traditional ZIP encryption is supported");
    }
    if (e.Name.empty() || e.Name.size() > NameLongest) Fail(what + ": unusable name length");
    ReadLocalData(file, uint64_t(int64_t(localOffset) + shift), e, compressedSize, path);
    // Encrypted entries keep flag bit 3: their check byte is the time's high byte then.
    if (!(e.Flags & ZipEncrypted)) e.Flags &= uint16_t(~ZipDescriptor);
    if (e.IsFolder()) {
      if (!e.Data.empty()) Fail(what + ": a folder entry with data");
      e.Flags &= uint16_t(~(ZipDescriptor | ZipEncrypted));
    }
    archive.Entries.push_back(std::move(e));
  }
  return archive;
}

}  // namespace sfxpack
