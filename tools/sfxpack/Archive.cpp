// Writes a ZIP archive for the stub: local headers that carry the real CRC-32 and sizes, the
// data, a data descriptor only where an encrypted entry keeps flag bit 3 (its password check
// byte is then the time's high byte), the central directory and the end record, with every
// offset counted from the start of the whole self-extracting file. Also the entry-name rules.
#include <zlib.h>

#include <cctype>
#include <cstring>

#include "SfxPack.h"
#include "win16/keyboard.h"

namespace sfxpack {

void Fail(const std::string& message) { throw Failure(message); }

const uint8_t HeaderMarker[8] = {'K', 'V', 'B', 0x01, 's', 'f', 'x', 0x02};

uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc) {
  while (size > 0) {
    uInt piece = size > 0x40000000 ? 0x40000000 : uInt(size);
    crc = uint32_t(crc32(crc, data, piece));
    data += piece;
    size -= piece;
  }
  return crc;
}

namespace {

constexpr uint32_t LocalSignature = 0x04034B50;
constexpr uint32_t CentralSignature = 0x02014B50;
constexpr uint32_t EndSignature = 0x06054B50;
constexpr uint32_t DescriptorSignature = 0x08074B50;

uint32_t CheckedOffset(uint64_t offset, const char* what) {
  if (offset > 0xFFFFFFFFu) Fail(std::string("the archive is too large: ") + what +
                                 " lies beyond 4 GiB (ZIP64 is not supported)");
  return uint32_t(offset);
}

void PutBytes(Bytes& out, const Bytes& b) { out.insert(out.end(), b.begin(), b.end()); }
void PutText(Bytes& out, const std::string& s) { out.insert(out.end(), s.begin(), s.end()); }

void PutLocalHeader(Bytes& out, const Entry& e) {
  PutU32(out, LocalSignature);
  PutU16(out, e.VersionNeeded);
  PutU16(out, e.Flags);
  PutU16(out, e.Method);
  PutU16(out, e.Time);
  PutU16(out, e.Date);
  PutU32(out, e.Crc);
  PutU32(out, uint32_t(e.Data.size()));
  PutU32(out, e.UncompressedSize);
  PutU16(out, uint16_t(e.Name.size()));
  PutU16(out, uint16_t(e.LocalExtra.size()));
  PutText(out, e.Name);
  PutBytes(out, e.LocalExtra);
}

void PutCentralHeader(Bytes& out, const Entry& e, uint32_t localOffset) {
  PutU32(out, CentralSignature);
  PutU16(out, e.VersionMadeBy);
  PutU16(out, e.VersionNeeded);
  PutU16(out, e.Flags);
  PutU16(out, e.Method);
  PutU16(out, e.Time);
  PutU16(out, e.Date);
  PutU32(out, e.Crc);
  PutU32(out, uint32_t(e.Data.size()));
  PutU32(out, e.UncompressedSize);
  PutU16(out, uint16_t(e.Name.size()));
  PutU16(out, uint16_t(e.CentralExtra.size()));
  PutU16(out, uint16_t(e.Comment.size()));
  PutU16(out, 0);  // disk number start
  PutU16(out, e.InternalAttributes);
  PutU32(out, e.ExternalAttributes);
  PutU32(out, localOffset);
  PutText(out, e.Name);
  PutBytes(out, e.CentralExtra);
  PutBytes(out, e.Comment);
}

}  // namespace

WrittenArchive WriteArchive(const Archive& archive, uint64_t base) {
  if (archive.Entries.empty()) Fail("nothing to pack: the archive has no entries");
  if (archive.Entries.size() > 0xFFFF) Fail("too many entries (at most 65535 without ZIP64)");
  WrittenArchive w;
  std::vector<uint32_t> offsets;
  uint64_t total = 0;
  for (const Entry& e : archive.Entries) {
    if (e.Data.size() > 0xFFFFFFFFu) Fail("entry " + e.Name + " is too large (over 4 GiB)");
    offsets.push_back(CheckedOffset(base + w.Data.size(), "a local header"));
    PutLocalHeader(w.Data, e);
    PutBytes(w.Data, e.Data);
    if (e.Flags & ZipDescriptor) {
      PutU32(w.Data, DescriptorSignature);
      PutU32(w.Data, e.Crc);
      PutU32(w.Data, uint32_t(e.Data.size()));
      PutU32(w.Data, e.UncompressedSize);
    }
    total += e.UncompressedSize;
  }
  if (total > 0xFFFFFFFFu) Fail("the files add up to more than 4 GiB, more than the stub counts");
  w.TotalSize = uint32_t(total);

  uint32_t centralOffset = CheckedOffset(base + w.Data.size(), "the central directory");
  for (size_t i = 0; i < archive.Entries.size(); ++i) {
    PutCentralHeader(w.Data, archive.Entries[i], offsets[i]);
  }
  uint32_t centralSize = uint32_t(base + w.Data.size() - centralOffset);
  w.EndRecordOffset = uint32_t(w.Data.size());
  CheckedOffset(base + w.Data.size(), "the end record");
  PutU32(w.Data, EndSignature);
  PutU16(w.Data, 0);  // this disk
  PutU16(w.Data, 0);  // the disk with the central directory
  PutU16(w.Data, uint16_t(archive.Entries.size()));
  PutU16(w.Data, uint16_t(archive.Entries.size()));
  PutU32(w.Data, centralSize);
  PutU32(w.Data, centralOffset);
  PutU16(w.Data, uint16_t(archive.Comment.size()));
  PutBytes(w.Data, archive.Comment);
  return w;
}

// DOS names: 1 to 8 characters, optionally a dot and 1 to 3 more, from the characters DOS
// allows in a name (letters of either case count: DOS keeps them, in upper case).
bool IsShortName(const std::string& name) {
  static const char Allowed[] = "!#$%&'()-@^_`{}~";
  size_t start = 0;
  while (start < name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    std::string part = name.substr(start, end - start);
    start = end + 1;
    if (part.empty()) continue;
    size_t dot = part.find('.');
    std::string base = part.substr(0, dot);
    std::string ext = dot == std::string::npos ? "" : part.substr(dot + 1);
    if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
    if (dot != std::string::npos && ext.empty()) return false;
    for (unsigned char c : base + ext) {
      bool ok = std::isalnum(c) || c >= 0x80 || (c != 0 && std::strchr(Allowed, c) != nullptr);
      if (!ok) return false;
    }
  }
  return true;
}

std::string ToEntryName(const std::string& utf8, const std::string& what) {
  for (unsigned char c : utf8) {
    if (c < 0x20 || c == 0x7F) Fail(what + ": a name holds a control character");
    if (c == '\\') Fail(what + ": a name holds '\\', which the stub would take as a separator");
  }
  bool exact = true;
  std::string oem = win16::Utf8ToOem(utf8, &exact);
  if (!exact) Fail(what + ": the name cannot be written in code page 437");
  if (oem.size() > NameLongest) Fail(what + ": the name is longer than 260 characters");
  return oem;
}

}  // namespace sfxpack
