// The test's own ZIP writer: zlib for CRC-32 and raw DEFLATE, and the traditional cipher of the
// ZIP application note for encrypted entries (written here from the note, independent of the
// stub's decryption).
#include "ZipBuilder.h"

#include <zlib.h>

#include <stdexcept>

namespace sfxtest {

// Assembles ZIP archives in one growing byte vector. Add() turns an Entry into a local record,
// compressing first and encrypting second, and remembers the values it wrote; Finish() repeats
// them as the central directory and closes with the end record. Raw() bytes go into the output
// only, so no directory entry lists them. Calls take effect in order: whatever is appended after
// Finish() lies behind the end record.
Bytes ToBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Empty data gives 0, zlib's start value.
uint32_t Crc32(const Bytes& data) {
  return static_cast<uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size())));
}

Bytes RawDeflate(const Bytes& data, int level) {
  z_stream z{};
  // Negative window bits select raw DEFLATE with a 32 KiB window and no zlib header or checksum,
  // the form ZIP entries use.
  if (deflateInit2(&z, level, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  // deflateBound() covers the worst case, so a single Z_FINISH call can complete the stream;
  // anything short of that throws below.
  Bytes out(deflateBound(&z, data.size()) + 16);
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Low byte first, whatever the host's byte order; PutU32 builds on it, so 0x00ABCDEF comes out as
// EF CD AB 00.
void PutU16(Bytes& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

void PutU32(Bytes& out, uint32_t v) {
  PutU16(out, static_cast<uint16_t>(v));
  PutU16(out, static_cast<uint16_t>(v >> 16));
}

namespace {

void PutText(Bytes& out, const std::string& text) { out.insert(out.end(), text.begin(), text.end()); }

// The traditional ZIP cipher, encrypting side.
struct Cipher {
  uint32_t k0 = 0x12345678, k1 = 0x23456789, k2 = 0x34567890;
  // One step of the bitwise CRC-32 without the usual inversion before and after, which is how the
  // cipher uses it.
  static uint32_t CrcByte(uint32_t crc, uint8_t b) {
    crc ^= b;
    for (int i = 0; i < 8; ++i) crc = (crc >> 1) ^ ((crc & 1) ? 0xEDB88320u : 0);
    return crc;
  }
  // The order matters: k1 takes in the new k0, and k2 the top byte of the new k1. The keys advance
  // on plain bytes, not on encrypted ones.
  void Update(uint8_t plain) {
    k0 = CrcByte(k0, plain);
    k1 = (k1 + (k0 & 0xFF)) * 134775813u + 1;
    k2 = CrcByte(k2, static_cast<uint8_t>(k1 >> 24));
  }
  uint8_t Stream() const {
    const uint32_t t = (k2 & 0xFFFF) | 2;
    return static_cast<uint8_t>((t * (t ^ 1)) >> 8);
  }
  uint8_t Encrypt(uint8_t plain) {
    // The key byte has to be taken before Update(), since a decrypting reader knows the plain byte
    // only afterwards.
    const uint8_t c = plain ^ Stream();
    Update(plain);
    return c;
  }
};

Bytes Encrypt(const Bytes& data, const std::string& password, uint8_t checkByte) {
  Cipher cipher;
  for (char c : password) cipher.Update(static_cast<uint8_t>(c));
  Bytes out;
  // Fixed filler in place of random bytes, so the same entry always gives the same archive. Values
  // wrap at 256: i = 5 gives 275, stored as 19.
  for (int i = 0; i < 11; ++i) out.push_back(cipher.Encrypt(static_cast<uint8_t>(0x5A + 37 * i)));
  // The twelfth header byte is what a reader compares to detect a wrong password. Header and data
  // share one running key state.
  out.push_back(cipher.Encrypt(checkByte));
  for (uint8_t b : data) out.push_back(cipher.Encrypt(b));
  return out;
}

}  // namespace

ZipBuilder& ZipBuilder::Add(const Entry& e) {
  // Taken over the plain data, before compression and encryption.
  const uint32_t crc = e.crc.value_or(Crc32(e.data));
  uint16_t flags = e.flags;
  if (e.password) flags |= 1;
  if (e.descriptor) flags |= 8;
  Bytes body = e.method == 8 ? RawDeflate(e.data) : e.data;
  if (e.password) {
    const uint8_t check = (flags & 8) ? static_cast<uint8_t>(e.time >> 8) : static_cast<uint8_t>(crc >> 24);
    body = Encrypt(body, *e.password, check);
  }
  // Comes after both steps, so a payload is written exactly as given, even for an entry with a
  // password.
  if (e.payload) body = *e.payload;
  // Measured on the final body: an encrypted stored "x" has 13 compressed bytes and 1
  // uncompressed.
  const uint32_t compressed = e.compressedSize.value_or(static_cast<uint32_t>(body.size()));
  const uint32_t uncompressed = e.uncompressedSize.value_or(static_cast<uint32_t>(e.data.size()));
  const uint32_t offset = static_cast<uint32_t>(out_.size());

  PutText(out_, "PK\x03\x04");
  PutU16(out_, 20);
  PutU16(out_, flags);
  PutU16(out_, e.method);
  PutU16(out_, e.time);
  PutU16(out_, e.date);
  PutU32(out_, crc);
  PutU32(out_, compressed);
  PutU32(out_, uncompressed);
  PutU16(out_, static_cast<uint16_t>(e.name.size()));
  PutU16(out_, static_cast<uint16_t>(e.extra.size()));
  PutText(out_, e.name);
  out_.insert(out_.end(), e.extra.begin(), e.extra.end());
  out_.insert(out_.end(), body.begin(), body.end());
  if (e.descriptor) {
    PutText(out_, "PK\x07\x08");
    PutU32(out_, crc);
    // The descriptor states the real lengths, even where the header's size fields are overridden;
    // the CRC is the same in both.
    PutU32(out_, static_cast<uint32_t>(body.size()));
    PutU32(out_, static_cast<uint32_t>(e.data.size()));
  }
  Entry kept = e;
  // Keeps the bits added for password and descriptor, so the central header agrees with the local
  // one.
  kept.flags = flags;
  central_.push_back({kept, crc, compressed, uncompressed, offset});
  return *this;
}

// Adds no slash of its own; the name has to bring it.
ZipBuilder& ZipBuilder::Folder(const std::string& name) {
  Entry e;
  e.name = name;
  return Add(e);
}

ZipBuilder& ZipBuilder::Raw(const Bytes& bytes) {
  out_.insert(out_.end(), bytes.begin(), bytes.end());
  return *this;
}

ZipBuilder& ZipBuilder::Finish(const std::string& comment) {
  const uint32_t start = static_cast<uint32_t>(out_.size());
  for (const Central& c : central_) {
    PutText(out_, "PK\x01\x02");
    PutU16(out_, 0x031E);
    PutU16(out_, 20);
    PutU16(out_, c.entry.flags);
    PutU16(out_, c.entry.method);
    PutU16(out_, c.entry.time);
    PutU16(out_, c.entry.date);
    PutU32(out_, c.crc);
    PutU32(out_, c.compressed);
    PutU32(out_, c.uncompressed);
    PutU16(out_, static_cast<uint16_t>(c.entry.name.size()));
    PutU16(out_, static_cast<uint16_t>(c.entry.extra.size()));
    PutU16(out_, 0);  // comment
    PutU16(out_, 0);
    PutU16(out_, 0);
    PutU32(out_, c.entry.attributes);
    PutU32(out_, c.offset);
    PutText(out_, c.entry.name);
    out_.insert(out_.end(), c.entry.extra.begin(), c.entry.extra.end());
  }
  // Must be taken before the end record is appended, or its bytes would count as directory.
  const uint32_t size = static_cast<uint32_t>(out_.size()) - start;
  PutText(out_, "PK\x05\x06");
  PutU16(out_, 0);
  PutU16(out_, 0);
  PutU16(out_, static_cast<uint16_t>(central_.size()));
  PutU16(out_, static_cast<uint16_t>(central_.size()));
  PutU32(out_, size);
  PutU32(out_, start);
  PutU16(out_, static_cast<uint16_t>(comment.size()));
  PutText(out_, comment);
  return *this;
}

ZipBuilder& ZipBuilder::EndRecordOnly(const std::string& comment) {
  // Forgets the entries but not their local records, which stay in the output.
  central_.clear();
  return Finish(comment);
}

}  // namespace sfxtest
