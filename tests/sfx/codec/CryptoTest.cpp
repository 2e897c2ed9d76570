// CRC-32 (the table's known entries, the check value, pieces) and the traditional decryption:
// the key schedule against an independent computation, the check byte's source (time or CRC),
// the keys the header test leaves, and archives made by Info-ZIP zip -P and 7-Zip's ZipCrypto in a temp
// folder, decrypted and inflated back to the original (skipped when the tool is missing).
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "DecoderTestEnds.h"

namespace {

using namespace decodertest;
namespace fs = std::filesystem;

class CryptoTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetDecoder(); }
};

// The fields of a ZIP local header that the tests read (the stub's own record is the
// extraction part's).
struct ZipLocalHeader {
  uint16_t VersionNeeded, Flags, Method, Time, Date;
  uint32_t Crc, CompressedSize, UncompressedSize;
  uint16_t NameLength, ExtraLength;
};

TEST_F(CryptoTest, CrcTableAndCheckValue) {
  EXPECT_EQ(sfx::CrcTable[0], 0x00000000u);
  EXPECT_EQ(sfx::CrcTable[1], 0x77073096u);
  EXPECT_EQ(sfx::CrcTable[255], 0x2D02EF8Du);
  const uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  Stream.Crc.Register = 0xFFFFFFFF;
  sfx::UpdateCrc(Stream.Crc, check, 9);
  EXPECT_EQ(~Stream.Crc.Register, 0xCBF43926u);
  // In pieces of any size, and count 0 changes nothing.
  std::mt19937 random(4);
  Bytes data(70000);
  for (auto& b : data) b = static_cast<uint8_t>(random());
  Stream.Crc.Register = 0xFFFFFFFF;
  for (size_t at = 0; at < data.size();) {
    uint16_t piece = static_cast<uint16_t>(std::min<size_t>(random() % 3000, data.size() - at));
    sfx::UpdateCrc(Stream.Crc, data.data() + at, piece);
    at += piece;
  }
  sfx::UpdateCrc(Stream.Crc, data.data(), 0);
  EXPECT_EQ(~Stream.Crc.Register, Crc32Of(data));
}

// Every method UpdateCrc may take (carry-less folding on 256-bit or 128-bit registers where the
// processor has it, slicing, the byte loop for what is left) against the one-table definition,
// for every length up to a few folding blocks, the edges of the 128-, 64- and 16-byte steps,
// the largest count, and every alignment of the data; the register before the call is
// arbitrary.
TEST_F(CryptoTest, CrcMatchesTheTableMethodAtEveryLengthAndAlignment) {
  std::mt19937 random(15);
  Bytes data(65535 + 16);
  for (auto& b : data) b = static_cast<uint8_t>(random());
  auto byTable = [](uint32_t c, const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) c = sfx::CrcTable[(c ^ p[i]) & 0xFF] ^ (c >> 8);
    return c;
  };
  std::vector<size_t> lengths;
  for (size_t n = 0; n <= 600; ++n) lengths.push_back(n);
  for (size_t n : {1023, 1024, 1025, 2047, 2048, 2049, 4096 + 63, 32768, 65535 - 64, 65535}) lengths.push_back(n);
  const struct {
    bool folding, wide;
  } methods[] = {{true, true}, {true, false}, {false, false}};
  for (const auto [folding, wide] : methods) {
    sfx::CrcState crc;
    crc.Folding = folding;
    crc.WideFolding = wide;
    for (size_t offset = 0; offset < 16; ++offset) {
      for (size_t n : lengths) {
        const uint32_t start = static_cast<uint32_t>(random());
        crc.Register = start;
        sfx::UpdateCrc(crc, data.data() + offset, n);
        ASSERT_EQ(crc.Register, byTable(start, data.data() + offset, n))
            << "length " << n << " at offset " << offset << (folding ? wide ? "" : " narrow" : " without folding");
      }
    }
  }
}

TEST_F(CryptoTest, KeysFollowThePublishedSchedule) {
  sfx::CipherKeys keys{};
  sfx::InitKeys(keys, "");
  EXPECT_EQ(keys.Key0, 0x12345678u);
  EXPECT_EQ(keys.Key1, 0x23456789u);
  EXPECT_EQ(keys.Key2, 0x34567890u);
  // Computed independently (a script of the application note's algorithm).
  sfx::InitKeys(keys, "secret");
  EXPECT_EQ(keys.Key0, 0xdda9e469u);
  EXPECT_EQ(keys.Key1, 0x96212999u);
  EXPECT_EQ(keys.Key2, 0xf9fc9651u);
  EXPECT_EQ(sfx::DecryptByte(keys), 0xc8);
  EXPECT_EQ(sfx::DecryptByte(keys), 0xc8);  // the keys do not move
}

// Encrypts plain with password as an encrypting tool does: c = p ^ DecryptByte(keys), then
// UpdateKeys(keys, p). keys is left as the tool holds it after the last byte.
Bytes Encrypt(const char* password, const Bytes& plain, sfx::CipherKeys& keys) {
  sfx::InitKeys(keys, password);
  Bytes out;
  for (uint8_t p : plain) {
    out.push_back(static_cast<uint8_t>(p ^ sfx::DecryptByte(keys)));
    sfx::UpdateKeys(keys, p);
  }
  return out;
}

Bytes Encrypt(const char* password, const Bytes& plain) {
  sfx::CipherKeys keys{};
  return Encrypt(password, plain, keys);
}

TEST_F(CryptoTest, CheckByteComesFromTheTimeWithADescriptorElseFromTheCrc) {
  ZipLocalHeader header{};
  header.Time = 0x7A00;
  header.Crc = 0x3C000000;
  EXPECT_EQ(sfx::EncryptionCheckByte(header.Time, header.Crc, true), 0x7A);
  EXPECT_EQ(sfx::EncryptionCheckByte(header.Time, header.Crc, false), 0x3C);
}

TEST_F(CryptoTest, HeaderTestMatchesTheCheckByteAndLeavesTheKeysForTheData) {
  Bytes header(12, 0x55);
  header[11] = 0xAB;
  sfx::CipherKeys keys{};
  EXPECT_FALSE(sfx::TestEncryptionHeader(keys, "open sesame", Encrypt("open sesame", header).data(), 0xAC));
  EXPECT_FALSE(sfx::TestEncryptionHeader(keys, "open sesamE", Encrypt("open sesame", header).data(), 0xAB));
  // The right one: the keys continue from the header as an encrypting tool's do, and two
  // entries in a row start afresh each time.
  for (int entry = 0; entry < 2; ++entry) {
    sfx::CipherKeys tool{};
    Bytes encrypted = Encrypt("open sesame", header, tool);
    EXPECT_TRUE(sfx::TestEncryptionHeader(keys, "open sesame", encrypted.data(), 0xAB));
    EXPECT_EQ(keys.Key0, tool.Key0);
    EXPECT_EQ(keys.Key1, tool.Key1);
    EXPECT_EQ(keys.Key2, tool.Key2);
  }
}

TEST_F(CryptoTest, DecryptBytesIsTheByteAtATimeKeystream) {
  Bytes plain;
  for (int i = 0; i < 300; ++i) plain.push_back(static_cast<uint8_t>(i * 37 + 5));
  Bytes data = Encrypt("pw", plain);
  sfx::CipherKeys keys{}, tool{};
  sfx::InitKeys(keys, "pw");
  Encrypt("pw", plain, tool);
  sfx::DecryptBytes(keys, data.data(), 100);  // in two pieces: the keys carry over
  sfx::DecryptBytes(keys, data.data() + 100, 200);
  EXPECT_EQ(data, plain);
  EXPECT_EQ(keys.Key0, tool.Key0);
  EXPECT_EQ(keys.Key1, tool.Key1);
  EXPECT_EQ(keys.Key2, tool.Key2);
}

// ---- Archives made by real tools -----------------------------------------------------------

struct Entry {
  ZipLocalHeader Header;
  Bytes Data;  // the compressed size's bytes behind the name and extra field
};

uint16_t U16(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }
uint32_t U32(const Bytes& b, size_t at) { return U16(b, at) | static_cast<uint32_t>(U16(b, at + 2)) << 16; }

// The first local header of a ZIP file, read field by field. With flag bit 3 the CRC and the
// compressed size come from the central directory.
Entry FirstEntry(const Bytes& zip) {
  Entry e{};
  if (zip.size() < 30 || U32(zip, 0) != 0x04034b50u) {
    ADD_FAILURE() << "no local header";
    return e;
  }
  size_t at = 4;
  e.Header.VersionNeeded = U16(zip, at); at += 2;
  e.Header.Flags = U16(zip, at); at += 2;
  e.Header.Method = U16(zip, at); at += 2;
  e.Header.Time = U16(zip, at); at += 2;
  e.Header.Date = U16(zip, at); at += 2;
  e.Header.Crc = U32(zip, at); at += 4;
  e.Header.CompressedSize = U32(zip, at); at += 4;
  e.Header.UncompressedSize = U32(zip, at); at += 4;
  e.Header.NameLength = U16(zip, at); at += 2;
  e.Header.ExtraLength = U16(zip, at); at += 2;
  size_t data = at + e.Header.NameLength + e.Header.ExtraLength;
  if (e.Header.Flags & 8) {
    // The first central directory record (the archive's first entry) has them.
    size_t central = zip.size() - 22;
    while (central > 0 && U32(zip, central) != 0x06054b50u) --central;
    size_t dir = U32(zip, central + 16);
    e.Header.Crc = U32(zip, dir + 16);
    e.Header.CompressedSize = U32(zip, dir + 20);
  }
  e.Data.assign(zip.begin() + data, zip.begin() + data + e.Header.CompressedSize);
  return e;
}

Bytes ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::string FindTool(std::initializer_list<const char*> names) {
  for (const char* n : names) {
    if (std::system((std::string("command -v ") + n + " >/dev/null 2>&1").c_str()) == 0) return n;
  }
  return "";
}

// Decrypts and decodes the entry with password: true when the check byte passed, and then
// output holds what the entry decodes to.
bool Extract(const Entry& entry, char* password, Bytes& output) {
  ResetDecoder();
  sfx::CipherKeys keys{};
  const uint8_t check = sfx::EncryptionCheckByte(entry.Header.Time, entry.Header.Crc, (entry.Header.Flags & 8) != 0);
  if (entry.Data.size() < 12 || !sfx::TestEncryptionHeader(keys, password, entry.Data.data(), check)) return false;
  Bytes plain(entry.Data.begin() + 12, entry.Data.end());
  for (size_t at = 0; at < plain.size(); at += sfx::IoChunk) {
    sfx::DecryptBytes(keys, plain.data() + at, static_cast<uint16_t>(std::min<size_t>(sfx::IoChunk, plain.size() - at)));
  }
  if (entry.Header.Method == 0) {
    output = plain;
  } else {
    EXPECT_EQ(entry.Header.Method, 8);
    output = InflateArchive(plain).Output;
  }
  return true;
}

class ToolArchiveTest : public CryptoTest {
 protected:
  void SetUp() override {
    CryptoTest::SetUp();
    // The process id keeps tests that ctest runs side by side apart.
    folder = fs::temp_directory_path() / ("sfx-decrypt-" + std::to_string(::getpid()) + "-" +
                                          std::to_string(reinterpret_cast<uintptr_t>(this)));
    fs::create_directories(folder);
    std::mt19937 random(9);
    std::string text;
    while (text.size() < 50000) text += "line " + std::to_string(random() % 1000) + " of the file to protect\n";
    original.assign(text.begin(), text.end());
    std::ofstream(folder / "plain.txt", std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  void TearDown() override { fs::remove_all(folder); }

  // Runs a shell command in the folder; fails the test when it fails.
  Bytes Make(const std::string& command, const char* zipName) {
    std::string full = "cd '" + folder.string() + "' && " + command + " 2>/dev/null";
    EXPECT_EQ(std::system(full.c_str()), 0) << command;
    return ReadAll(folder / zipName);
  }

  void CheckPasswords(const Bytes& zip, const char* right) {
    Entry entry = FirstEntry(zip);
    ASSERT_TRUE(entry.Header.Flags & 1);
    ASSERT_GE(entry.Data.size(), 12u);
    std::string r = right;
    Bytes output;
    EXPECT_TRUE(Extract(entry, r.data(), output));
    EXPECT_EQ(output, original);
    // A wrong password fails the check byte, or (1 in 256) passes it and decodes to garbage.
    for (const char* wrong : {"wrong-password", "Secret", "x"}) {
      std::string w = wrong;
      Bytes garbage;
      if (Extract(entry, w.data(), garbage)) {
        EXPECT_NE(garbage, original) << wrong;
      }
    }
  }

  fs::path folder;
  Bytes original;
};

TEST_F(ToolArchiveTest, InfoZipArchives) {
  if (FindTool({"zip"}).empty()) GTEST_SKIP() << "Info-ZIP zip is not installed";
  // Deflated and stored; and one written to a pipe, which has a data descriptor (flag bit 3)
  // and so a check byte from the time.
  CheckPasswords(Make("zip -q -P Secret1 deflated.zip plain.txt", "deflated.zip"), "Secret1");
  CheckPasswords(Make("zip -q -0 -P Secret2 stored.zip plain.txt", "stored.zip"), "Secret2");
  Bytes piped = Make("zip -q -P Secret3 - plain.txt > piped.zip", "piped.zip");
  EXPECT_TRUE(FirstEntry(piped).Header.Flags & 8);
  CheckPasswords(piped, "Secret3");
}

TEST_F(ToolArchiveTest, SevenZipZipCryptoArchives) {
  std::string tool = FindTool({"7z", "7zz", "7za"});
  if (tool.empty()) GTEST_SKIP() << "7-Zip is not installed";
  CheckPasswords(Make(tool + " a -tzip -mem=ZipCrypto -pSecret4 deflated.zip plain.txt >/dev/null", "deflated.zip"), "Secret4");
  CheckPasswords(Make(tool + " a -tzip -mm=Copy -mem=ZipCrypto -pSecret5 stored.zip plain.txt >/dev/null", "stored.zip"), "Secret5");
}

TEST_F(CryptoTest, EncryptedArchivesOfTheCorpus) {
  // Traditional encryption from CPython's, libarchive's and the Dart package's test archives
  // (one with flag bit 3): the right password decrypts the first entry to its CRC-32, the
  // wrong one fails the check byte.
  const fs::path zipDir = fs::path(SFX_CORPUS_DIR) / "zip";
  if (!fs::exists(zipDir)) GTEST_SKIP() << "no corpus at " << zipDir;
  struct Case {
    const char* File;
    const char* Password;
  };
  const Case cases[] = {
      {"python/encrypted-stored-python.zip", "python"},
      {"python/encrypted-deflated-12345.zip", "12345"},
      {"libarchive/test_read_format_zip_traditional_encryption_data.zip", "12345678"},
      {"dart-archive/zipCrypto.zip", "12345"},
      {"dart-archive/password_zipcrypto.zip", "test1234"},
  };
  bool sawDescriptor = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.File);
    Entry entry = FirstEntry(ReadAll(zipDir / c.File));
    ASSERT_TRUE(entry.Header.Flags & 1);
    sawDescriptor |= (entry.Header.Flags & 8) != 0;
    std::string right = c.Password, wrong = "wrong-password";
    Bytes output;
    ASSERT_TRUE(Extract(entry, right.data(), output));
    EXPECT_EQ(Crc32Of(output), entry.Header.Crc);
    EXPECT_FALSE(Extract(entry, wrong.data(), output));
  }
  EXPECT_TRUE(sawDescriptor);
}

}  // namespace
