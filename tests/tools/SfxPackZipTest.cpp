// sfxpack --zip on archives from strangers: the output holds exactly the central directory's
// entries and nothing hidden; archives that lie (local headers that disagree, entries that
// share data, offsets that point elsewhere) and names the stub would refuse are refused with
// the entry named; oversize inputs are refused from their size at once; and names are read as
// other tools write them and written so that unzip, 7-Zip, Python and bsdtar list them alike.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <utility>
#include <string>
#include <vector>

#include "SfxPackSupport.h"
#include "ZipBuilding.h"
#include "ZipReading.h"

namespace {

using namespace packtest;
using ziptest::ZipItem;
using ziptest::ZipLies;
namespace fs = std::filesystem;

std::vector<std::string> LocalNames(const std::string& file) {
  std::string error;
  std::vector<std::string> names;
  for (const auto& e : ziptest::WalkLocalEntries(file, ziptest::ReadHeader(file), &error)) {
    names.push_back(e.Name);
  }
  EXPECT_EQ(error, "");
  return names;
}

// A local entry that the central directory does not list, between two listed ones, is not
// carried into the output; the listed entries are, each once. Bit 3 set in a central record
// alone means no descriptor behind the data (the local header decides).
TEST_F(PackFixture, ZipOutputHoldsExactlyTheListedEntries) {
  std::vector<ZipItem> items(3);
  items[0].Name = "first.txt";
  items[0].Data = "one\n";
  items[1].Name = "smuggled.txt";
  items[1].Data = "not listed anywhere\n";
  items[1].Listed = false;
  items[2].Name = "second.txt";
  items[2].Data = "two\n";
  items[2].Flags = 0x0008;
  items[2].LocalFlags = 0;
  e2e::WriteFile(dir_ / "in.zip", ziptest::BuildZip(items));
  auto unzipList = RunTool({"/usr/bin/unzip", "-Z1", (dir_ / "in.zip").string()});
  ASSERT_EQ(unzipList.out, "first.txt\nsecond.txt\n");  // what every tool lists

  path out = dir_ / "out";
  auto r = Pack(out, {"-q", "--zip", (dir_ / "in.zip").string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::string file = e2e::ReadFile(out);
  EXPECT_EQ(LocalNames(file), (std::vector<std::string>{"first.txt", "second.txt"}));
  EXPECT_EQ(file.find("smuggled"), std::string::npos);
  EXPECT_EQ(RunTool({"/usr/bin/unzip", "-tq", out.string()}).exitCode, 0);
}

struct Refused {
  const char* what;
  std::vector<ZipItem> items;
  ZipLies lies;
  const char* message;  // part of the one line on standard error
};

ZipItem Item(const std::string& name, const std::string& data = "data\n") {
  ZipItem it;
  it.Name = name;
  it.Data = data;
  return it;
}

TEST_F(PackFixture, LyingArchivesAndUnsafeNamesAreRefusedWithTheEntryNamed) {
  ZipItem renamed = Item("shown.txt");
  renamed.LocalName = "other.txt";
  ZipItem deflatedLocally = Item("method.txt");
  deflatedLocally.LocalMethod = 8;
  std::vector<ZipItem> bomb = {Item("kernel.bin", std::string(1000, 'k'))};
  for (int i = 0; i < 5; ++i) {
    ZipItem copy = Item("kernel.bin", std::string(1000, 'k'));  // its local header's name
    copy.SharesLocalOf = 0;
    bomb.push_back(copy);
  }
  ZipItem latin1 = Item("caf\xE9.txt");  // marked UTF-8, is Latin-1
  latin1.Flags = 0x0800;
  const std::vector<Refused> cases = {
      {"overlapping entries", bomb, {}, "entries kernel.bin and kernel.bin overlap"},
      {"local name differs", {Item("a.txt"), renamed}, {}, "entry shown.txt: its local header disagrees"},
      {"local method differs", {deflatedLocally}, {}, "entry method.txt: its local header disagrees"},
      // The directory offset larger than the real one: every local offset shifts below zero.
      {"directory offset too large", {Item("a.txt"), Item("b.txt")}, {"", 1000, 0},
       "entry a.txt: its local header lies outside the archive"},
      {"directory offset too small", {Item("a.txt"), Item("b.txt")}, {"", -20, 0},
       "local header"},
      {"records and size disagree", {Item("a.txt"), Item("b.txt")}, {"", 0, -1},
       "its size does not match its 1 records"},
      {"parent folder", {Item("../evil.txt")}, {}, "entry ../evil.txt: a '..' in the name"},
      {"deep parent", {Item("a/b/../../../evil.txt")}, {}, "a '..' in the name"},
      {"absolute", {Item("/etc/evil")}, {}, "entry /etc/evil: an absolute path"},
      {"backslash absolute", {Item("\\windows\\evil")}, {}, "an absolute path"},
      {"drive", {Item("C:\\evil.txt")}, {}, "entry C:\\evil.txt: the name starts with a drive"},
      {"escape sequence", {Item("a\x1b]0;owned\x07.txt")}, {}, "entry a^[]0;owned^G.txt: the name holds a control character"},
      {"marked UTF-8, is not", {latin1}, {}, "entry caf\\xE9.txt: the name is not valid UTF-8"},
      {"a NUL in the name", {Item(std::string("nul\0hidden.txt", 14))}, {}, "the name holds a control character"},
      {"the folder itself", {Item("./.")}, {}, "entry ./.: the name is '.' parts only"},
  };
  for (const Refused& c : cases) {
    e2e::WriteFile(dir_ / "in.zip", ziptest::BuildZip(c.items, c.lies));
    path out = dir_ / "refused";
    auto r = Pack(out, {"--zip", (dir_ / "in.zip").string()});
    EXPECT_EQ(r.exitCode, 1) << c.what;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.what << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << c.what;
    EXPECT_FALSE(fs::exists(out)) << c.what;
  }
}

// An entry whose data does not match its record (CRC-32, size, a stream that is no DEFLATE or
// ends early) is refused while it is copied, naming the entry; no output is left. An archive
// that a stub would extract whole still packs, deflated or stored.
TEST_F(PackFixture, DamagedEntriesAreRefusedWhileCopied) {
  const std::string text(100000, 't');
  auto item = [&](const std::string& name, bool deflate) {
    ZipItem it = Item(name, text);
    if (deflate) it.Packed = ziptest::Deflated(text);
    return it;
  };
  ZipItem storedCrc = item("stored.txt", false), deflatedCrc = item("deflated.txt", true),
          longer = item("longer.txt", true), shorter = item("shorter.txt", false), invalid = item("invalid.txt", true),
          cut = item("cut.txt", true);
  storedCrc.CrcFlip = 1;
  deflatedCrc.CrcFlip = 0x80000000;
  longer.SizeDelta = -10;
  shorter.SizeDelta = 1;
  invalid.Packed = std::string("\x07\x00\x00\x00", 4) + invalid.Packed;  // block type 3
  cut.Packed.resize(cut.Packed.size() / 2);
  const std::vector<std::pair<ZipItem, const char*>> cases = {
      {storedCrc, "entry stored.txt is damaged: its CRC-32 is"},
      {deflatedCrc, "entry deflated.txt is damaged: its CRC-32 is"},
      {longer, "entry longer.txt is damaged: it holds"},
      {shorter, "entry shorter.txt is damaged: it holds 100000 bytes where its record says 100001"},
      {invalid, "entry invalid.txt is damaged: its compressed data is invalid"},
      {cut, "entry cut.txt is damaged: its compressed data ends before its stream does"},
  };
  for (const auto& [damaged, message] : cases) {
    e2e::WriteFile(dir_ / "in.zip", ziptest::BuildZip({Item("first.txt"), damaged}));
    path out = dir_ / "refused";
    auto r = Pack(out, {"--zip", (dir_ / "in.zip").string()});
    EXPECT_EQ(r.exitCode, 1) << message;
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_FALSE(fs::exists(out)) << message;
    for (const auto& left : fs::directory_iterator(dir_.path())) {
      EXPECT_EQ(left.path().filename().string().find("refused.tmp"), std::string::npos) << left.path();
    }
  }
  e2e::WriteFile(dir_ / "in.zip", ziptest::BuildZip({item("stored.txt", false), item("deflated.txt", true)}));
  auto r = Pack(dir_ / "whole", {"--zip", (dir_ / "in.zip").string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
}

// Inputs over the format's 4 GiB are refused from their size: a sparse file that would take
// minutes to read is refused at once. A password file without a line feed is read only up to
// the longest line a password can have.
TEST_F(PackFixture, OversizeInputsAreRefusedBeforeTheyAreRead) {
  for (const char* name : {"huge.zip", "huge.bin", "half1.bin", "half2.bin"}) {
    std::ofstream(dir_ / name).put('P');
  }
  fs::resize_file(dir_ / "huge.zip", 5ull << 30);
  fs::resize_file(dir_ / "huge.bin", 5ull << 30);
  fs::resize_file(dir_ / "half1.bin", 2200ull << 20);
  fs::resize_file(dir_ / "half2.bin", 2200ull << 20);
  e2e::WriteFile(dir_ / "a.txt", "a");
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const std::vector<Case> cases = {
      {{"--zip", "huge.zip"}, "huge.zip: 5368709120 bytes, larger than 4 GiB"},
      {{"huge.bin"}, "huge.bin: larger than 4 GiB"},
      {{"half1.bin", "half2.bin"}, "half2.bin: the files add up to more than 4 GiB"},
      {{"--password-file", "/dev/zero", "a.txt"}, "/dev/zero: the password's line is longer than"},
  };
  for (const Case& c : cases) {
    e2e::ProcessRequest run;
    run.argv = {e2e::PackPath().string(), "--stub", stub_.string(), "-o", "out"};
    run.argv.insert(run.argv.end(), c.args.begin(), c.args.end());
    run.cwd = dir_.path();
    run.timeoutSeconds = 10;  // reading 5 GiB would not fit
    auto r = e2e::RunProcess(run);
    EXPECT_EQ(r.exitCode, 1) << c.message << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir_ / "out"));
  }
}

// How names are read: flag bit 11 and Info-ZIP's Unicode path field say UTF-8; Info-ZIP's zip
// on Unix stores the host's UTF-8 names as they are, without the flag; anything else is code
// page 437. Each is stored as its UTF-8 (bit 11 where it is not ASCII), which the stub writes
// as it is, and the output is listed with the same names by unzip, 7-Zip, Python's zipfile and
// bsdtar.
TEST_F(PackFixture, NamesReadAndWrittenAsEveryToolListsThem) {
  struct NameCase {
    const char* what;
    ZipItem item;
    std::string stored;  // the name stored for the stub
    std::string utf8;    // what the peers list
  };
  auto item = [](std::string name, uint16_t flags, uint16_t madeBy, std::string extra = "") {
    ZipItem it = Item(name);
    it.Flags = flags;
    it.MadeBy = madeBy;
    it.Extra = extra;
    return it;
  };
  const std::string unicode = "\xC3\x9Cn\xC3\xAF" "c\xC3\xB6" "d\xC3\xA9.txt";  // Ünïcödé.txt
  const std::vector<NameCase> cases = {
      {"made on Unix, UTF-8 without bit 11", item(unicode, 0, 0x0314), unicode, unicode},
      {"bit 11", item("caf\xC3\xA9.txt", 0x0800, 0x0014), "caf\xC3\xA9.txt", "caf\xC3\xA9.txt"},
      {"Unicode path field", item("na_ve.txt", 0, 0x0014, ziptest::UnicodePathField("na_ve.txt", "na\xC3\xAFve.txt")),
       "na\xC3\xAFve.txt", "na\xC3\xAFve.txt"},
      {"Unicode path field with a stale CRC", item("stale.txt", 0, 0x0014, ziptest::UnicodePathField("stale.txt", "st\xC3\xA5le.txt", 1)),
       "stale.txt", "stale.txt"},
      {"made on MS-DOS, code page 437", item("\x82t\x82.txt", 0, 0x0014), "\xC3\xA9t\xC3\xA9.txt", "\xC3\xA9t\xC3\xA9.txt"},
      {"made on Unix, not UTF-8: code page 437", item("\x9C" "5.txt", 0, 0x0314), "\xC2\xA3" "5.txt", "\xC2\xA3" "5.txt"},
      {"plain ASCII", item("plain/readme.txt", 0, 0x0314), "plain/readme.txt", "plain/readme.txt"},
      // A cut-off extra field is dropped, so it cannot swallow the Unicode path field added here.
      {"a cut-off extra field", item("\x82t\x82-cut.txt", 0, 0x0014, std::string("UT\x09\x00\x03", 5)),
       "\xC3\xA9t\xC3\xA9-cut.txt", "\xC3\xA9t\xC3\xA9-cut.txt"},
  };
  std::vector<ZipItem> items;
  for (const NameCase& c : cases) items.push_back(c.item);
  e2e::WriteFile(dir_ / "in.zip", ziptest::BuildZip(items));
  path out = dir_ / "out";
  auto r = Pack(out, {"-q", "--zip", (dir_ / "in.zip").string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::string> expected;
  for (const NameCase& c : cases) expected.push_back(c.stored);
  EXPECT_EQ(LocalNames(e2e::ReadFile(out)), expected);

  // Each peer's listing of a file, one name a line.
  auto listings = [](const path& file) {
    std::map<std::string, std::string> utf8Locale = {{"LC_ALL", "C.UTF-8"}};
    std::string script = "import sys, zipfile\n"
                         "for i in zipfile.ZipFile(sys.argv[1]).infolist(): print(i.filename)\n";
    std::vector<std::pair<std::string, std::string>> lists = {
        {"unzip", RunTool({"/usr/bin/unzip", "-Z1", file.string()}, {}, utf8Locale).out},
        {"unzip in the C locale", RunTool({"/usr/bin/unzip", "-Z1", file.string()}, {}, {{"LC_ALL", "C"}}).out},
        {"zipfile", RunTool({Tool({"python3"}), "-c", script, file.string()}, {}, utf8Locale).out},
        {"bsdtar", RunTool({Tool({"bsdtar"}), "-tf", file.string()}, {}, utf8Locale).out}};
    std::string sevenZip = Tool({"7zz", "7z"});
    if (!sevenZip.empty()) {
      lists.push_back({"7-Zip", RunTool({sevenZip, "l", "-ba", file.string()}, {}, utf8Locale).out});
    }
    return lists;
  };
  for (const auto& [peer, list] : listings(out)) {
    for (const NameCase& c : cases) {
      EXPECT_NE(list.find(c.utf8 + "\n"), std::string::npos) << peer << ": " << c.what << "\n" << list;
    }
  }

  // Files of the host with such names, packed from a folder, are listed alike.
  e2e::WriteFile(dir_ / "tree" / unicode, "u");
  e2e::WriteFile(dir_ / "tree" / "caf\xC3\xA9" / "menu.txt", "m");
  path fromFolder = dir_ / "folder";
  ASSERT_EQ(Pack(fromFolder, {"-q", (dir_ / "tree").string()}).exitCode, 0);
  EXPECT_EQ(LocalNames(e2e::ReadFile(fromFolder)),
            (std::vector<std::string>{"caf\xC3\xA9/", "caf\xC3\xA9/menu.txt", unicode}));
  for (const auto& [peer, list] : listings(fromFolder)) {
    for (const std::string& name : {unicode, std::string("caf\xC3\xA9/menu.txt")}) {
      EXPECT_NE(list.find(name + "\n"), std::string::npos) << peer << ": " << name << "\n" << list;
    }
  }
}

// ZIP64 as streaming tools write it for small entries, built field by field: Info-ZIP's zip
// reading a pipe marks the local sizes and gives them (zero, with flag bit 3, behind which a
// descriptor with 64-bit sizes follows) in a ZIP64 field, and writing to a file adds a ZIP64
// end record; other tools mark central values. Where every value fits in 32 bits the archive
// is packed as the 32-bit archive it is, its ZIP64 fields dropped; where one does not, or the
// ZIP64 end record tells another story, it is refused.
struct Zip64Layout {
  bool streamed = false;          // flag bit 3, zero sizes in the local field, a 24-byte descriptor
  bool zip64End = false;          // a ZIP64 end record and its locator before the end record
  bool centralMarks = false;      // central sizes and offset marked, their values in a field
  uint64_t centralSize = 0;       // not 0: the central field's uncompressed size instead
  uint64_t zip64EndEntries = 1;   // the count the ZIP64 end record states
  uint16_t endEntries = 1;        // the count the end record states
};

std::string Put64(uint64_t v) {
  std::string s;
  ziptest::Put32(s, uint32_t(v));
  ziptest::Put32(s, uint32_t(v >> 32));
  return s;
}

std::string Zip64Archive(const Zip64Layout& z, const std::string& data) {
  using ziptest::Put16;
  using ziptest::Put32;
  const uint32_t crc = ziptest::Crc(data), size = uint32_t(data.size());
  std::string zip;
  Put32(zip, 0x04034B50);
  Put16(zip, 45);
  Put16(zip, z.streamed ? 8 : 0);
  Put16(zip, 0);  // stored
  Put16(zip, 0x6000);
  Put16(zip, 0x5A21);
  Put32(zip, z.streamed ? 0 : crc);
  Put32(zip, 0xFFFFFFFF);
  Put32(zip, 0xFFFFFFFF);
  Put16(zip, 1);
  Put16(zip, 20);
  zip += "-" + ziptest::ExtraField(0x0001, Put64(z.streamed ? 0 : size) + Put64(z.streamed ? 0 : size)) + data;
  if (z.streamed) {
    Put32(zip, 0x08074B50);
    Put32(zip, crc);
    zip += Put64(size) + Put64(size);
  }
  const size_t central = zip.size();
  const std::string field = z.centralMarks
      ? ziptest::ExtraField(0x0001, Put64(z.centralSize ? z.centralSize : size) + Put64(size) + Put64(0)) : "";
  Put32(zip, 0x02014B50);
  Put16(zip, 0x031E);
  Put16(zip, 45);
  Put16(zip, z.streamed ? 8 : 0);
  Put16(zip, 0);
  Put16(zip, 0x6000);
  Put16(zip, 0x5A21);
  Put32(zip, crc);
  Put32(zip, z.centralMarks ? 0xFFFFFFFF : size);
  Put32(zip, z.centralMarks ? 0xFFFFFFFF : size);
  Put16(zip, 1);
  Put16(zip, uint32_t(field.size()));
  Put32(zip, 0);  // comment, disk
  Put16(zip, 0);
  Put32(zip, 0100644u << 16);
  Put32(zip, z.centralMarks ? 0xFFFFFFFF : 0);
  zip += "-" + field;
  const size_t directorySize = zip.size() - central;
  if (z.zip64End) {
    const size_t record = zip.size();
    Put32(zip, 0x06064B50);
    zip += Put64(44);
    Put16(zip, 0x031E);
    Put16(zip, 45);
    Put32(zip, 0);
    Put32(zip, 0);
    zip += Put64(z.zip64EndEntries) + Put64(z.zip64EndEntries) + Put64(directorySize) + Put64(central);
    Put32(zip, 0x07064B50);
    Put32(zip, 0);
    zip += Put64(record);
    Put32(zip, 1);
  }
  Put32(zip, 0x06054B50);
  Put32(zip, 0);
  Put16(zip, z.endEntries);
  Put16(zip, z.endEntries);
  Put32(zip, uint32_t(directorySize));
  Put32(zip, uint32_t(central));
  Put16(zip, 0);
  return zip;
}

TEST_F(PackFixture, Zip64FieldsWhoseValuesFitAreDroppedRealZip64IsRefused) {
  const std::string data = "streamed through a pipe\n";
  struct Case {
    const char* what;
    Zip64Layout layout;
    const char* refusal;  // nullptr: packed
  };
  const Case cases[] = {
      {"zip reading and writing a pipe", {true, false}, nullptr},
      {"zip reading a pipe, writing a file", {false, true}, nullptr},
      {"central values marked, fitting", {false, false, true}, nullptr},
      {"a size that needs 64 bits", {false, false, true, 0x100000000ull}, "uses ZIP64"},
      {"the ZIP64 end record disagrees", {false, true, false, 0, 2}, "disagrees with the end record"},
      {"the end record defers to the ZIP64 one", {false, true, false, 0, 1, 0xFFFF}, "a ZIP64 archive"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    e2e::WriteFile(dir_ / "in.zip", Zip64Archive(c.layout, data));
    if (c.refusal == nullptr) {
      // What the peers make of it (here: Info-ZIP's unzip, as the other tools do).
      EXPECT_EQ(RunTool({"/usr/bin/unzip", "-tq", (dir_ / "in.zip").string()}).exitCode, 0);
    }
    path out = dir_ / "out";
    fs::remove(out);
    auto r = Pack(out, {"-q", "--zip", (dir_ / "in.zip").string()});
    if (c.refusal != nullptr) {
      EXPECT_EQ(r.exitCode, 1);
      EXPECT_NE(r.err.find(c.refusal), std::string::npos) << r.err;
      EXPECT_FALSE(fs::exists(out));
      continue;
    }
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string file = e2e::ReadFile(out);
    std::string error;
    const auto entries = ziptest::WalkLocalEntries(file, ziptest::ReadHeader(file), &error);
    EXPECT_EQ(error, "");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].Data, data);
    EXPECT_EQ(entries[0].Flags & 8, 0);
    // Plain 32-bit records: no ZIP64 field, record or version left.
    const std::string archive = file.substr(ziptest::ReadHeader(file).ArchiveOffset);
    EXPECT_EQ(archive.find(std::string("\x01\x00\x10\x00", 4)), std::string::npos);
    EXPECT_EQ(archive.find("PK\x06\x06"), std::string::npos);
    EXPECT_EQ(archive.find(std::string("PK\x03\x04\x2D\x00", 6)), std::string::npos);
    EXPECT_EQ(RunTool({"/usr/bin/unzip", "-tq", out.string()}).exitCode, 0);
  }
  // The same from Info-ZIP's zip itself, reading a pipe and writing to a pipe or a file.
  if (!fs::exists("/usr/bin/zip")) GTEST_SKIP() << "no Info-ZIP zip";
  for (const char* command : {"printf 'from a pipe\\n' | zip -q - - | cat > in.zip",
                              "printf 'from a pipe\\n' | zip -q - - > in.zip"}) {
    SCOPED_TRACE(command);
    fs::remove(dir_ / "in.zip");
    ASSERT_EQ(RunTool({"/bin/sh", "-c", command}, dir_.path()).exitCode, 0);
    path out = dir_ / "out";
    fs::remove(out);
    auto r = Pack(out, {"-q", "--zip", (dir_ / "in.zip").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string file = e2e::ReadFile(out);
    std::string error;
    const auto entries = ziptest::WalkLocalEntries(file, ziptest::ReadHeader(file), &error);
    EXPECT_EQ(error, "");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].Data, "from a pipe\n");
  }
}

}  // namespace
