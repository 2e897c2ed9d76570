// The password and the traditional ZIP encryption. The password is read from the terminal
// (twice, without echo) or from the first line of a file, checked as the text the stub's
// password dialog types (UTF-8, at most 255 bytes), used to encrypt, and wiped; it is never
// printed, logged or stored. The 12-byte encryption headers come from the system's random source.
#include <zlib.h>

#include <cstring>

#include "Host.h"
#include "SfxPack.h"
#include "win16/keyboard.h"

namespace sfxpack {

void WipeString(std::string& secret) {
  volatile char* p = secret.data();
  for (size_t i = 0; i < secret.size(); ++i) p[i] = 0;
  secret.clear();
}

namespace {

// The text the stub's dialog would hold for the same keys: UTF-8, at most 255 bytes.
std::string ToStubPassword(std::string utf8) {
  if (utf8.empty()) {
    WipeString(utf8);
    Fail("the password is empty");
  }
  if (!IsValidUtf8(utf8) || utf8.find('\0') != std::string::npos) {
    WipeString(utf8);
    Fail("the password is not valid UTF-8 text");
  }
  if (utf8.size() > PasswordLongest) {
    WipeString(utf8);
    Fail("the password is longer than the 255 bytes the self-extractor takes");
  }
  return utf8;
}

}  // namespace

std::string ReadPasswordFromTerminal() {
  std::string first = AskSecretLine("Password: ");
  std::string second = AskSecretLine("Password again: ");
  bool same = first == second;
  WipeString(second);
  if (!same) {
    WipeString(first);
    Fail("the two passwords differ");
  }
  return ToStubPassword(std::move(first));
}

// The first line, read a byte at a time up to the longest line a password can make (255 bytes
// of UTF-8 and a CR LF): a file without a line feed, /dev/zero or a pipe that never ends, is
// refused at that length.
std::string ReadPasswordFromFile(const std::string& path) {
  constexpr size_t LineLongest = PasswordLongest + 2;
  std::string why;
  int fd = OpenForReading(path, &why);
  if (fd < 0) Fail(path + ": cannot read the password file (" + why + ")");
  std::string line;
  char buffer[64];
  bool ended = false;
  while (!ended && line.size() <= LineLongest) {
    long got = ReadSome(fd, buffer, sizeof buffer, &why);
    if (got < 0) {
      CloseReading(fd);
      WipeString(line);
      Fail(path + ": cannot read the password file (" + why + ")");
    }
    if (got == 0) break;
    for (long i = 0; i < got && !ended; ++i) {
      if (buffer[i] == '\n') {
        ended = true;
      } else {
        line.push_back(buffer[i]);
      }
    }
  }
  volatile char* wipe = buffer;
  for (size_t i = 0; i < sizeof buffer; ++i) wipe[i] = 0;
  CloseReading(fd);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.size() > LineLongest) {
    WipeString(line);
    Fail(path + ": the password's line is longer than the 255 characters the self-extractor takes");
  }
  return ToStubPassword(std::move(line));
}

// The traditional cipher (PKWARE's application note, 6.1).
namespace {
uint32_t CrcByte(uint32_t crc, uint8_t b) {
  static const z_crc_t* table = get_crc_table();
  return uint32_t(table[(crc ^ b) & 0xFF]) ^ (crc >> 8);
}
}  // namespace

// Header bytes 0 to 10 random, byte 11 the check byte: the CRC's high byte, or the time's when
// the entry keeps flag bit 3. The header goes through the cipher before the data.
EntryCipher::EntryCipher(const std::string& password, uint8_t checkByte) {
  for (unsigned char c : password) Update(c);
  RandomBytes(header_, 11);
  header_[11] = checkByte;
  Encrypt(header_, sizeof header_);
}

EntryCipher::~EntryCipher() {
  volatile uint32_t* keys[] = {&k0_, &k1_, &k2_};
  for (volatile uint32_t* k : keys) *k = 0;
}

void EntryCipher::Update(uint8_t plain) {
  k0_ = CrcByte(k0_, plain);
  k1_ = (k1_ + (k0_ & 0xFF)) * 134775813u + 1;
  k2_ = CrcByte(k2_, uint8_t(k1_ >> 24));
}

void EntryCipher::Encrypt(uint8_t* data, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    uint16_t t = uint16_t(k2_ | 2);
    uint8_t plain = data[i];
    data[i] = plain ^ uint8_t((uint32_t(t) * uint32_t(t ^ 1)) >> 8);
    Update(plain);
  }
}

}  // namespace sfxpack
