// Builds ZIP archives byte by byte for the extraction tests: local headers with their data
// (stored, raw DEFLATE from zlib, or any bytes given), optional traditional encryption and data
// descriptors, central directory headers and the end record. Every field can be overridden so
// that a test can make the header lie exactly where it wants.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sfxtest {

using Bytes = std::vector<uint8_t>;

Bytes ToBytes(const std::string& text);
uint32_t Crc32(const Bytes& data);
Bytes RawDeflate(const Bytes& data, int level = 6);

struct Entry {
  std::string name;
  Bytes data;                    // the plain entry data
  uint16_t method = 0;           // 0 stored, 8 deflated (compressed here), others: data as given
  uint16_t flags = 0;            // bit 0 is set by password, bit 3 by descriptor
  uint16_t time = 0x6B2D;        // 13:25:26
  uint16_t date = 0x5A8F;        // 2025-04-15
  std::optional<uint32_t> crc;   // default: CRC-32 of data
  std::optional<uint32_t> compressedSize;  // default: the bytes that follow (with the 12-byte header)
  std::optional<uint32_t> uncompressedSize;
  Bytes extra;
  std::optional<std::string> password;     // traditional encryption
  bool descriptor = false;       // flag bit 3 and a 16-byte signed descriptor behind the data
  std::optional<Bytes> payload;  // replaces the data bytes written (after compression/encryption)
  uint32_t attributes = 0;       // the central record's external attributes (a Unix mode in the top half)
};

// A file entry: these bytes under this name, stored unless method says otherwise.
inline Entry File(const std::string& name, const std::string& data, uint16_t method = 0) {
  Entry e;
  e.name = name;
  e.data = ToBytes(data);
  e.method = method;
  return e;
}

class ZipBuilder {
 public:
  // Appends a local header, its data and (when asked) its descriptor; remembers it for the
  // central directory.
  ZipBuilder& Add(const Entry& entry);
  ZipBuilder& Folder(const std::string& name);
  ZipBuilder& Raw(const Bytes& bytes);
  // The central directory for every entry added so far, then the end record.
  ZipBuilder& Finish(const std::string& comment = "");
  ZipBuilder& EndRecordOnly(const std::string& comment = "");
  const Bytes& bytes() const { return out_; }

 private:
  struct Central {
    Entry entry;
    uint32_t crc, compressed, uncompressed, offset;
  };
  Bytes out_;
  std::vector<Central> central_;
};

void PutU16(Bytes& out, uint16_t v);
void PutU32(Bytes& out, uint32_t v);

}  // namespace sfxtest
