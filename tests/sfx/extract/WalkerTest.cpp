// The archive walker and the entry stream on archives built byte by byte: what each archive
// ends in (result, message, files on disk), then the cases that need a closer look (truncation
// at every length, the position a deflated entry leaves, times, passwords, names).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include "ExtractFixture.h"

namespace sfxtest {
namespace {

using namespace sfx;

// Runs archives assembled in memory through the extractor and checks the return code, the message
// boxes, the files left on disk and the counters in State. The larger part is a table: WalkCases()
// lists the rows, and WalkTable runs one row per index, building that row's archive only then. The
// tests after it look at single behaviours in more detail. They typically follow one order:
// UseArchive(), then switches such as OverwriteSilently or PasswordText in State, then Run(), then
// the checks.
std::string Repeat(const std::string& piece, size_t bytes) {
  std::string out;
  while (out.size() < bytes) out += piece;
  // Cuts the last repetition so that the length is exact: "abcdefghij" at 100001 bytes ends in a
  // lone 'a'. The piece must not be empty, or the loop above would not end.
  out.resize(bytes);
  return out;
}

// A literal turns into a std::string only up to its first NUL, so data with zero bytes inside has
// to come as std::string(pointer, length).
Bytes Text(const std::string& s) { return ToBytes(s); }

// One row of the table. The archive is a function, so listing the rows compresses and encrypts
// nothing.
struct WalkCase {
  const char* what;
  std::function<Bytes()> archive;
  uint16_t code;
  int message;  // -1: no message box
  // Must name every file the run leaves, partial and empty ones too, because the whole tree is
  // compared. Parent folders are derived from the names, and "*" skips the contents but still
  // demands the file.
  std::vector<std::pair<std::string, std::string>> files;  // expected contents ("*": any)
  // Left null, State.PasswordText is not set by the test.
  const char* password = nullptr;
};

// 70000 bytes are more than twice DEFLATE's 32 KiB window, so the decoder has to wrap around it.
const std::string Lorem = Repeat("Lorem ipsum dolor sit amet, consectetur adipiscing elit. ", 70000);

std::vector<WalkCase> WalkCases() {
  return {
      {"stored and deflated files, folder entries, a comment",
       [] {
         return ZipBuilder()
             .Folder("docs/")
             .Add(File("docs/a.txt", "alpha\n"))
             .Add(File("docs/deep/b.txt", Lorem, 8))
             .Add(File("c.bin", std::string("\0\1\2\3\xff", 5)))
             .Finish("archive comment")
             .bytes();
       },
       0, -1,
       {{"docs/a.txt", "alpha\n"}, {"docs/deep/b.txt", Lorem}, {"c.bin", std::string("\0\1\2\3\xff", 5)}}},
      {"only folder entries: nothing is made",
       [] { return ZipBuilder().Folder("a/").Folder("a\\b\\").Finish().bytes(); }, 0, -1, {}},
      {"only an end record", [] { return ZipBuilder().EndRecordOnly().bytes(); }, 0, -1, {}},
      {"a folder entry with data: the data is taken as the next signature",
       [] {
         Entry e = File("d/", "DATA");
         return ZipBuilder().Add(e).Finish().bytes();
       },
       2, 25, {}},
      {"a folder entry with flag bit 3: its descriptor is taken as a record",
       [] {
         Entry e = File("d/", "");
         e.descriptor = true;
         return ZipBuilder().Add(e).Finish().bytes();
       },
       2, 25, {}},
      {"a data descriptor behind a file entry is passed over as 16 bytes",
       [] {
         Entry e = File("x.txt", "xyz");
         e.descriptor = true;
         return ZipBuilder().Add(e).Add(File("y.txt", "why")).Finish().bytes();
       },
       0, -1, {{"x.txt", "xyz"}, {"y.txt", "why"}}},
      {"an unsigned 12-byte descriptor is not passed over correctly: message 25",
       [] {
         Entry e = File("x.txt", "xyz");
         e.flags = 8;
         Bytes zip = ZipBuilder().Add(e).bytes();
         PutU32(zip, Crc32(Text("xyz")));
         PutU32(zip, 3);
         PutU32(zip, 3);
         return ZipBuilder().Raw(zip).Add(File("y.txt", "why")).Finish().bytes();
       },
       2, 25, {{"x.txt", "xyz"}}},
      {"junk between records", [] { return ZipBuilder().Add(File("a", "1")).Raw(Text("JUNK")).Finish().bytes(); },
       2, 25, {{"a", "1"}}},
      {"a digital signature record",
       [] { return ZipBuilder().Add(File("a", "1")).Raw(Text("PK\x05\x05\0\0")).Finish().bytes(); }, 2, 25,
       {{"a", "1"}}},
      {"a ZIP64 end record before the end record",
       [] {
         Bytes z64 = Text("PK\x06\x06");
         z64.resize(56, 0);
         return ZipBuilder().Add(File("a", "1")).Raw(z64).EndRecordOnly().bytes();
       },
       2, 25, {{"a", "1"}}},
      {"'PK' and an unknown pair", [] { return Text("PK\x03\x05rest of it"); }, 2, 25, {}},
      {"nothing but text", [] { return Text("hello, world: this is not an archive"); }, 2, 25, {}},
      {"bytes behind the end record are never looked at",
       [] {
         Bytes second = ZipBuilder().Add(File("second.txt", "2")).Finish().bytes();
         return ZipBuilder().Add(File("first.txt", "1")).Finish().Raw(second).Raw(Text("garbage")).bytes();
       },
       0, -1, {{"first.txt", "1"}}},
      {"a central directory that disagrees: the local headers count",
       [] {
         Bytes local = ZipBuilder().Add(File("real.txt", "local data")).bytes();
         ZipBuilder lie;
         Entry e = File("other-name-that-is-much-longer.txt", "central says something else", 8);
         lie.Add(e);
         Bytes central = lie.Finish().bytes();
         // Keep the central directory and end record of the lying archive only.
         const size_t start = central.size() - (46 + e.name.size()) - 22;
         return ZipBuilder().Raw(local).Raw(Bytes(central.begin() + start, central.end())).bytes();
       },
       0, -1, {{"real.txt", "local data"}}},
      {"an end record whose counts are wrong",
       [] {
         Bytes zip = ZipBuilder().Add(File("a", "1")).Add(File("b", "2")).Finish().bytes();
         zip[zip.size() - 22 + 8] = 9;  // entries on this disk
         zip[zip.size() - 22 + 10] = 9; // entries in all
         return zip;
       },
       0, -1, {{"a", "1"}, {"b", "2"}}},
      {"an empty name is damage, not the target folder to be made as a file",
       [] { return ZipBuilder().Add(File("", "nameless")).Finish().bytes(); }, 2, 25, {}},
      {"a stored entry of 0 bytes", [] { return ZipBuilder().Add(File("empty", "")).Finish().bytes(); }, 0, -1,
       {{"empty", ""}}},
      {"exactly 4096 and 3000 bytes",
       [] {
         return ZipBuilder().Add(File("4096", Repeat("ab", 4096))).Add(File("3000", Repeat("xyz", 3000), 8)).Finish().bytes();
       },
       0, -1, {{"4096", Repeat("ab", 4096)}, {"3000", Repeat("xyz", 3000)}}},
      {"a wrong CRC on a stored entry leaves the complete file",
       [] {
         Entry e = File("a.txt", "stored");
         e.crc = 0x12345678;
         return ZipBuilder().Add(e).Add(File("never", "")).Finish().bytes();
       },
       2, 24, {{"a.txt", "stored"}}},
      {"damaged deflated data shows as a CRC mismatch",
       [] {
         Entry e = File("d.txt", Lorem.substr(0, 5000), 8);
         Bytes body = RawDeflate(e.data);
         body[body.size() / 2] ^= 0x55;
         e.payload = body;
         e.uncompressedSize = 1 << 20;  // room for whatever the damage decodes to
         return ZipBuilder().Add(e).Finish().bytes();
       },
       2, 24, {{"d.txt", "*"}}},
      {"more data than the stated size: what fits is written, then the run ends",
       [] {
         Entry e = File("u.txt", Repeat("0123456789", 5000), 8);
         e.uncompressedSize = 1024;
         e.crc = Crc32(ToBytes(Repeat("0123456789", 5000).substr(0, 1024)));
         Entry s = File("s.txt", "stored beyond");
         s.uncompressedSize = 6;
         return ZipBuilder().Add(e).Add(s).Finish().bytes();
       },
       2, OversizeMessage, {{"u.txt", Repeat("0123456789", 5000).substr(0, 1024)}}},
      {"a stored entry longer than stated: the same",
       [] {
         Entry s = File("s.txt", "stored beyond");
         s.uncompressedSize = 6;
         s.crc = Crc32(ToBytes("stored"));
         return ZipBuilder().Add(s).Finish().bytes();
       },
       2, OversizeMessage, {{"s.txt", "stored"}}},
      {"a deflate stream without its final block, its output matching the CRC: damaged",
       [] {
         // A non-final stored block (BFINAL 0) and nothing after it. The decoder gives up with
         // its window unwritten, so the file stays empty; the CRC field says so too.
         const std::string text = "no final block";
         Bytes body = {0x00, uint8_t(text.size()), 0x00, uint8_t(~text.size()), 0xFF};
         body.insert(body.end(), text.begin(), text.end());
         Entry e = File("t.txt", text, 8);
         e.payload = body;
         e.crc = 0;
         return ZipBuilder().Add(e).Add(File("never", "")).Finish().bytes();
       },
       2, DamagedDataMessage, {{"t.txt", ""}}},
      {"data cut short: message 30 names the image, the partial file stays",
       [] {
         Bytes zip = ZipBuilder().Add(File("big", Repeat("0123456789", 10000))).bytes();
         zip.resize(30 + 3 + 5000);
         return zip;
       },
       2, 30, {{"big", Repeat("0123456789", 4096)}}},
      // Stored data goes to the file many blocks at a time: a cut, a stated size or a password
      // that takes effect past the first of those batches.
      {"stored data cut short after more than one batch of blocks: the whole blocks stay",
       [] {
         Bytes zip = ZipBuilder().Add(File("big", Repeat("0123456789", 150000))).bytes();
         zip.resize(30 + 3 + 100000);
         return zip;
       },
       2, 30, {{"big", Repeat("0123456789", 98304)}}},
      {"a long stored entry longer than stated: cut where the stated size ends",
       [] {
         Entry s = File("s.txt", Repeat("abcdefghij", 150000));
         s.uncompressedSize = 100001;
         s.crc = Crc32(ToBytes(Repeat("abcdefghij", 100001)));
         return ZipBuilder().Add(s).Finish().bytes();
       },
       2, OversizeMessage, {{"s.txt", Repeat("abcdefghij", 100001)}}},
      {"a long encrypted stored entry",
       [] {
         Entry a = File("secret.bin", Repeat(std::string("plain\0\1\2\xff", 9), 150000));
         a.password = "pa55";
         a.descriptor = true;
         return ZipBuilder().Add(a).Add(File("after.txt", "after")).Finish().bytes();
       },
       0, -1, {{"secret.bin", Repeat(std::string("plain\0\1\2\xff", 9), 150000)}, {"after.txt", "after"}}, "pa55"},
      {"a compressed size that runs past the end of the file",
       [] {
         Entry e = File("a", "abc");
         e.compressedSize = 100000;
         return ZipBuilder().Add(e).Finish().bytes();
       },
       2, 30, {{"a", ""}}},
      {"a 64 KiB name length with the file ending inside the name",
       [] {
         Entry e = File("n", "data");
         Bytes zip = ZipBuilder().Add(e).bytes();
         zip[26] = 0xFF;
         zip[27] = 0xFF;
         return zip;
       },
       2, 30, {}},
      {"deflated data that claims much more than it is (a small bomb): extracted, bounded",
       [] { return ZipBuilder().Add(File("zeros", std::string(8 << 20, '\0'), 8)).Finish().bytes(); }, 0, -1,
       {{"zeros", std::string(8 << 20, '\0')}}},
      {"encrypted stored and deflated entries, check byte from the CRC and from the time",
       [] {
         Entry a = File("secret.txt", "the plain text of a stored entry");
         a.password = "pa55";
         Entry b = File("deflated.txt", Lorem.substr(0, 20000), 8);
         b.password = "pa55";
         b.descriptor = true;
         b.time = 0xA1B2;
         return ZipBuilder().Add(a).Add(b).Finish().bytes();
       },
       0, -1, {{"secret.txt", "the plain text of a stored entry"}, {"deflated.txt", Lorem.substr(0, 20000)}},
       "pa55"},
      {"an encrypted entry without a password: message 0, nothing created",
       [] {
         Entry a = File("secret.txt", "x");
         a.password = "pa55";
         return ZipBuilder().Add(File("plain.txt", "p")).Add(a).Finish().bytes();
       },
       2, 0, {{"plain.txt", "p"}}},
      {"an encrypted entry with a wrong password: message 1",
       [] {
         Entry a = File("secret.txt", "x");
         a.password = "pa55";
         return ZipBuilder().Add(a).Finish().bytes();
       },
       2, 1, {}, "wrong"},
      {"an encrypted entry whose header is cut short: message 30",
       [] {
         Entry a = File("secret.txt", "x");
         a.password = "pa55";
         Bytes zip = ZipBuilder().Add(a).bytes();
         zip.resize(zip.size() - 8);
         return zip;
       },
       2, 30, {}, "pa55"},
  };
}

class WalkTable : public ExtractTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(WalkTable, EndsAsExpected) {
  const WalkCase c = WalkCases()[GetParam()];
  SCOPED_TRACE(c.what);
  UseArchive(c.archive(), 64);
  State.OverwriteSilently = 1;
  if (c.password != nullptr) {
    // State keeps a pointer to this buffer, so the text has to stay in place until Run() returns.
    lstrcpy(password_, c.password);
    State.PasswordText = password_;
  }
  EXPECT_EQ(Run(), c.code);
  if (c.message < 0) {
    EXPECT_TRUE(boxes_.empty()) << LastText();
  } else {
    // Has to be an ASSERT: the lines below read the first box, which must exist.
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(Numbers()[0], c.message) << LastText();
    EXPECT_EQ(boxes_[0].style & MB_ICONSTOP, unsigned(MB_ICONSTOP));
  }
  std::vector<std::string> expected;
  for (const auto& [name, data] : c.files) {
    if (data != "*") {
      EXPECT_EQ(OutFile(name), data) << name;
    }
    // Adds each parent folder with its slash: "docs/deep/b.txt" yields "docs/" and "docs/deep/".
    for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1)) {
      expected.push_back(name.substr(0, slash + 1));
    }
    expected.push_back(name);
  }
  // Two files in one folder list it twice, and unique() drops only neighbours, so the sort has to
  // come first.
  std::sort(expected.begin(), expected.end());
  expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
  // Compares the whole tree, so a stray file or a folder made for a mere folder entry fails the
  // row.
  EXPECT_EQ(ListTree(Out()), expected);
  // Holds for failed runs too: an error part-way through an entry must not leave its output open.
  EXPECT_EQ(State.OutputHandle, 0);
  EXPECT_EQ(State.RunInProgress, 0);
}

// The range follows the table's size, so a new row is run without a change here.
INSTANTIATE_TEST_SUITE_P(Archives, WalkTable, ::testing::Range<size_t>(0, WalkCases().size()));

TEST_F(ExtractTest, UnsupportedMethodsLeaveAnEmptyFile) {
  for (uint16_t method : {1, 6, 9, 12, 14, 98, 99}) {
    SCOPED_TRACE(method);
    Entry e = File("m.dat", "some data");
    // Add() compresses for method 8 only; for these methods the plain data goes out under a header
    // that claims otherwise.
    e.method = method;
    UseArchive(ZipBuilder().Add(e).Finish().bytes());
    State.OverwriteSilently = 1;
    EXPECT_EQ(Run(), 2);
    EXPECT_EQ(Numbers(), std::vector<int>{23});
    // Tells an empty file from a missing one, as the contents alone read "" in either case.
    bool present = false;
    EXPECT_EQ(ReadHostFile(Out("m.dat"), &present), "");
    EXPECT_TRUE(present);
    EXPECT_EQ(State.FilesExtracted, 0);
  }
}

// AES (method 99, its real method in a 0x9901 field) is a method the walker does not decode:
// with the right password, a wrong one or none, extracted or tested, the run ends with the
// unsupported-method message before any password test, and nothing is made for the entry.
TEST_F(ExtractTest, AesEntriesAreAnUnsupportedMethodWhateverThePassword) {
  Entry aes;
  aes.name = "secret.txt";
  aes.method = 99;
  aes.flags = 1;  // encrypted
  aes.crc = 0;    // AE-2 leaves the CRC-32 to its own authentication code
  aes.extra = {0x01, 0x99, 7, 0, 2, 0, 'A', 'E', 3, 8, 0};  // AE-2, AES-256, deflated
  for (uint8_t i = 0; i < 40; ++i) aes.data.push_back(static_cast<uint8_t>(i * 37 + 11));  // salt, check, data, code
  const Bytes zip = ZipBuilder().Add(File("first.txt", "1")).Add(aes).Finish().bytes();
  for (const char* password : std::initializer_list<const char*>{"right one", "", nullptr}) {
    for (const bool test : {false, true}) {
      SCOPED_TRACE(std::string(password ? password : "(none)") + (test ? ", --test" : ""));
      UseArchive(zip);
      ResetTarget();
      State.TestOnly = test ? 1 : 0;
      if (password != nullptr) lstrcpy(password_, password);
      State.PasswordText = password != nullptr ? password_ : nullptr;
      EXPECT_EQ(Run(), 2);
      EXPECT_EQ(Numbers(), std::vector<int>{23});
      EXPECT_NE(State.StopReason, StopNoPassword);
      EXPECT_FALSE(HostExists(Out("secret.txt")));
      State.TestOnly = 0;
    }
  }
}

// Damage is an error, never a question: a central record whose signature was damaged into a
// local header's reads as a local entry without a name, whose target would be the target
// folder itself. Whatever the overwrite setting, the run ends with message 25 (code 2) and asks
// nothing; so does a local header with an empty name, and a name of "." parts (refused as a
// name that is not inside the folder).
TEST_F(ExtractTest, DamageIsNeverAQuestion) {
  Bytes damaged = ZipBuilder().Add(File("first.txt", "1")).Add(File("second.txt", "2")).Finish().bytes();
  const size_t second = [&] {
    const Bytes signature = Text("PK\x01\x02");
    auto at = std::search(damaged.begin(), damaged.end(), signature.begin(), signature.end());
    at = std::search(at + 1, damaged.end(), signature.begin(), signature.end());
    return static_cast<size_t>(at - damaged.begin());
  }();
  damaged[second + 2] = 3;  // "PK\x03\x04"
  damaged[second + 3] = 4;
  const auto named = [](const char* name) {
    return ZipBuilder().Add(File("first.txt", "1")).Add(File(name, "nameless")).Finish().bytes();
  };
  const std::vector<std::pair<Bytes, std::string>> cases = {
      {damaged, "Invalid ZIP header"}, {named(""), "Invalid ZIP header"},
      {named("."), "points outside"},  {named("./."), "points outside"}};
  for (const auto& [zip, message] : cases) {
    for (const int choice : {0, 1, 2}) {  // ask, --overwrite, --skip-existing
      SCOPED_TRACE(message + " " + std::to_string(choice));
      UseArchive(zip);
      ResetTarget();
      State.OverwriteSilently = choice == 1 ? 1 : 0;
      State.SkipExisting = choice == 2 ? 1 : 0;
      EXPECT_EQ(Run(), 2);
      ASSERT_EQ(boxes_.size(), 1u);
      EXPECT_NE(LastText().find(message), std::string::npos) << LastText();
      EXPECT_EQ(State.StopReason, StopFatal);
      EXPECT_EQ(OutFile("first.txt"), "1");
    }
  }
}

TEST_F(ExtractTest, CrcMessageShowsComputedThenStored) {
  Entry e = File("a.txt", "stored");
  // The leading zeros check that the message pads the value to eight digits.
  e.crc = 0x00ABCDEF;
  UseArchive(ZipBuilder().Add(e).Finish().bytes());
  EXPECT_EQ(Run(), 2);
  char expected[300];
  snprintf(expected, sizeof expected,
           "ZIP damaged: file %s: Bad CRC %08x (should be 00abcdef).  Possible cause: file transfer error.",
           DosPath(Out("a.txt")).c_str(), Crc32(ToBytes("stored")));
  EXPECT_EQ(LastText(), expected);
}

TEST_F(ExtractTest, ReadErrorNamesTheImage) {
  // A valid signature followed by 5 of the 26 header bytes still due, so the read itself falls
  // short.
  UseArchive(Text("PK\x03\x04short"));
  EXPECT_EQ(Run(), 2);
  EXPECT_EQ(LastText(), "Error reading " + DosPath(scratch_ + "/image.exe") +
                            ".  Possible cause: bad disk or file transfer error.");
}

// The seek to ArchiveOffset fails (here: on a handle that is no longer open); a failed seek is
// never taken for the position, also when ArchiveOffset reads 0xFFFFFFFF.
TEST_F(ExtractTest, ArchiveOffsetThatCannotBeReachedIsMessage31) {
  for (uint32_t offset : {0u, 0xFFFFFFFFu}) {
    UseArchive(ZipBuilder().EndRecordOnly().bytes());
    SetHeader(offset, 0);
    // Must come after the archive is set up and before Run(), which then seeks on a closed handle.
    FileClose(State.ArchiveHandle);
    EXPECT_EQ(Run(), 2);
    EXPECT_EQ(Numbers(), std::vector<int>{31});
  }
  // The number is stale by now; clearing it keeps it from being used or closed again.
  State.ArchiveHandle = 0;
}

// Every cut of a small archive ends in message 30 (or succeeds once only the end record's
// comment, which is sought past, is missing); none crashes or leaves a file open.
TEST_F(ExtractTest, TruncatedAtEveryLength) {
  Entry encrypted = File("e.txt", "encrypted text");
  encrypted.password = "pw";
  Entry described = File("d/x.txt", Lorem.substr(0, 3000), 8);
  described.descriptor = true;
  const Bytes zip = ZipBuilder()
                        .Folder("d/")
                        .Add(File("s.txt", "stored text"))
                        .Add(described)
                        .Add(encrypted)
                        .Finish("comment!")
                        .bytes();
  lstrcpy(password_, "pw");
  // Stops one byte short of the full archive, so there is something missing in every round.
  for (size_t cut = 0; cut < zip.size(); ++cut) {
    SCOPED_TRACE(cut);
    UseArchive(Bytes(zip.begin(), zip.begin() + cut), 0);
    State.OverwriteSilently = 1;
    State.PasswordText = password_;
    const uint16_t code = Run();
    // "comment!" is 8 bytes long. A cut at size - 8 still has the full 22-byte end record and
    // succeeds; one byte less breaks that record.
    if (cut >= zip.size() - 8) {
      EXPECT_EQ(code, 0);
      EXPECT_TRUE(boxes_.empty());
    } else {
      EXPECT_EQ(code, 2);
      EXPECT_EQ(Numbers(), std::vector<int>{30});
    }
    EXPECT_EQ(State.OutputHandle, 0);
  }
}

// After an extracted entry the walk goes on at the end of the entry's stated data, wherever its
// stream ended: data the stream left unread is passed over, and a local header hidden in it
// (one no central record lists, as unzip -l shows) is never extracted.
TEST_F(ExtractTest, WalkGoesOnAtTheEndOfTheStatedData) {
  // With 100 bytes of padding the entry fits in one 2048-byte block, so the unread rest was
  // already read in; with 5000 it reaches into later blocks.
  for (size_t padding : {100, 5000}) {
    SCOPED_TRACE(padding);
    Entry e = File("p.txt", "short text", 8);
    Bytes body = RawDeflate(e.data);
    const Bytes hidden = ZipBuilder().Add(File("smuggled.txt", "hidden")).bytes();
    body.insert(body.end(), hidden.begin(), hidden.end());
    body.resize(body.size() + padding, 0);
    // The compressed size defaults to the payload's length, so stream, hidden record and padding
    // all count as this entry's data.
    e.payload = body;
    UseArchive(ZipBuilder().Add(e).Add(File("q.txt", "q")).Finish().bytes());
    State.OverwriteSilently = 1;
    EXPECT_EQ(Run(), 0) << LastText();
    EXPECT_EQ(OutFile("p.txt"), "short text");
    EXPECT_EQ(OutFile("q.txt"), "q");
    EXPECT_FALSE(HostExists(Out("smuggled.txt")));
  }
}

TEST_F(ExtractTest, FilesGetTheirDosTime) {
  Entry a = File("a.txt", "a");
  // Year since 1980 from bit 9, month from bit 5, day below: 39, 7 and 31 pack to 0x4EFF.
  a.date = (2019 - 1980) << 9 | 7 << 5 | 31;  // 2019-07-31
  // DOS keeps seconds in steps of two, so 58 is stored as 29 and an odd second could not be
  // checked.
  a.time = 23 << 11 | 59 << 5 | 58 / 2;       // 23:59:58
  // A December date beside the July one covers both clock offsets where the local zone has summer
  // time; this entry also takes the deflate path.
  Entry b = File("b.txt", Lorem.substr(0, 9000), 8);
  b.date = (1999 - 1980) << 9 | 12 << 5 | 1;
  b.time = 8 << 11 | 30 << 5 | 4 / 2;
  UseArchive(ZipBuilder().Add(a).Add(b).Finish().bytes());
  ASSERT_EQ(Run(), 0);
  for (const auto& [name, expect] : {std::pair{"a.txt", a}, std::pair{"b.txt", b}}) {
    struct stat info;
    ASSERT_EQ(stat(Out(name).c_str(), &info), 0);
    std::tm local{};
    // DOS times carry no zone and are read as local time, so the check converts the same way.
    localtime_r(&info.st_mtime, &local);
    EXPECT_EQ(local.tm_year + 1900, 1980 + (expect.date >> 9)) << name;
    EXPECT_EQ(local.tm_mon + 1, (expect.date >> 5) & 15) << name;
    EXPECT_EQ(local.tm_mday, expect.date & 31) << name;
    EXPECT_EQ(local.tm_hour, expect.time >> 11) << name;
    EXPECT_EQ(local.tm_min, (expect.time >> 5) & 63) << name;
    EXPECT_EQ(local.tm_sec, (expect.time & 31) * 2) << name;
  }
}

// Info-ZIP's extended timestamp (0x5455) in the local header gives the file its modification
// time as the moment it is, whatever the time zone here (as unzip, 7-Zip and bsdtar measured
// take it); without a usable one (no modification time by its flags, cut short) the DOS date
// and time are local time. Run in a zone two hours from UTC in summer, where the two differ.
TEST_F(ExtractTest, ExtendedTimestampIsTheFilesTimeInUtc) {
  const char* zone = getenv("TZ");
  const std::string saved = zone != nullptr ? zone : "";
  setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  tzset();
  constexpr uint32_t Utc = 1717243200;  // 2024-06-01 12:00:00 UTC
  const auto stamp = [](uint8_t flags, std::vector<uint32_t> times, int cut = 0) {
    Bytes field = {0x55, 0x54, 0, 0, flags};
    for (uint32_t t : times) PutU32(field, t);
    field.resize(field.size() - cut);
    field[2] = static_cast<uint8_t>(field.size() - 4);
    return field;
  };
  struct Case {
    const char* name;
    Bytes extra;
    bool utc;
  };
  const Bytes unicodePath = {0x75, 0x70, 5, 0, 1, 0, 0, 0, 0};  // for another name: not used
  std::vector<Case> cases = {
      {"mtime.txt", stamp(1, {Utc}), true},
      {"all-three.txt", stamp(7, {Utc, Utc - 60, Utc - 120}), true},
      {"behind-another-field.txt", unicodePath, true},
      {"no-mtime-flag.txt", stamp(6, {Utc, Utc}), false},
      {"cut-short.txt", stamp(1, {Utc}, 2), false},
      {"none.txt", {}, false},
  };
  const Bytes behind = stamp(1, {Utc});
  cases[2].extra.insert(cases[2].extra.end(), behind.begin(), behind.end());
  ZipBuilder zip;
  for (const Case& c : cases) {
    Entry e = File(c.name, c.name, 8);
    e.date = (2024 - 1980) << 9 | 6 << 5 | 1;  // 2024-06-01
    e.time = 14 << 11 | 1 << 5;                // 14:01:00, a minute off the UTC time in UTC+2
    e.extra = c.extra;
    zip.Add(e);
  }
  UseArchive(zip.Finish().bytes());
  EXPECT_EQ(Run(), 0) << LastText();
  std::tm dos{};
  dos.tm_year = 2024 - 1900;
  dos.tm_mon = 5;
  dos.tm_mday = 1;
  dos.tm_hour = 14;
  dos.tm_min = 1;
  dos.tm_isdst = -1;
  const time_t local = mktime(&dos);
  for (const Case& c : cases) {
    struct stat info;
    ASSERT_EQ(stat(Out(c.name).c_str(), &info), 0) << c.name;
    EXPECT_EQ(info.st_mtime, c.utc ? static_cast<time_t>(Utc) : local) << c.name;
  }
  if (zone != nullptr) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

// BytesDone counts what went through FlushOutput; the final short block of each entry is not
// counted. FilesExtracted counts every entry written.
TEST_F(ExtractTest, BytesDoneLeavesOutTheFinalBlocks) {
  UseArchive(ZipBuilder()
                 .Add(File("3000", Repeat("x", 3000)))
                 .Add(File("4096", Repeat("y", 4096), 8))
                 .Add(File("100", Repeat("z", 100)))
                 .Finish()
                 .bytes());
  ASSERT_EQ(Run(), 0);
  // 3000 counts one block of 2048 and leaves out 952, 4096 counts two blocks with no rest, and 100
  // is all final block and counts nothing.
  EXPECT_EQ(State.BytesDone, 2048u + 4096u);
  EXPECT_EQ(State.FilesExtracted, 3);
}

// A second run in the same process positions the image anew and walks it again.
TEST_F(ExtractTest, SecondRunWalksAgain) {
  UseArchive(ZipBuilder().Add(File("a.txt", "one")).Add(File("s/b.txt", "two", 8)).Finish().bytes(), 100);
  ASSERT_EQ(Run(), 0);
  ASSERT_EQ(State.FilesExtracted, 2);
  // With the file gone, finding it again proves that the second run wrote it.
  ASSERT_EQ(unlink(Out("s/b.txt").c_str()), 0);
  // a.txt is still there; without this the run would ask about it and the check for no boxes would
  // fail.
  State.OverwriteSilently = 1;
  EXPECT_EQ(Run(), 0);
  // 2 and not 4: the count starts over with each run.
  EXPECT_EQ(State.FilesExtracted, 2);
  EXPECT_EQ(OutFile("s/b.txt"), "two");
  EXPECT_TRUE(boxes_.empty());
}

}  // namespace
}  // namespace sfxtest

namespace sfxtest {
namespace {

// Writes bytes into the file at offset; the gaps stay holes (no disk used).
void WriteAt(int fd, uint64_t offset, const Bytes& bytes) {
  // A failed ASSERT leaves only this helper, not the test that called it.
  ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), off_t(offset)), ssize_t(bytes.size()));
}

// Archives far into a 4 GiB file, on sparse files: the archive starts at 2 GiB, an entry of
// 1.75 GiB is passed over (the overwrite question answered No), and the entry behind it, read
// at a position above 3.75 GiB, is extracted. Positions of 2 GiB and more are positions.
TEST_F(ExtractTest, ArchivesUpTo4GiBAreWalked) {
  const std::string path = scratch_ + "/sparse.zip";
  const int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  const uint32_t archiveAt = 0x80000000u;
  // 0x80000000 + 0x70000000 is 0xF0000000, or 3.75 GiB: too large for a signed 32-bit position,
  // but still within an unsigned one.
  const uint32_t skippedSize = 0x70000000u;
  Entry skipped = File("skip.bin", "");
  skipped.payload = Bytes{};
  // The header claims 1.75 GiB while the builder writes no data; the hole in the sparse file
  // stands in for it.
  skipped.compressedSize = skipped.uncompressedSize = skippedSize;
  skipped.crc = 0;
  const Bytes header = ZipBuilder().Add(skipped).bytes();
  WriteAt(fd, archiveAt, header);
  // The cast makes the sum 64 bits wide. The record starts exactly where the skipped entry's
  // stated data ends.
  WriteAt(fd, uint64_t(archiveAt) + header.size() + skippedSize, ZipBuilder().Add(File("after.txt", "behind the gap")).Finish().bytes());
  close(fd);

  UseArchiveFile(path, archiveAt);
  mkdir(target_.c_str(), 0755);
  // The file must exist before the run, as it is what brings up the overwrite question, message
  // 10.
  WriteHostFile(Out("skip.bin"), Text("kept"));
  QueueAnswer(IDNO);
  EXPECT_EQ(Run(), 0) << LastText();
  EXPECT_EQ(Numbers(), std::vector<int>{10});
  EXPECT_EQ(OutFile("skip.bin"), "kept");
  EXPECT_EQ(OutFile("after.txt"), "behind the gap");
}

// An entry whose sizes are kept in a ZIP64 extra field is refused with a message of its own
// before its file is made; the entries before it are extracted as usual.
TEST_F(ExtractTest, Zip64EntriesAreRefusedBeforeTheirFileIsMade) {
  // Either size field alone at 0xFFFFFFFF, the ZIP64 marker, must be enough. The entry carries no
  // extra field, so the refusal rests on the marker itself.
  for (const bool compressed : {true, false}) {
    SCOPED_TRACE(compressed);
    Entry big = File("big.bin", "data");
    (compressed ? big.compressedSize : big.uncompressedSize) = 0xFFFFFFFFu;
    UseArchive(ZipBuilder().Add(File("first.txt", "1")).Add(big).Finish().bytes());
    State.OverwriteSilently = 1;
    EXPECT_EQ(Run(), 2);
    EXPECT_EQ(LastText(), Zip64Text);
    EXPECT_EQ(OutFile("first.txt"), "1");
    EXPECT_FALSE(HostExists(Out("big.bin")));
  }
}

}  // namespace
}  // namespace sfxtest
