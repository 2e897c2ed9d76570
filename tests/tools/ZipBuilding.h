// ZIP archives built byte by byte for sfxpack's tests: stored entries with the names, flags,
// hosts and extra fields a case needs, and the ways a hostile archive lies (local headers that
// disagree with the central directory, central records that share one local header, entries
// hidden between the listed ones, a wrong directory offset).
#pragma once

#include <zlib.h>

#include "RawDeflate.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ziptest {

struct ZipItem {
  std::string Name;              // the central record's name bytes
  std::string Data;              // stored as it is
  uint16_t Flags = 0;
  uint16_t MadeBy = 20;          // host system in the high byte (3: Unix)
  std::string Extra;             // the same in the local header and the central record
  std::string LocalName;         // not empty: the local header's name differs
  int LocalMethod = -1;          // not -1: the local header's method differs
  int LocalFlags = -1;           // not -1: the local header's flags differ
  int SharesLocalOf = -1;        // not -1: the central record points at that item's header
  bool Listed = true;            // false: a local entry the central directory does not list
  std::string Packed;            // not empty: deflated, these bytes written for Data
  uint32_t CrcFlip = 0;          // XORed into the CRC-32 of both headers (a damaged entry)
  int SizeDelta = 0;             // added to the uncompressed size of both headers
};

struct ZipLies {
  std::string Prefix;            // bytes before the archive (offsets then count from them)
  int64_t CentralOffsetDelta = 0;  // added to the end record's directory offset
  int CountDelta = 0;            // added to the end record's entry counts
};

inline void Put16(std::string& s, uint32_t v) {
  s += char(v & 0xFF);
  s += char((v >> 8) & 0xFF);
}
inline void Put32(std::string& s, uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}

inline uint32_t Crc(const std::string& s) {
  return uint32_t(crc32(0, reinterpret_cast<const Bytef*>(s.data()), uInt(s.size())));
}

// An extra field: tag, length, data.
inline std::string ExtraField(uint16_t tag, const std::string& data) {
  std::string s;
  Put16(s, tag);
  Put16(s, uint32_t(data.size()));
  return s + data;
}

// Info-ZIP's Unicode path field: version 1, the CRC-32 of the header's name, the UTF-8 name.
inline std::string UnicodePathField(const std::string& headerName, const std::string& utf8,
                                    uint32_t crcAdjust = 0) {
  std::string data(1, '\x01');
  Put32(data, Crc(headerName) ^ crcAdjust);
  return ExtraField(0x7075, data + utf8);
}

// Data as a raw DEFLATE stream (zlib, level 6).
inline std::string Deflated(const std::string& data) { return testsupport::RawDeflate(data, 6, 8); }

inline std::string BuildZip(const std::vector<ZipItem>& items, const ZipLies& lies = {}) {
  std::string zip = lies.Prefix;
  std::vector<uint32_t> offsets;
  for (const ZipItem& it : items) {
    offsets.push_back(uint32_t(zip.size()));
    if (it.SharesLocalOf >= 0) continue;
    const std::string& name = it.LocalName.empty() ? it.Name : it.LocalName;
    Put32(zip, 0x04034B50);
    Put16(zip, 20);
    Put16(zip, it.LocalFlags >= 0 ? uint32_t(it.LocalFlags) : it.Flags);
    const std::string& bytes = it.Packed.empty() ? it.Data : it.Packed;
    const uint32_t method = it.Packed.empty() ? 0 : 8;
    Put16(zip, it.LocalMethod >= 0 ? uint32_t(it.LocalMethod) : method);
    Put16(zip, 0x6000);  // 12:00
    Put16(zip, 0x5A21);  // 2025-01-01
    Put32(zip, Crc(it.Data) ^ it.CrcFlip);
    Put32(zip, uint32_t(bytes.size()));
    Put32(zip, uint32_t(int64_t(it.Data.size()) + it.SizeDelta));
    Put16(zip, uint32_t(name.size()));
    Put16(zip, uint32_t(it.Extra.size()));
    zip += name + it.Extra + bytes;
  }
  size_t central = zip.size();
  int listed = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    const ZipItem& it = items[i];
    if (!it.Listed) continue;
    ++listed;
    Put32(zip, 0x02014B50);
    Put16(zip, it.MadeBy);
    Put16(zip, 20);
    Put16(zip, it.Flags);
    Put16(zip, it.Packed.empty() ? 0 : 8);
    Put16(zip, 0x6000);
    Put16(zip, 0x5A21);
    Put32(zip, Crc(it.Data) ^ it.CrcFlip);
    Put32(zip, uint32_t((it.Packed.empty() ? it.Data : it.Packed).size()));
    Put32(zip, uint32_t(int64_t(it.Data.size()) + it.SizeDelta));
    Put16(zip, uint32_t(it.Name.size()));
    Put16(zip, uint32_t(it.Extra.size()));
    Put16(zip, 0);   // comment
    Put16(zip, 0);   // disk
    Put16(zip, 0);   // internal attributes
    Put32(zip, (it.MadeBy >> 8) == 3 ? 0100644u << 16 : 0);
    Put32(zip, offsets[it.SharesLocalOf >= 0 ? size_t(it.SharesLocalOf) : i]);
    zip += it.Name + it.Extra;
  }
  size_t end = zip.size();
  Put32(zip, 0x06054B50);
  Put16(zip, 0);
  Put16(zip, 0);
  Put16(zip, uint32_t(listed + lies.CountDelta));
  Put16(zip, uint32_t(listed + lies.CountDelta));
  Put32(zip, uint32_t(end - central));
  Put32(zip, uint32_t(int64_t(central) + lies.CentralOffsetDelta));
  Put16(zip, 0);
  return zip;
}

}  // namespace ziptest
