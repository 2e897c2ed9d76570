// sfxpack as a program: what it writes is read back by Info-ZIP's unzip and zipinfo, 7-Zip,
// and a walk of the local records the way the stub reads them; every refusal leaves one clear
// message and no output file. A small fake stub (a marker and a blank header) stands in for
// sfxstub, so these tests need nothing of the stub itself.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "E2eSupport.h"
#include "SfxPackSupport.h"
#include "ZipReading.h"

namespace {

using namespace packtest;
namespace fs = std::filesystem;

class SfxPack : public PackFixture {
 protected:
  // A tree with a compressible file, an incompressible one, a sub-folder, an empty folder and
  // a name that does not fit 8.3.
  path MakeTree() {
    path tree = dir_ / "tree";
    e2e::WriteFile(tree / "readme.txt", std::string(5000, 'a') + "end\n");
    e2e::WriteFile(tree / "noise.bin", e2e::NoiseBytes(3000));
    e2e::WriteFile(tree / "docs" / "Long File Name.text", "long names\n");
    e2e::WriteFile(tree / "empty.txt", "");
    fs::create_directories(tree / "docs" / "empty");
    return tree;
  }
};

TEST_F(SfxPack, FolderReadsBackWithUnzipZipinfoAnd7zip) {
  path tree = MakeTree();
  path out = dir_ / "out.exe";
  auto packed = Pack(out, {"--folder", "C:\\out", tree.string()});
  ASSERT_EQ(packed.exitCode, 0) << packed.err;
  EXPECT_EQ(packed.err, "");

  auto test = RunTool({"/usr/bin/unzip", "-t", out.string()});
  EXPECT_EQ(test.exitCode, 0) << test.out << test.err;  // 0: no warnings (offsets are exact)
  auto info = RunTool({"/usr/bin/zipinfo", out.string()});
  EXPECT_EQ(info.exitCode, 0) << info.err;
  EXPECT_NE(info.out.find("docs/Long File Name.text"), std::string::npos);
  std::string sevenZip = Tool({"7z", "7zz"});
  if (!sevenZip.empty()) {
    auto t = RunTool({sevenZip, "t", out.string()});
    EXPECT_EQ(t.exitCode, 0) << t.out << t.err;
  }

  auto unpacked = RunTool({"/usr/bin/unzip", "-q", out.string(), "-d", (dir_ / "x").string()});
  ASSERT_EQ(unpacked.exitCode, 0) << unpacked.err;
  EXPECT_EQ(e2e::ReadFile(dir_ / "x" / "readme.txt"), e2e::ReadFile(tree / "readme.txt"));
  EXPECT_EQ(e2e::ReadFile(dir_ / "x" / "noise.bin"), e2e::ReadFile(tree / "noise.bin"));
  EXPECT_TRUE(fs::is_directory(dir_ / "x" / "docs" / "empty"));

  // The stub's own walk: real CRC and sizes in every local header, no descriptors, folder
  // entries before their contents in byte order, stored where deflating does not pay.
  std::string file = e2e::ReadFile(out);
  ziptest::Header h = ziptest::ReadHeader(file);
  std::string error;
  auto entries = ziptest::WalkLocalEntries(file, h, &error);
  EXPECT_EQ(error, "");
  std::vector<std::string> names;
  for (const auto& e : entries) {
    names.push_back(e.Name);
    EXPECT_EQ(e.Flags & 8, 0) << e.Name;
    if (e.Name == "noise.bin") {
      EXPECT_EQ(e.Method, 0);
    }
    if (e.Name == "readme.txt") {
      EXPECT_EQ(e.Method, 8);
    }
  }
  EXPECT_EQ(names, (std::vector<std::string>{"docs/", "docs/Long File Name.text", "docs/empty/",
                                             "empty.txt", "noise.bin", "readme.txt"}));
  struct stat st {};
  ASSERT_EQ(stat(out.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
}

TEST_F(SfxPack, HeaderFieldsFlagsAndConfigurationBlock) {
  path tree = MakeTree();
  path out = dir_ / "out.exe";
  auto packed = Pack(out, {"--folder", "C:\\Program Files\\Demo", "--run", "setup.exe",
                           "--message", "Hello\nthere", "--overwrite", "--auto", "--3d", tree.string()});
  ASSERT_EQ(packed.exitCode, 0) << packed.err;
  std::string file = e2e::ReadFile(out);
  ziptest::Header h = ziptest::ReadHeader(file);
  ASSERT_EQ(h.MarkerAt, (long long)FakeStub().find(MarkerBytes));
  EXPECT_EQ(h.ConfigOffset, FakeStub().size());
  EXPECT_EQ(file.substr(h.ArchiveOffset, 4), "PK\x03\x04");
  EXPECT_EQ(file.substr(h.EndRecordOffset, 4), std::string("PK\x05\x06", 4));
  EXPECT_EQ(h.TotalSize, 5004u + 3000u + 11u);
  EXPECT_EQ(h.Flags, 0x01 | 0x02 | 0x08);  // 3-D, overwrite, long names (found by itself)
  EXPECT_EQ(h.Flags2, 0x02);               // automatic mode
  EXPECT_EQ(h.StubCrc, ziptest::StubPartCrc(file, h));
  EXPECT_NE(h.StubCrc, 0u);
  EXPECT_EQ(ziptest::ConfigStrings(file, h),
            (std::vector<std::string>{"C:\\Program Files\\Demo", "setup.exe", "", "Hello\nthere"}));
  // Apart from the header, the stub is copied unchanged.
  std::string stub = FakeStub();
  EXPECT_EQ(file.substr(0, size_t(h.MarkerAt) + 8), stub.substr(0, size_t(h.MarkerAt) + 8));
  EXPECT_EQ(file.substr(size_t(h.MarkerAt) + 30, stub.size() - size_t(h.MarkerAt) - 30),
            stub.substr(size_t(h.MarkerAt) + 30));
}

// The folder, the command and the startup message go to the stub as they are: UTF-8 is the
// stub's character set, so text in any script is kept.
TEST_F(SfxPack, ConfigurationStringsInTheStubsCharacterSet) {
  e2e::WriteFile(dir_ / "tree" / "A.TXT", "a");
  path out = dir_ / "out.exe";
  auto packed = Pack(out, {"--folder", "C:\\\u0423\u0441\u0442\u0430\u043d\u043e\u0432\u043a\u0430", "--run", "\u00fcber.bat", "--message",
                           "caf\u00e9 \u20ac \u65e5\u672c", (dir_ / "tree").string()});
  ASSERT_EQ(packed.exitCode, 0) << packed.err;
  std::string file = e2e::ReadFile(out);
  EXPECT_EQ(ziptest::ConfigStrings(file, ziptest::ReadHeader(file)),
            (std::vector<std::string>{"C:\\\u0423\u0441\u0442\u0430\u043d\u043e\u0432\u043a\u0430", "\u00fcber.bat", "", "caf\u00e9 \u20ac \u65e5\u672c"}));
  EXPECT_NE(Pack(dir_ / "bad.exe", {"--folder", "C:\\caf\xE9", (dir_ / "tree").string()}).exitCode, 0);
}

TEST_F(SfxPack, ShortNamesNoConfigAndNoCrc) {
  e2e::WriteFile(dir_ / "a" / "README.TXT", "x");
  e2e::WriteFile(dir_ / "a" / "SUB" / "data_1.bin", "y");
  path out = dir_ / "out.exe";
  auto packed = Pack(out, {"--no-crc", "--level", "0", (dir_ / "a").string()});
  ASSERT_EQ(packed.exitCode, 0) << packed.err;
  std::string file = e2e::ReadFile(out);
  ziptest::Header h = ziptest::ReadHeader(file);
  EXPECT_EQ(h.Flags, 0);
  EXPECT_EQ(h.Flags2, 0);
  EXPECT_EQ(h.StubCrc, 0u);
  EXPECT_EQ(h.ConfigOffset, 0u);
  EXPECT_EQ(h.ArchiveOffset, FakeStub().size());
  std::string error;
  for (const auto& e : ziptest::WalkLocalEntries(file, h, &error)) EXPECT_EQ(e.Method, 0);
  EXPECT_EQ(error, "");
}

TEST_F(SfxPack, EncryptedEntriesOpenWithThePasswordOnly) {
  path tree = MakeTree();
  path out = dir_ / "out.exe";
  const std::string password = "Secret pass 42";
  e2e::WriteFile(dir_ / "pw", password + "\nsecond line ignored\n");
  auto packed = Pack(out, {"--password-file", (dir_ / "pw").string(), tree.string()});
  ASSERT_EQ(packed.exitCode, 0) << packed.err;
  std::string file = e2e::ReadFile(out);
  ziptest::Header h = ziptest::ReadHeader(file);
  EXPECT_EQ(h.Flags2 & 0x01, 0x01);
  EXPECT_EQ(file.find(password), std::string::npos);
  EXPECT_EQ((packed.out + packed.err).find(password), std::string::npos);

  EXPECT_EQ(RunTool({"/usr/bin/unzip", "-P", password, "-t", out.string()}).exitCode, 0);
  EXPECT_NE(RunTool({"/usr/bin/unzip", "-P", "wrong", "-t", out.string()}).exitCode, 0);
  std::string sevenZip = Tool({"7z", "7zz"});
  if (!sevenZip.empty()) {
    auto t = RunTool({sevenZip, "t", "-p" + password, out.string()});
    EXPECT_EQ(t.exitCode, 0) << t.out << t.err;
  }
  // Two runs never share an encryption header: it comes from the random source.
  path again = dir_ / "again.exe";
  ASSERT_EQ(Pack(again, {"--password-file", (dir_ / "pw").string(), tree.string()}).exitCode, 0);
  std::string second = e2e::ReadFile(again);
  ziptest::Header h2 = ziptest::ReadHeader(second);
  EXPECT_NE(file.substr(h.ArchiveOffset, 200), second.substr(h2.ArchiveOffset, 200));
}

// --encrypt on a terminal (a pseudo-terminal driven by Python): asked twice, never echoed.
TEST_F(SfxPack, EncryptAsksTwiceWithoutEcho) {
  e2e::WriteFile(dir_ / "tree" / "A.TXT", "alpha\n");
  path out = dir_ / "out.exe";
  auto r = RunOnTerminal(dir_.path(),
                         {e2e::PackPath().string(), "--stub", stub_.string(), "-o", out.string(),
                          "--encrypt", (dir_ / "tree").string()},
                         {{"Password: ", "typed secret"}, {"again: ", "typed secret"}});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("typed secret"), std::string::npos) << r.out;
  EXPECT_EQ(RunTool({"/usr/bin/unzip", "-P", "typed secret", "-t", out.string()}).exitCode, 0);
}

// Python's zipfile writing to a stream it cannot seek leaves CRC and sizes to data descriptors.
const char PythonZipScript[] = R"(
import sys, zipfile
class Stream:
    def __init__(self, f): self.f = f
    def write(self, b): return self.f.write(b)
    def flush(self): self.f.flush()
with open(sys.argv[1], 'wb') as raw:
    raw.write(b'prefix bytes before the archive')
    with zipfile.ZipFile(Stream(raw), 'w', zipfile.ZIP_DEFLATED) as z:
        z.writestr('caf\u00e9/menu.txt', 'soup of the day\n' * 100)
        z.writestr('stored.bin', bytes(range(256)) * 4, compress_type=zipfile.ZIP_STORED)
        with z.open('streamed-data.txt', 'w') as f:
            f.write(b'written in pieces\n' * 50)
)";

TEST_F(SfxPack, ZipWithDataDescriptorsGetsRealLocalHeaders) {
  path zip = dir_ / "py.zip";
  e2e::WriteFile(dir_ / "mk.py", PythonZipScript);
  auto made = RunTool({Tool({"python3"}), (dir_ / "mk.py").string(), zip.string()});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  ASSERT_NE(e2e::ReadFile(zip).find(std::string("PK\x07\x08", 4)), std::string::npos)
      << "zipfile wrote no data descriptors";

  path out = dir_ / "out.exe";
  auto packed = Pack(out, {"--zip", zip.string()});
  ASSERT_EQ(packed.exitCode, 0) << packed.err;
  std::string file = e2e::ReadFile(out);
  ziptest::Header h = ziptest::ReadHeader(file);
  std::string error;
  auto entries = ziptest::WalkLocalEntries(file, h, &error);
  EXPECT_EQ(error, "");
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].Name, "caf\xC3\xA9/menu.txt");  // UTF-8 as it is, with bit 11
  EXPECT_EQ(entries[0].Flags & 0x800, 0x800);
  for (const auto& e : entries) EXPECT_EQ(e.Flags & 8, 0) << e.Name;
  EXPECT_EQ(h.TotalSize, 1600u + 1024u + 900u);
  EXPECT_EQ(h.Flags & 0x08, 0x08);  // "streamed-data.txt" is no 8.3 name

  EXPECT_EQ(RunTool({"/usr/bin/unzip", "-t", out.string()}).exitCode, 0);
  std::string sevenZip = Tool({"7z", "7zz"});
  if (!sevenZip.empty()) {
    EXPECT_EQ(RunTool({sevenZip, "t", out.string()}).exitCode, 0);
  }
}

// Info-ZIP's zip writing encrypted entries to a pipe: flag bit 3 and data descriptors. The
// entries keep bit 3 (their password check byte is the time's high byte then) with a 16-byte
// descriptor, and the header's encrypted flag is set by itself.
TEST_F(SfxPack, EncryptedZipFromAPipeKeepsItsCheckBytes) {
  std::string zipTool = Tool({"zip"});
  if (zipTool.empty()) GTEST_SKIP() << "Info-ZIP's zip is not installed";
  e2e::WriteFile(dir_ / "in" / "notes.txt", std::string(3000, 'n') + "\n");
  e2e::WriteFile(dir_ / "in" / "b.txt", "bee\n");
  e2e::WriteFile(dir_ / "mk.sh", "cd \"$1\" && \"$2\" -q -P pw - notes.txt b.txt > \"$3\"\n");
  path zip = dir_ / "piped.zip";
  auto made = RunTool({Tool({"sh"}), (dir_ / "mk.sh").string(), (dir_ / "in").string(), zipTool,
                       zip.string()});
  ASSERT_EQ(made.exitCode, 0) << made.err;

  path out = dir_ / "out.exe";
  auto packed = Pack(out, {"--zip", zip.string()});
  ASSERT_EQ(packed.exitCode, 0) << packed.err;
  std::string file = e2e::ReadFile(out);
  ziptest::Header h = ziptest::ReadHeader(file);
  EXPECT_EQ(h.Flags2 & 0x01, 0x01);
  std::string error;
  auto entries = ziptest::WalkLocalEntries(file, h, &error);
  EXPECT_EQ(error, "");
  ASSERT_EQ(entries.size(), 2u);
  for (const auto& e : entries) EXPECT_EQ(e.Flags & 9, 9) << e.Name;
  EXPECT_EQ(RunTool({"/usr/bin/unzip", "-P", "pw", "-t", out.string()}).exitCode, 0);
  std::string sevenZip = Tool({"7z", "7zz"});
  if (!sevenZip.empty()) {
    EXPECT_EQ(RunTool({sevenZip, "t", "-ppw", out.string()}).exitCode, 0);
  }
  // A password for entries that already have one is refused.
  e2e::WriteFile(dir_ / "pw", "other\n");
  auto twice = Pack(dir_ / "twice.exe", {"--password-file", (dir_ / "pw").string(), "--zip", zip.string()});
  EXPECT_NE(twice.exitCode, 0);
  EXPECT_NE(twice.err.find("encrypted already"), std::string::npos) << twice.err;
  EXPECT_FALSE(fs::exists(dir_ / "twice.exe"));
}

struct Refusal {
  const char* what;
  std::vector<std::string> args;  // "TREE" stands for a small tree, "ZIP:x" for Python's zip x
  const char* message;            // part of the one message on standard error
};

TEST_F(SfxPack, RefusalsLeaveOneMessageAndNoOutput) {
  e2e::WriteFile(dir_ / "tree" / "a.txt", "a");
  e2e::WriteFile(dir_ / "nomarker", "no header in here");
  e2e::WriteFile(dir_ / "mkzip.py", R"(
import sys, zipfile
kind, name = sys.argv[1], sys.argv[2]
if kind == 'bzip2':
    with zipfile.ZipFile(name, 'w', zipfile.ZIP_BZIP2) as z: z.writestr('a.txt', 'x' * 100)
elif kind == 'multidisk':
    with zipfile.ZipFile(name, 'w') as z: z.writestr('a.txt', 'x')
    data = bytearray(open(name, 'rb').read())
    end = data.rfind(b'PK\x05\x06')
    data[end + 4] = 1  # the number of this disk
    open(name, 'wb').write(data)
else:
    # A ZIP64 end record, and the end record deferring to it with its marks.
    zipfile.ZIP_FILECOUNT_LIMIT = 0
    with zipfile.ZipFile(name, 'w') as z: z.writestr('a.txt', 'x')
    data = bytearray(open(name, 'rb').read())
    end = data.rfind(b'PK\x05\x06')
    data[end + 8:end + 12] = b'\xff' * 4
    open(name, 'wb').write(data)
)");
  for (const char* kind : {"bzip2", "zip64", "multidisk"}) {
    ASSERT_EQ(RunTool({Tool({"python3"}), (dir_ / "mkzip.py").string(), kind, (dir_ / (std::string(kind) + ".zip")).string()}).exitCode, 0);
  }
  std::string tree = (dir_ / "tree").string();
  const std::vector<Refusal> cases = {
      {"bzip2 method", {"--zip", (dir_ / "bzip2.zip").string()}, "compression method 12"},
      {"ZIP64", {"--zip", (dir_ / "zip64.zip").string()}, "ZIP64"},
      {"multi-disk", {"--zip", (dir_ / "multidisk.zip").string()}, "multi-disk"},
      {"folder too long", {"--folder", std::string(261, 'f'), tree}, "--folder"},
      {"command too long", {"--run", std::string(100, 'r'), tree}, "--run"},
      {"message too long", {"--message", std::string(514, 'm'), tree}, "--message"},
      {"a name that is no UTF-8", {(dir_ / "tree").string(), "NONCP"}, "not valid UTF-8"},
      {"missing path", {(dir_ / "nothing").string()}, "cannot be read"},
      {"not a stub", {"--stub", (dir_ / "nomarker").string(), tree}, "no header marker"},
      {"empty password file", {"--password-file", (dir_ / "emptypw").string(), tree}, "empty"},
      {"not a zip", {"--zip", (dir_ / "tree" / "a.txt").string()}, "not a ZIP archive"},
  };
  e2e::WriteFile(dir_ / "emptypw", "\n");
  e2e::WriteFile(dir_ / "caf\xE9.txt", "x");  // Latin-1 bytes: no UTF-8
  for (const Refusal& c : cases) {
    std::vector<std::string> args = c.args;
    for (auto& a : args) {
      if (a == "NONCP") a = (dir_ / "caf\xE9.txt").string();
    }
    path out = dir_ / "refused.exe";
    auto r = Pack(out, args);
    EXPECT_NE(r.exitCode, 0) << c.what;
    EXPECT_EQ(r.err.rfind("sfxpack: ", 0), 0u) << c.what << ": " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.what << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
    EXPECT_FALSE(fs::exists(out)) << c.what;
    for (const auto& f : fs::directory_iterator(dir_.path())) {
      EXPECT_EQ(f.path().filename().string().find("refused.exe.tmp"), std::string::npos) << c.what;
    }
  }
}

// An output file inside the folder being packed is never packed into its successor.
TEST_F(SfxPack, OutputInsideThePackedFolderIsLeftOut) {
  e2e::WriteFile(dir_ / "tree" / "A.TXT", "a");
  path out = dir_ / "tree" / "self.exe";
  ASSERT_EQ(Pack(out, {(dir_ / "tree").string()}).exitCode, 0);
  ASSERT_EQ(Pack(out, {(dir_ / "tree").string()}).exitCode, 0);
  std::string file = e2e::ReadFile(out);
  std::string error;
  auto entries = ziptest::WalkLocalEntries(file, ziptest::ReadHeader(file), &error);
  ASSERT_EQ(entries.size(), 1u) << error;
  EXPECT_EQ(entries[0].Name, "A.TXT");
}

TEST_F(SfxPack, InfoRefusesAFileWithoutHeader) {
  e2e::WriteFile(dir_ / "plain.txt", "nothing here");
  auto r = RunTool({e2e::PackPath().string(), "info", (dir_ / "plain.txt").string()});
  EXPECT_NE(r.exitCode, 0);
  EXPECT_NE(r.err.find("not a self-extracting file"), std::string::npos) << r.err;
}

TEST_F(SfxPack, InfoDescribesTheFileAndItsChecks) {
  e2e::WriteFile(dir_ / "tree" / "A.TXT", "hello");
  path out = dir_ / "out.exe";
  ASSERT_EQ(Pack(out, {"--folder", "C:\\DEMO", (dir_ / "tree").string()}).exitCode, 0);
  auto info = RunTool({e2e::PackPath().string(), "info", out.string()});
  EXPECT_EQ(info.exitCode, 0) << info.err;
  for (const char* line : {"stub-crc-check: ok\n", "end-record-check: ok\n", "folder: C:\\DEMO\n",
                           "entries: 1\n", "long-names: no\n", "total-size: 5\n"}) {
    EXPECT_NE(info.out.find(line), std::string::npos) << line << info.out;
  }
  EXPECT_NE(info.out.find("entry: stored size=5"), std::string::npos) << info.out;

  // One byte of the stub changed: the CRC no longer checks out.
  std::string file = e2e::ReadFile(out);
  file[3] ^= 0x20;
  e2e::WriteFile(dir_ / "damaged.exe", file);
  auto damaged = RunTool({e2e::PackPath().string(), "info", (dir_ / "damaged.exe").string()});
  EXPECT_NE(damaged.exitCode, 0);
  EXPECT_NE(damaged.out.find("stub-crc-check: bad"), std::string::npos) << damaged.out;
}

}  // namespace

namespace {

// A fake Windows stub: an MZ header pointing to PE32+ headers (the checksum field holding what
// an earlier link left there), then the header marker as in the fake stub.
std::string FakePeStub() {
  std::string stub(0x200, '\0');
  stub[0] = 'M';
  stub[1] = 'Z';
  stub[0x3C] = char(0x80);
  stub.replace(0x80, 4, std::string("PE\0\0", 4));
  stub[0x80 + 20] = char(0xF0);  // the optional header's size
  stub[0x80 + 24] = 0x0B;        // PE32+
  stub[0x80 + 25] = 0x02;
  stub[0x80 + 24 + 108] = 16;                          // data directories
  stub.replace(0x80 + 24 + 64, 4, "\x12\x34\x56\x78");  // a stale checksum
  return stub + packtest::FakeStub();
}

// The checksum as the system's loader computes it: the file's 16-bit words, the field itself
// as zero, summed with the carries wrapped around, plus the file's length.
uint32_t LoaderChecksum(std::string file, size_t fieldAt) {
  const size_t length = file.size();
  file.replace(fieldAt, 4, std::string(4, '\0'));
  if (length % 2 != 0) file.push_back('\0');
  uint64_t total = 0;
  for (size_t i = 0; i < file.size(); i += 2) total += uint8_t(file[i]) | uint32_t(uint8_t(file[i + 1])) << 8;
  while (total > 0xFFFF) total = (total & 0xFFFF) + (total >> 16);
  return uint32_t(total + length);
}

}  // namespace

// The PE checksum covers the whole file: sfxpack writes it once the archive is behind the stub,
// and the stub's own check still passes.
TEST_F(SfxPack, WindowsStubGetsTheChecksumOfTheWholeFile) {
  e2e::WriteFile(stub_, FakePeStub());
  e2e::WriteFile(dir_ / "tree" / "B.BIN", std::string(200000, 'x') + std::string(70001, '\xff'));
  // Stored, two files one byte apart (an odd length and an even one: a half word at the end);
  // then compressed, which the pieces of the read-back meet at other places.
  bool lengths[2] = {false, false};
  for (const auto& [level, text] : {std::pair{"0", "a"}, {"0", "ab"}, {"6", "ab"}}) {
    SCOPED_TRACE(std::string("level ") + level + ", " + text);
    e2e::WriteFile(dir_ / "tree" / "A.TXT", text);
    path out = dir_ / "out.exe";
    ASSERT_EQ(Pack(out, {"-q", "--level", level, (dir_ / "tree").string()}).exitCode, 0);
    std::string file = e2e::ReadFile(out);
    const size_t fieldAt = 0x80 + 24 + 64;
    const uint32_t stored = uint8_t(file[fieldAt]) | uint32_t(uint8_t(file[fieldAt + 1])) << 8 |
                            uint32_t(uint8_t(file[fieldAt + 2])) << 16 | uint32_t(uint8_t(file[fieldAt + 3])) << 24;
    lengths[file.size() % 2] = true;
    EXPECT_EQ(stored, LoaderChecksum(file, fieldAt));
    auto info = Sfxpack({"info", out.string()});
    EXPECT_NE(info.out.find("stub-crc-check: ok"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("stub-kind: windows (PE32+)"), std::string::npos) << info.out;
  }
  EXPECT_TRUE(lengths[0] && lengths[1]) << "an odd and an even file length";
}

// With a Windows stub the names that it refuses (Windows would read them as a device, a data
// stream or a folder above) are refused here already, from a folder and from a ZIP archive; the
// Linux stub writes them as they are, and ordinary names pass with both.
TEST_F(SfxPack, WindowsStubRefusesTheNamesItWouldRefuse) {
  const path windowsStub = dir_ / "pe-stub";
  e2e::WriteFile(windowsStub, FakePeStub());
  auto pack = [&](const path& stub, std::vector<std::string> args) {
    std::vector<std::string> argv = {e2e::PackPath().string(), "-q", "--stub", stub.string(), "-o",
                                     (dir_ / "out.exe").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return packtest::RunTool(argv, dir_.path());
  };
  int n = 0;
  for (const char* name : {"sub/a:b.txt", "notes/nul.txt", "Com1.log", ".../x.txt", "sub/. ./x", "a?b.txt", "x<y|z"}) {
    SCOPED_TRACE(name);
    const path tree = dir_ / ("tree" + std::to_string(n++));
    e2e::WriteFile(tree / "fine.txt", "fine");
    e2e::WriteFile(tree / name, "hostile");
    auto refused = pack(windowsStub, {tree.string()});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("Windows cannot hold the name as it is"), std::string::npos) << refused.err;
    EXPECT_FALSE(fs::exists(dir_ / "out.exe"));
    EXPECT_EQ(pack(stub_, {tree.string()}).exitCode, 0);
    fs::remove(dir_ / "out.exe");
  }
  const path ordinary = dir_ / "ordinary";
  for (const char* name : {"my file.txt", "x..y", "..x", "console.txt", "dir with space/nul_.txt",
                           "\xCE\xA9\xE2\x89\x88\xC2\xBD.txt", "box\xE2\x94\x80\xE2\x94\x82\xE2\x94\xBC.txt"}) {
    e2e::WriteFile(ordinary / name, "x");
  }
  auto packed = pack(windowsStub, {ordinary.string()});
  EXPECT_EQ(packed.exitCode, 0) << packed.err;

  ASSERT_EQ(packtest::RunTool({packtest::Tool({"python3"}), "-c",
                               "import zipfile; z = zipfile.ZipFile('streams.zip', 'w'); "
                               "z.writestr('ok.txt', 'x'); z.writestr('c.txt::$DATA', 'y'); z.close()"},
                              dir_.path())
                .exitCode,
            0);
  auto fromZip = pack(windowsStub, {"--zip", (dir_ / "streams.zip").string()});
  EXPECT_EQ(fromZip.exitCode, 1);
  EXPECT_NE(fromZip.err.find("entry c.txt::$DATA: Windows cannot hold the name"), std::string::npos) << fromZip.err;
}
