// The password and the traditional ZIP encryption. The password is read from the terminal
// (twice, without echo) or from the first line of a file, converted to the character set the
// stub's password dialog types in (ANSI), used to encrypt, and wiped; it is never printed,
// logged or stored. The 12-byte encryption headers come from the system's random source.
#include <fcntl.h>
#include <sys/random.h>
#include <termios.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "SfxPack.h"
#include "win16/keyboard.h"

namespace sfxpack {

void WipeString(std::string& secret) {
  volatile char* p = secret.data();
  for (size_t i = 0; i < secret.size(); ++i) p[i] = 0;
  secret.clear();
}

namespace {

// The text the stub's dialog would hold for the same keys: ANSI, at most 255 characters.
std::string ToStubPassword(std::string utf8) {
  if (utf8.empty()) {
    WipeString(utf8);
    Fail("the password is empty");
  }
  bool exact = true;
  std::string ansi = win16::Utf8ToAnsi(utf8, &exact);
  WipeString(utf8);
  if (!exact || ansi.find('\0') != std::string::npos) {
    WipeString(ansi);
    Fail("the password holds characters the self-extractor cannot type (code page 1252)");
  }
  if (ansi.size() > PasswordLongest) {
    WipeString(ansi);
    Fail("the password is longer than the 255 characters the self-extractor takes");
  }
  return ansi;
}

// One line from the terminal without echo; the terminal's settings are restored.
std::string AskLine(int tty, const char* prompt) {
  if (write(tty, prompt, std::strlen(prompt)) < 0) Fail("cannot write to the terminal");
  termios saved{};
  bool restore = tcgetattr(tty, &saved) == 0;
  if (restore) {
    termios quiet = saved;
    quiet.c_lflag &= tcflag_t(~ECHO);
    quiet.c_lflag |= ECHONL;
    tcsetattr(tty, TCSAFLUSH, &quiet);
  }
  std::string line;
  char c;
  while (read(tty, &c, 1) == 1 && c != '\n') line.push_back(c);
  if (restore) tcsetattr(tty, TCSAFLUSH, &saved);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// The traditional cipher (PKWARE's application note, 6.1).
struct Keys {
  uint32_t K0 = 0x12345678, K1 = 0x23456789, K2 = 0x34567890;
  const z_crc_t* Table = get_crc_table();
  uint32_t CrcByte(uint32_t crc, uint8_t b) const { return uint32_t(Table[(crc ^ b) & 0xFF]) ^ (crc >> 8); }
  void Update(uint8_t plain) {
    K0 = CrcByte(K0, plain);
    K1 = (K1 + (K0 & 0xFF)) * 134775813u + 1;
    K2 = CrcByte(K2, uint8_t(K1 >> 24));
  }
  uint8_t Stream() const {
    uint16_t t = uint16_t(K2 | 2);
    return uint8_t((uint32_t(t) * uint32_t(t ^ 1)) >> 8);
  }
  uint8_t Encrypt(uint8_t plain) {
    uint8_t c = plain ^ Stream();
    Update(plain);
    return c;
  }
};

void RandomBytes(uint8_t* out, size_t n) {
  while (n > 0) {
    ssize_t got = getrandom(out, n, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) Fail("the system's random source is not available");
    out += got;
    n -= size_t(got);
  }
}

}  // namespace

std::string ReadPasswordFromTerminal() {
  int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty < 0) Fail("--encrypt needs a terminal to ask for the password; use --password-file");
  std::string first = AskLine(tty, "Password: ");
  std::string second = AskLine(tty, "Password again: ");
  close(tty);
  bool same = first == second;
  WipeString(second);
  if (!same) {
    WipeString(first);
    Fail("the two passwords differ");
  }
  return ToStubPassword(std::move(first));
}

std::string ReadPasswordFromFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail(path + ": cannot read the password file");
  std::string line;
  std::getline(in, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return ToStubPassword(std::move(line));
}

// Header bytes 0 to 10 random, byte 11 the check byte: the CRC's high byte, or the time's when
// the entry keeps flag bit 3. The header and the data go through the cipher together.
void EncryptArchive(Archive& archive, const std::string& password) {
  for (Entry& e : archive.Entries) {
    if (e.IsFolder()) continue;
    if (e.Flags & ZipEncrypted) Fail("entry " + e.Name + " is encrypted already");
    Keys keys;
    for (unsigned char c : password) keys.Update(c);
    uint8_t header[12];
    RandomBytes(header, 11);
    header[11] = (e.Flags & ZipDescriptor) ? uint8_t(e.Time >> 8) : uint8_t(e.Crc >> 24);
    Bytes out;
    out.reserve(e.Data.size() + 12);
    for (uint8_t b : header) out.push_back(keys.Encrypt(b));
    for (uint8_t b : e.Data) out.push_back(keys.Encrypt(b));
    e.Data.swap(out);
    e.Flags |= ZipEncrypted;
  }
}

}  // namespace sfxpack
