// Takes an existing ZIP archive made by any tool and writes it again in the one form the stub
// and every other tool read alike: exactly the central directory's entries, in its order, each
// behind a local header that agrees with its central record. The central directory is the
// authority: CRC-32 and sizes come from it, so local headers that left them to a data
// descriptor get the real values (flag bit 3 cleared and the descriptor dropped, except for
// encrypted entries whose password check byte depends on it). Before anything is copied the
// whole archive is checked: every local header must agree with its central record and every
// entry's data must lie in a range of its own (data shared by several entries is how a ZIP
// bomb makes gigabytes from kilobytes); names the stub would refuse are refused here, naming
// the entry. All positions are computed in signed 64 bits and checked against the file.
// Refused with a clear message as well: methods other than stored and deflated, ZIP64 (where a
// value needs it: ZIP64 records and fields whose values fit in 32 bits, as streaming tools
// write them, are read as the 32-bit archive they describe and dropped), multi-disk archives,
// strong encryption, an input over the format's 4 GiB.
// While the data is copied each entry is checked against its central record (CRC-32 and sizes,
// deflated data inflated on the way): a damaged input is refused naming the entry, so that no
// self-extractor is made that fails for everyone who runs it.
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "SfxPack.h"
#include "win16/keyboard.h"

namespace sfxpack {

namespace {

constexpr uint16_t StrongEncryption = 0x0040;
constexpr uint16_t MaskedHeaders = 0x2000;

constexpr uint32_t Marked32 = 0xFFFFFFFF;  // a 32-bit field whose value is in a ZIP64 record
constexpr size_t Zip64EndRecordSize = 56;   // without extensible data
constexpr size_t Zip64LocatorSize = 20;

struct EndRecord {
  uint64_t Position;
  uint64_t DirectoryEnd;    // where the central directory ends: the end record, or the ZIP64 one
  uint64_t Zip64EndOffset;  // the locator's offset of the ZIP64 end record; 0 without one
  uint16_t Disk, CentralDisk, EntriesHere, Entries;
  uint32_t CentralSize, CentralOffset;
  Bytes Comment;
};

std::string Zip64Refusal(const std::string& name) {
  return name + ": a ZIP64 archive; the self-extractor reads only 32-bit archives (up to 4 GiB "
         "and 65535 entries)";
}

// A ZIP64 end record and its locator in front of the end record (at locator in tail, which
// starts at tailStart in the file), as Info-ZIP's zip writes them for input from a pipe however
// small the archive: accepted when the end record's own values all fit (end has refused the
// all-ones marks) and the ZIP64 record states exactly the same ones, since tools that read the
// one or the other must find the same directory. The directory then ends at the ZIP64 record,
// which lies right before the locator.
void ReadZip64End(const Bytes& tail, size_t locator, uint64_t tailStart, const std::string& name, EndRecord& end) {
  if (locator < Zip64EndRecordSize) Fail(Zip64Refusal(name));
  Cursor l{&tail[locator] + 4, &tail[locator] + Zip64LocatorSize, "ZIP64 end of central directory locator"};
  const uint32_t endDisk = l.U32();
  const uint64_t offset = l.U64();
  const uint32_t disks = l.U32();
  const size_t at = locator - Zip64EndRecordSize;
  Cursor z{&tail[at], &tail[locator], "ZIP64 end of central directory record"};
  if (z.U32() != Zip64EndSignature) Fail(Zip64Refusal(name));
  const uint64_t recordSize = z.U64();
  z.U16();  // version made by
  z.U16();  // version needed
  const uint32_t disk = z.U32(), centralDisk = z.U32();
  const uint64_t entriesHere = z.U64();
  const uint64_t entries = z.U64();
  const uint64_t centralSize = z.U64();
  const uint64_t centralOffset = z.U64();
  if (endDisk != 0 || disks > 1 || disk != end.Disk || centralDisk != end.CentralDisk) {
    Fail(name + ": a multi-disk (split or spanned) archive is not supported");
  }
  if (recordSize != Zip64EndRecordSize - 12 || entriesHere != end.EntriesHere || entries != end.Entries ||
      centralSize != end.CentralSize || centralOffset != end.CentralOffset) {
    Fail(Zip64Refusal(name) + "; its ZIP64 end record disagrees with the end record");
  }
  end.DirectoryEnd = tailStart + at;
  end.Zip64EndOffset = offset;
}

// The last end record whose comment reaches exactly to the end of the file, or the last one
// at all (tools sometimes leave bytes behind it). Only the file's tail is read.
EndRecord FindEndRecord(const InputFile& in) {
  const std::string& name = Printable(in.Name());
  if (in.Size() < EndRecordSize) Fail(name + ": not a ZIP archive (too short)");
  // The tail holds the longest end record and the ZIP64 end record and locator that may stand
  // before it.
  uint64_t tailSize = std::min<uint64_t>(in.Size(), EndRecordSize + 0xFFFF + Zip64LocatorSize + Zip64EndRecordSize);
  uint64_t tailStart = in.Size() - tailSize;
  Bytes tail(size_t(tailSize), 0);
  in.ReadAt(tailStart, tail.data(), tail.size(), "end of the archive");
  size_t found = SIZE_MAX;
  for (size_t p = tail.size() - EndRecordSize + 1; p-- > 0;) {
    if (GetU32(&tail[p]) != EndSignature) continue;
    if (found == SIZE_MAX) found = p;
    if (p + EndRecordSize + GetU16(&tail[p + 20]) == tail.size()) {
      found = p;
      break;
    }
  }
  if (found == SIZE_MAX) Fail(name + ": not a ZIP archive (no end of central directory record)");
  Cursor c{&tail[found] + 4, tail.data() + tail.size(), "end of central directory record"};
  EndRecord end{};
  end.Position = tailStart + found;
  end.DirectoryEnd = end.Position;
  end.Disk = c.U16();
  end.CentralDisk = c.U16();
  end.EntriesHere = c.U16();
  end.Entries = c.U16();
  end.CentralSize = c.U32();
  end.CentralOffset = c.U32();
  uint16_t commentLength = c.U16();
  end.Comment = c.Take(std::min<size_t>(commentLength, size_t(c.End - c.At)));
  if (end.Entries == 0xFFFF || end.CentralSize == Marked32 || end.CentralOffset == Marked32) {
    Fail(Zip64Refusal(name));
  }
  if (found >= Zip64LocatorSize && GetU32(&tail[found - Zip64LocatorSize]) == Zip64LocatorSignature) {
    ReadZip64End(tail, found - Zip64LocatorSize, tailStart, name, end);
  }
  if (end.Disk != 0 || end.CentralDisk != 0 || end.EntriesHere != end.Entries) {
    Fail(name + ": a multi-disk (split or spanned) archive is not supported");
  }
  return end;
}

// The name as other tools read it, in UTF-8: flag bit 11 says UTF-8; an Info-ZIP Unicode path
// field whose CRC matches the name gives the UTF-8 form; a name made on Unix is UTF-8 when it
// is valid UTF-8 (Info-ZIP's zip stores the host's names as they are); anything else is code
// page 437, the format's own character set.
std::string NameAsUtf8(const Bytes& raw, uint16_t flags, uint16_t madeBy, const Bytes& centralExtra,
                       const Bytes& localExtra) {
  std::string name(raw.begin(), raw.end());
  if (flags & ZipUtf8) return name;
  Bytes field;
  if (FindExtra(centralExtra, UnicodePathExtraId, &field) ||
      FindExtra(localExtra, UnicodePathExtraId, &field)) {
    if (field.size() >= 5 && field[0] == 1 && GetU32(&field[1]) == Crc32(raw.data(), raw.size())) {
      return std::string(field.begin() + 5, field.end());
    }
  }
  if ((madeBy >> 8) == HostUnix && IsValidUtf8(name)) return name;
  return win16::Cp437ToUtf8(name);
}

struct Range {
  uint64_t Start, End;
  size_t Index;
};

// Puts the values of a ZIP64 extended information field (0x0001) in extra into the fields marked
// with all ones, in the field's own order (uncompressed size, compressed size, then a central
// record's local header offset); unmarked fields have no value there. A value that does not fit
// in 32 bits beside the mark is a real ZIP64 entry and refused, as is a mark without its value.
// True when extra holds such a field.
bool TakeZip64Values(const Bytes& extra, std::initializer_list<uint32_t*> fields, const std::string& what) {
  Bytes field;
  const bool present = FindExtra(extra, Zip64ExtraId, &field);
  size_t at = 0;
  for (uint32_t* value : fields) {
    if (*value != Marked32) continue;
    if (field.size() < at + 8) Fail(what + " uses ZIP64: a size or offset is missing from its ZIP64 field");
    const uint64_t wide = GetU64(&field[at]);
    at += 8;
    if (wide >= Marked32) Fail(what + " uses ZIP64; the self-extractor reads only 32-bit archives");
    *value = uint32_t(wide);
  }
  return present;
}

// Reads one central record at *at (advanced past it) and checks its local header in the input.
// The entry gets the central values; its data range goes to *range.
Entry ReadEntry(const InputFile& in, uint64_t& at, uint64_t centralEnd, int64_t shift,
                uint64_t centralStart, Range* range, uint64_t* dataAt) {
  const std::string file = Printable(in.Name());
  if (centralEnd - at < CentralHeaderSize) Fail(file + ": damaged central directory (cut short)");
  uint8_t fixed[CentralHeaderSize];
  in.ReadAt(at, fixed, sizeof fixed, "central directory");
  Cursor c{fixed, fixed + sizeof fixed, "central directory"};
  if (c.U32() != CentralSignature) Fail(file + ": damaged central directory (a record's signature)");
  Entry e;
  e.VersionMadeBy = c.U16();
  e.VersionNeeded = c.U16();
  e.Flags = c.U16();
  e.Method = c.U16();
  e.Time = c.U16();
  e.Date = c.U16();
  e.Crc = c.U32();
  e.CompressedSize = c.U32();
  e.UncompressedSize = c.U32();
  uint16_t nameLength = c.U16(), extraLength = c.U16(), commentLength = c.U16();
  uint16_t disk = c.U16();
  e.InternalAttributes = c.U16();
  e.ExternalAttributes = c.U32();
  uint32_t localOffset = c.U32();
  uint64_t variable = uint64_t(nameLength) + extraLength + commentLength;
  if (centralEnd - at - CentralHeaderSize < variable) {
    Fail(file + ": damaged central directory (a record runs past its end)");
  }
  Bytes rest(size_t(variable), 0);
  in.ReadAt(at + CentralHeaderSize, rest.data(), rest.size(), "central directory");
  at += CentralHeaderSize + variable;
  Cursor v{rest.data(), rest.data() + rest.size(), "central directory"};
  Bytes rawName = v.Take(nameLength);
  e.CentralExtra = v.Take(extraLength);
  e.Comment = v.Take(commentLength);
  const bool centralZip64 = TakeZip64Values(e.CentralExtra, {&e.UncompressedSize, &e.CompressedSize, &localOffset},
                                            file + ": entry " + Printable(std::string(rawName.begin(), rawName.end())));

  // The local header, found through the central record's offset (shifted when the archive
  // stands behind other bytes), must lie before the central directory.
  int64_t local = int64_t(localOffset) + shift;
  if (local < 0 || uint64_t(local) + LocalHeaderSize > centralStart) {
    Fail(file + ": entry " + Printable(std::string(rawName.begin(), rawName.end())) +
         ": its local header lies outside the archive");
  }
  uint8_t header[LocalHeaderSize];
  in.ReadAt(uint64_t(local), header, sizeof header, "local header");
  Cursor l{header, header + sizeof header, "local header"};
  bool localOk = l.U32() == LocalSignature;
  l.U16();  // version needed
  uint16_t localFlags = l.U16(), localMethod = l.U16();
  l.U32();  // time and date
  uint32_t localCrc = l.U32(), localPacked = l.U32(), localSize = l.U32();
  uint16_t localNameLength = l.U16(), localExtraLength = l.U16();
  uint64_t localEnd = uint64_t(local) + LocalHeaderSize + localNameLength + localExtraLength;
  if (localEnd > centralStart) localOk = false;
  Bytes localName, localExtra;
  if (localOk) {
    Bytes both(localNameLength + size_t(localExtraLength), 0);
    in.ReadAt(uint64_t(local) + LocalHeaderSize, both.data(), both.size(), "local header");
    localName.assign(both.begin(), both.begin() + localNameLength);
    localExtra.assign(both.begin() + localNameLength, both.end());
  }

  std::string utf8 = NameAsUtf8(rawName, e.Flags, e.VersionMadeBy, e.CentralExtra, localExtra);
  std::string what = file + ": entry " + Printable(utf8);
  if (!localOk) Fail(what + ": no local header where the central directory points");
  e.Name = ToEntryName(utf8, what);
  e.Flags &= uint16_t(~ZipUtf8);

  // ZIP64 fields whose values fit in 32 bits are read and then dropped; the descriptor of a
  // local header with one has 64-bit sizes. The sizes of a local header with a descriptor are
  // not used.
  const bool localZip64 = (localFlags & ZipDescriptor) ? FindExtra(localExtra, Zip64ExtraId, nullptr)
                                                       : TakeZip64Values(localExtra, {&localSize, &localPacked}, what);
  if (disk != 0) Fail(file + ": a multi-disk (split or spanned) archive is not supported");
  if (e.Method != MethodStored && e.Method != MethodDeflated) {
    Fail(what + " uses compression method " + std::to_string(e.Method) +
         "; the stub unpacks only stored (0) and deflated (8) entries");
  }
  if (e.Flags & (StrongEncryption | MaskedHeaders)) {
    Fail(what + " uses strong encryption; only the traditional ZIP encryption is supported");
  }
  // Local and central records of one entry must tell the same story: tools that read either
  // one would otherwise unpack different files.
  bool agree = localName == rawName && localMethod == e.Method &&
               (localFlags & ZipEncrypted) == (e.Flags & ZipEncrypted);
  if (!(localFlags & ZipDescriptor)) {
    agree = agree && localCrc == e.Crc && localPacked == e.CompressedSize &&
            localSize == e.UncompressedSize;
  }
  if (!agree) Fail(what + ": its local header disagrees with the central directory");

  *dataAt = localEnd;
  uint64_t dataEnd = localEnd + e.CompressedSize;
  if (dataEnd > centralStart) Fail(what + ": its data runs past the end of the archive");
  if (localFlags & ZipDescriptor) {
    // A descriptor of 12 bytes, or 16 with its optional signature, follows the data when the
    // local header says so (some tools set bit 3 in the central record alone); 8 more with
    // 64-bit sizes, behind a local ZIP64 field.
    uint8_t signature[4] = {};
    if (centralStart - dataEnd >= 4) in.ReadAt(dataEnd, signature, 4, "data descriptor");
    dataEnd += (GetU32(signature) == DescriptorSignature ? 16 : 12) + (localZip64 ? 8 : 0);
    if (dataEnd > centralStart) Fail(what + ": its data descriptor is missing");
  }
  *range = Range{uint64_t(local), dataEnd, 0};

  if (e.IsFolder()) {
    if (e.CompressedSize != 0 || e.UncompressedSize != 0) Fail(what + ": a folder entry with data");
    e.Flags &= uint16_t(~(ZipDescriptor | ZipEncrypted));
  }
  // Encrypted entries keep flag bit 3: their check byte is the time's high byte then.
  if (!(e.Flags & ZipEncrypted)) e.Flags &= uint16_t(~ZipDescriptor);
  e.LocalExtra = WithoutExtra(WithoutExtra(localExtra, UnicodePathExtraId), Zip64ExtraId);
  e.CentralExtra = WithoutExtra(WithoutExtra(e.CentralExtra, UnicodePathExtraId), Zip64ExtraId);
  // Version 4.5 is what ZIP64 needs; without it, 2.0 covers deflate and the traditional cipher.
  if ((localZip64 || centralZip64) && e.VersionNeeded > 20) e.VersionNeeded = 20;
  return e;
}

}  // namespace

ZipPlan PlanZip(const InputFile& in) {
  const std::string file = Printable(in.Name());
  if (!in.IsRegular()) Fail(file + ": not a regular file");
  // Refused from its size alone: every position of the output must fit in 32 bits.
  if (in.Size() > FileLimit) {
    Fail(file + ": " + std::to_string(in.Size()) + " bytes, larger than 4 GiB, the format's "
         "32-bit limit (ZIP64 is not supported)");
  }
  EndRecord end = FindEndRecord(in);
  if (uint64_t(end.CentralSize) > end.DirectoryEnd) Fail(file + ": damaged central directory (its size)");
  // Offsets may count from an earlier start (an archive behind other bytes): shift them.
  uint64_t centralStart = end.DirectoryEnd - end.CentralSize;
  int64_t shift = int64_t(centralStart) - int64_t(end.CentralOffset);
  // Tools that find the ZIP64 end record through its locator must find the one read here.
  if (end.DirectoryEnd != end.Position && int64_t(end.Zip64EndOffset) + shift != int64_t(end.DirectoryEnd)) {
    Fail(Zip64Refusal(file) + "; its ZIP64 end record is not where its locator points");
  }

  ZipPlan plan;
  plan.Comment = end.Comment;
  std::vector<Range> ranges;
  uint64_t at = centralStart;
  for (unsigned i = 0; i < end.Entries; ++i) {
    Range range{};
    uint64_t dataAt = 0;
    plan.Entries.push_back(ReadEntry(in, at, end.DirectoryEnd, shift, centralStart, &range, &dataAt));
    range.Index = i;
    ranges.push_back(range);
    plan.DataAt.push_back(dataAt);
    plan.TotalSize += plan.Entries.back().UncompressedSize;
    plan.PackedSize += plan.Entries.back().CompressedSize;
  }
  // Tools that count records and tools that read up to the directory's size must see the same.
  if (at != end.DirectoryEnd) {
    Fail(file + ": damaged central directory (its size does not match its " +
         std::to_string(end.Entries) + " records)");
  }
  if (plan.Entries.empty()) Fail(file + ": the archive has no entries");
  if (plan.TotalSize > FileLimit) {
    Fail(file + ": the entries add up to more than 4 GiB, more than the stub counts");
  }
  std::sort(ranges.begin(), ranges.end(),
            [](const Range& a, const Range& b) { return a.Start < b.Start; });
  for (size_t k = 1; k < ranges.size(); ++k) {
    if (ranges[k].Start < ranges[k - 1].End) {
      Fail(file + ": entries " + Printable(plan.Entries[ranges[k - 1].Index].Name) +
           " and " + Printable(plan.Entries[ranges[k].Index].Name) +
           " overlap (data shared by entries, as in a ZIP bomb)");
    }
  }
  return plan;
}

namespace {

// Checks an entry's data while it is copied (it is read anyway): the CRC-32 and the sizes of
// the central record, through zlib's raw inflate for deflated data. Encrypted data cannot be
// checked without its password and passes as it is.
class EntryCheck {
 public:
  EntryCheck(const std::string& file, const Entry& e)
      : file_(file), entry_(e), active_(!(e.Flags & ZipEncrypted) && !e.IsFolder()),
        deflated_(e.Method == MethodDeflated) {
    if (active_ && deflated_ && inflateInit2(&z_, -15) != Z_OK) Fail("zlib failed");
  }
  ~EntryCheck() {
    if (active_ && deflated_) inflateEnd(&z_);
  }
  EntryCheck(const EntryCheck&) = delete;
  EntryCheck& operator=(const EntryCheck&) = delete;

  // The next n bytes of the entry's packed data.
  void Take(const uint8_t* data, size_t n) {
    if (!active_) return;
    if (!deflated_) {
      Count(data, n);
      return;
    }
    if (ended_) return;  // bytes after the end of the stream are the stub's to ignore as well
    z_.next_in = const_cast<uint8_t*>(data);
    z_.avail_in = unsigned(n);
    while (z_.avail_in > 0 && !ended_) {
      z_.next_out = out_;
      z_.avail_out = sizeof out_;
      const int rc = inflate(&z_, Z_NO_FLUSH);
      Count(out_, sizeof out_ - z_.avail_out);
      if (rc == Z_STREAM_END) {
        ended_ = true;
      } else if (rc != Z_OK && !(rc == Z_BUF_ERROR && z_.avail_in == 0)) {
        Damaged("its compressed data is invalid");
      }
    }
  }

  // The end of the packed data: the stream ended, and the sizes and CRC-32 are the record's.
  void Finish() {
    if (!active_) return;
    if (deflated_) {
      // Whatever zlib still holds back once the input is all in.
      while (!ended_) {
        z_.next_out = out_;
        z_.avail_out = sizeof out_;
        z_.avail_in = 0;
        const int rc = inflate(&z_, Z_FINISH);
        Count(out_, sizeof out_ - z_.avail_out);
        if (rc == Z_STREAM_END) ended_ = true;
        else if (z_.avail_out != 0) Damaged("its compressed data ends before its stream does");
      }
    }
    if (size_ != entry_.UncompressedSize) {
      Damaged("it holds " + std::to_string(size_) + " bytes where its record says " +
              std::to_string(entry_.UncompressedSize));
    }
    if (crc_ != entry_.Crc) {
      char text[80];
      std::snprintf(text, sizeof text, "its CRC-32 is %08x where its record says %08x", unsigned(crc_),
                    unsigned(entry_.Crc));
      Damaged(text);
    }
  }

 private:
  void Count(const uint8_t* data, size_t n) {
    crc_ = Crc32(data, n, crc_);
    size_ += n;
    // Far past the stated size (a bomb's output) is damage at once, not after gigabytes.
    if (size_ > uint64_t(entry_.UncompressedSize) + sizeof out_) {
      Damaged("it holds more than the " + std::to_string(entry_.UncompressedSize) + " bytes its record says");
    }
  }
  [[noreturn]] void Damaged(const std::string& why) {
    Fail(file_ + ": entry " + Printable(entry_.Name) + " is damaged: " + why);
  }

  const std::string& file_;
  const Entry& entry_;
  bool active_, deflated_, ended_ = false;
  z_stream z_{};
  uint8_t out_[32768];
  uint32_t crc_ = 0;
  uint64_t size_ = 0;
};

}  // namespace

void WriteZipEntries(ArchiveWriter& w, InputFile& in, const ZipPlan& plan,
                     const std::string* password) {
  if (password != nullptr) {
    for (const Entry& e : plan.Entries) {
      if (e.Flags & ZipEncrypted) {
        Fail("entry " + Printable(e.Name) + " is encrypted already");
      }
    }
  }
  std::vector<uint8_t> chunk(ChunkSize);
  for (size_t i = 0; i < plan.Entries.size(); ++i) {
    Entry e = plan.Entries[i];
    uint32_t packed = e.CompressedSize;
    std::unique_ptr<EntryCipher> cipher;
    if (password != nullptr && !e.IsFolder()) {
      // Unencrypted entries never keep bit 3, so the check byte is the CRC's high byte.
      cipher = std::make_unique<EntryCipher>(*password, uint8_t(e.Crc >> 24));
      e.CompressedSize = CheckedOffset(uint64_t(packed) + 12, "an entry's data");
      e.Flags |= ZipEncrypted;
    }
    w.BeginEntry(e);
    if (cipher) w.Out().Write(cipher->Header(), 12);
    EntryCheck check(in.Name(), plan.Entries[i]);
    for (uint64_t done = 0; done < packed;) {
      size_t n = size_t(std::min<uint64_t>(chunk.size(), packed - done));
      in.ReadAt(plan.DataAt[i] + done, chunk.data(), n, "entry data");
      check.Take(chunk.data(), n);
      if (cipher) cipher->Encrypt(chunk.data(), n);
      w.Out().Write(chunk.data(), n);
      w.Report().Advance(n);
      done += n;
    }
    check.Finish();
    w.EndEntry(e);
  }
}

}  // namespace sfxpack
