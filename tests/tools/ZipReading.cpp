// Reading back sfxpack's output with zlib and a record walk of our own (see ZipReading.h).
#include "ZipReading.h"

#include <zlib.h>

#include <cstring>

namespace ziptest {

namespace {
const char Marker[8] = {'K', 'V', 'B', 1, 's', 'f', 'x', 2};
// Little-endian. The uint8_t casts stop a name or data byte of 0x80 or more from being
// sign-extended: bytes 50 4B give 0x4B50.
uint16_t U16(const std::string& s, size_t p) { return uint16_t(uint8_t(s[p]) | uint8_t(s[p + 1]) << 8); }
uint32_t U32(const std::string& s, size_t p) { return U16(s, p) | uint32_t(U16(s, p + 2)) << 16; }

// Inflates a raw deflate stream (-15: no zlib header or trailer). The spare byte beyond expected
// lets output that is too long show up, as a wrong size or as a missing stream end.
bool Inflate(const std::string& in, std::string& out, size_t expected) {
  z_stream z{};
  inflateInit2(&z, -15);
  out.assign(expected + 1, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = uInt(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = uInt(out.size());
  int rc = inflate(&z, Z_FINISH);
  out.resize(z.total_out);
  inflateEnd(&z);
  return rc == Z_STREAM_END;
}
}  // namespace

Header ReadHeader(const std::string& file) {
  Header h{};
  size_t at = file.find(std::string(Marker, 8));
  // 30 is the marker's 8 bytes, five 32-bit fields and two flag bytes.
  if (at == std::string::npos || at + 30 > file.size()) return h;
  h.MarkerAt = (long long)at;
  h.StubCrc = U32(file, at + 8);
  h.ArchiveOffset = U32(file, at + 12);
  h.ConfigOffset = U32(file, at + 16);
  h.EndRecordOffset = U32(file, at + 20);
  h.TotalSize = U32(file, at + 24);
  h.Flags = uint8_t(file[at + 28]);
  h.Flags2 = uint8_t(file[at + 29]);
  return h;
}

uint32_t StubPartCrc(const std::string& file, const Header& h) {
  std::string stub = file.substr(0, h.ArchiveOffset);
  // The CRC field lies inside the bytes it covers, so it counts as zero.
  for (int i = 0; i < 4; ++i) stub[size_t(h.MarkerAt) + 8 + i] = 0;
  return uint32_t(crc32(0, reinterpret_cast<const Bytef*>(stub.data()), uInt(stub.size())));
}

std::vector<std::string> ConfigStrings(const std::string& file, const Header& h) {
  if (h.ConfigOffset == 0) return {};
  std::string plain;
  // The compressed strings fill the gap between ConfigOffset and the archive. 1000 is a bound, not
  // their exact length, so the size is not compared.
  Inflate(file.substr(h.ConfigOffset, h.ArchiveOffset - h.ConfigOffset), plain, 1000);
  std::vector<std::string> strings;
  size_t p = 0;
  for (int i = 0; i < 4 && p <= plain.size(); ++i) {
    size_t nul = plain.find('\0', p);
    if (nul == std::string::npos) break;
    strings.push_back(plain.substr(p, nul - p));
    p = nul + 1;
  }
  return strings;
}

std::vector<LocalEntry> WalkLocalEntries(const std::string& file, const Header& h,
                                         std::string* error) {
  std::vector<LocalEntry> entries;
  size_t p = h.ArchiveOffset;
  while (p + 30 <= file.size() && U32(file, p) == 0x04034B50) {
    LocalEntry e{};
    e.Flags = U16(file, p + 6);
    e.Method = U16(file, p + 8);
    e.Crc = U32(file, p + 14);
    e.CompressedSize = U32(file, p + 18);
    e.UncompressedSize = U32(file, p + 22);
    uint16_t nameLength = U16(file, p + 26), extraLength = U16(file, p + 28);
    e.Name = file.substr(p + 30, nameLength);
    size_t data = p + 30 + nameLength + extraLength;
    std::string packed = file.substr(data, e.CompressedSize);
    e.Packed = packed;
    p = data + e.CompressedSize + ((e.Flags & 8) ? 16 : 0);
    if (!(e.Flags & 1)) {
      bool ok = e.Method == 0 ? (e.Data = packed, true) : Inflate(packed, e.Data, e.UncompressedSize);
      uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(e.Data.data()), uInt(e.Data.size())));
      if (!ok || e.Data.size() != e.UncompressedSize || crc != e.Crc) {
        *error = "entry " + e.Name + ": data does not match its local header";
      }
    }
    entries.push_back(e);
  }
  if (p + 4 > file.size() || U32(file, p) != 0x02014B50) {
    *error = "the local records are not followed by the central directory";
  }
  return entries;
}

}  // namespace ziptest
