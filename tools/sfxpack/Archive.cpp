// Writes a ZIP archive for the stub, entry by entry into the output file: local headers that
// carry the real CRC-32 and sizes (patched in once an entry's data is written), the data, a
// data descriptor only where an encrypted entry keeps flag bit 3 (its password check byte is
// then the time's high byte), the central directory and the end record, with every offset
// counted from the start of the whole self-extracting file and checked against the format's
// 32-bit limit. Only the entries' records are kept in memory, never their data.
#include <zlib.h>

#include "SfxPack.h"

namespace sfxpack {

void Fail(const std::string& message) { throw Failure(message); }

const uint8_t HeaderMarker[8] = {sfx::HeaderMarkerByte(0), sfx::HeaderMarkerByte(1), sfx::HeaderMarkerByte(2),
                                 sfx::HeaderMarkerByte(3), sfx::HeaderMarkerByte(4), sfx::HeaderMarkerByte(5),
                                 sfx::HeaderMarkerByte(6), sfx::HeaderMarkerByte(7)};

uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc) {
  while (size > 0) {
    uInt piece = size > 0x40000000 ? 0x40000000 : uInt(size);
    crc = uint32_t(crc32(crc, data, piece));
    data += piece;
    size -= piece;
  }
  return crc;
}

uint32_t CheckedOffset(uint64_t position, const char* what) {
  if (position > FileLimit) {
    Fail(std::string("the self-extracting file would be larger than 4 GiB: ") + what +
         " would lie beyond the format's 32-bit limit (ZIP64 is not supported)");
  }
  return uint32_t(position);
}

namespace {

void PutBytes(Bytes& out, const Bytes& b) { out.insert(out.end(), b.begin(), b.end()); }
void PutText(Bytes& out, const std::string& s) { out.insert(out.end(), s.begin(), s.end()); }

Bytes LocalHeader(const Entry& e) {
  Bytes out;
  PutU32(out, LocalSignature);
  PutU16(out, e.VersionNeeded);
  PutU16(out, e.Flags);
  PutU16(out, e.Method);
  PutU16(out, e.Time);
  PutU16(out, e.Date);
  PutU32(out, e.Crc);
  PutU32(out, e.CompressedSize);
  PutU32(out, e.UncompressedSize);
  PutU16(out, uint16_t(e.Name.size()));
  PutU16(out, uint16_t(e.LocalExtra.size()));
  PutText(out, e.Name);
  PutBytes(out, e.LocalExtra);
  return out;
}

Bytes CentralHeader(const Entry& e) {
  Bytes out;
  PutU32(out, CentralSignature);
  PutU16(out, e.VersionMadeBy);
  PutU16(out, e.VersionNeeded);
  PutU16(out, e.Flags);
  PutU16(out, e.Method);
  PutU16(out, e.Time);
  PutU16(out, e.Date);
  PutU32(out, e.Crc);
  PutU32(out, e.CompressedSize);
  PutU32(out, e.UncompressedSize);
  PutU16(out, uint16_t(e.Name.size()));
  PutU16(out, uint16_t(e.CentralExtra.size()));
  PutU16(out, uint16_t(e.Comment.size()));
  PutU16(out, 0);  // disk number start
  PutU16(out, e.InternalAttributes);
  PutU32(out, e.ExternalAttributes);
  PutU32(out, e.LocalOffset);
  PutText(out, e.Name);
  PutBytes(out, e.CentralExtra);
  PutBytes(out, e.Comment);
  return out;
}

}  // namespace

void ArchiveWriter::BeginEntry(Entry& e) {
  if (entries_.size() >= 0xFFFF) Fail("too many entries (at most 65535 without ZIP64)");
  MarkNameForPeers(e);
  e.LocalOffset = CheckedOffset(out_.Position(), "a local header");
  out_.Write(LocalHeader(e));
}

// CRC-32 and the two sizes stand at bytes 14 to 25 of the local header.
void ArchiveWriter::PatchSizes(const Entry& e) {
  uint8_t fields[12];
  SetU32(fields, e.Crc);
  SetU32(fields + 4, e.CompressedSize);
  SetU32(fields + 8, e.UncompressedSize);
  out_.WriteAt(uint64_t(e.LocalOffset) + 14, fields, sizeof fields);
}

void ArchiveWriter::EndEntry(const Entry& e) {
  if (e.Flags & ZipDescriptor) {
    Bytes d;
    PutU32(d, DescriptorSignature);
    PutU32(d, e.Crc);
    PutU32(d, e.CompressedSize);
    PutU32(d, e.UncompressedSize);
    out_.Write(d);
  }
  CheckedOffset(out_.Position(), "an entry's data");
  entries_.push_back(e);
}

uint64_t ArchiveWriter::TotalSize() const {
  uint64_t total = 0;
  for (const Entry& e : entries_) total += e.UncompressedSize;
  return total;
}

uint64_t ArchiveWriter::Finish(const Bytes& comment) {
  if (entries_.empty()) Fail("nothing to pack: the archive has no entries");
  if (TotalSize() > FileLimit) Fail("the files add up to more than 4 GiB, more than the stub counts");
  uint32_t centralOffset = CheckedOffset(out_.Position(), "the central directory");
  for (const Entry& e : entries_) out_.Write(CentralHeader(e));
  uint64_t endOffset = out_.Position();
  CheckedOffset(endOffset + EndRecordSize + comment.size(), "the end record");
  Bytes end;
  PutU32(end, EndSignature);
  PutU16(end, 0);  // this disk
  PutU16(end, 0);  // the disk with the central directory
  PutU16(end, uint16_t(entries_.size()));
  PutU16(end, uint16_t(entries_.size()));
  PutU32(end, uint32_t(endOffset - centralOffset));
  PutU32(end, centralOffset);
  PutU16(end, uint16_t(comment.size()));
  PutBytes(end, comment);
  out_.Write(end);
  return endOffset;
}

}  // namespace sfxpack
