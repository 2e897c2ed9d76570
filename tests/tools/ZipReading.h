// Reading back what sfxpack wrote, the way the stub does: the header found by its marker, the
// configuration block, and the local records walked in file order from ArchiveOffset.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ziptest {

struct Header {
  long long MarkerAt = -1;
  uint32_t StubCrc, ArchiveOffset, ConfigOffset, EndRecordOffset, TotalSize;
  uint8_t Flags, Flags2;
};

struct LocalEntry {
  std::string Name;
  uint16_t Flags, Method;
  uint32_t Crc, CompressedSize, UncompressedSize;
  std::string Packed;  // the data as it stands in the file
  std::string Data;    // the decoded data (empty for encrypted entries)
};

Header ReadHeader(const std::string& file);
// The standard CRC-32 of the stub part with the StubCrc bytes taken as zero.
uint32_t StubPartCrc(const std::string& file, const Header& h);
// The four strings of the configuration block; empty when there is none.
std::vector<std::string> ConfigStrings(const std::string& file, const Header& h);
// Walks local headers and their data from ArchiveOffset as the stub does; a failure (wrong
// CRC, data that does not decode, a record out of place) is reported through *error.
std::vector<LocalEntry> WalkLocalEntries(const std::string& file, const Header& h,
                                         std::string* error);

}  // namespace ziptest
