// Entry names and target paths: the sanitising for systems without long names, the join with
// the target folder, names that would leave the target folder, names and paths that do not fit,
// and the folders made along the way (their order, message 26).
#include <unistd.h>

#include "ExtractFixture.h"
#include "extract/ExtractInternal.h"
#include "image/Image.h"
#include "win16/testing.h"

namespace sfxtest {
namespace {

using namespace sfx;

TEST(NameChars, ClassesAsDocumented) {
  const std::string kept =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!#$%&'()-.:@\\^_`{}~";
  for (int c = 1; c < 256; ++c) {
    const bool expectUnsafe = c < 0x80 && kept.find(static_cast<char>(c)) == std::string::npos;
    EXPECT_EQ(IsUnsafeNameChar(c), expectUnsafe) << "byte " << c;
  }
  EXPECT_FALSE(IsUnsafeNameChar(0x100 + 'A'));  // only the low 8 bits count
  EXPECT_TRUE(IsUnsafeNameChar(0x100 + ' '));
}

TEST(NameChars, MakeNameSafeRewritesInPlace) {
  const std::pair<const char*, const char*> cases[] = {
      {"my file+2.txt", "my_file_2.txt"},
      {"a/b c.txt", "a\\b_c.txt"},
      {"tab\there|pipe?*<>\"", "tab_here_pipe_____"},
      {"..\\dots...kept", "..\\dots...kept"},
  };
  for (const auto& [name, expected] : cases) {
    ResetSfxState();
    lstrcpy(State.EntryPath, name);
    MakeNameSafe();
    EXPECT_STREQ(State.EntryPath, expected) << name;
  }
}

TEST(TargetPaths, JoinFolderAndName) {
  const struct {
    const char *folder, *name, *path;
  } cases[] = {
      {"C:\\OUT", "sub/f.txt", "C:\\OUT\\sub\\f.txt"},
      {"C:\\OUT\\", "sub/f.txt", "C:\\OUT\\sub\\f.txt"},
      {"C:\\OUT", "/f.txt", "C:\\OUT\\f.txt"},
      {"C:\\OUT", "\\f.txt", "C:\\OUT\\f.txt"},
      {"C:/OUT/", "a\\b/c", "C:\\OUT\\a\\b\\c"},
      {"", "f.txt", "f.txt"},
      {"", "/f.txt", "f.txt"},  // one leading separator is dropped here too
  };
  for (const auto& c : cases) {
    ResetSfxState();
    lstrcpy(State.TargetFolder, c.folder);
    lstrcpy(State.EntryPath, c.name);
    PrepareTargetPath();
    EXPECT_STREQ(State.EntryPath, c.path) << c.folder << " + " << c.name;
  }
}

TEST(TargetPaths, MeterPercentNeverDividesByZero) {
  ResetSfxState();
  const struct {
    uint32_t done, total;
    WPARAM percent;
  } cases[] = {
      {0, 0, 100}, {12345, 0, 100}, {50, 200, 25}, {4000000000u, 4294967295u, 93}, {300, 200, 100},
  };
  for (const auto& c : cases) {
    for (int i = 0; i < 4; ++i) SfxHeader[24 + i] = static_cast<uint8_t>(c.total >> (8 * i));
    State.BytesDone = c.done;
    EXPECT_EQ(RunPercent(), c.percent) << c.done << "/" << c.total;
  }
}

// Names that would put a file outside the target folder end the run before anything is made
// for them: with long names and without (after the sanitising pass), and when the names count
// from the current folder.
class UnsafeNames : public ExtractTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(UnsafeNames, AreRefusedAndNothingLeavesTheTarget) {
  const std::string name = GetParam();
  for (int pass = 0; pass < 3; ++pass) {
    SCOPED_TRACE(pass == 0 ? "long names" : pass == 1 ? "short names" : "empty target folder");
    win16::testing::SetLongNames(pass != 1);
    const std::string cwd = scratch_ + "/cwd" + std::to_string(pass);
    ASSERT_EQ(mkdir(cwd.c_str(), 0700), 0);
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(cwd.c_str()), 0);
    if (pass == 2) State.TargetFolder[0] = '\0';
    UseArchive(ZipBuilder()
                   .Add(File("before.txt", "ok"))
                   .Add(File(name, "evil", 8))
                   .Add(File("after.txt", "never"))
                   .Finish()
                   .bytes());
    State.OverwriteSilently = 1;
    const uint16_t code = Run();
    ASSERT_EQ(chdir(previous), 0);
    EXPECT_EQ(code, 2);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_NE(LastText().find("points outside"), std::string::npos) << LastText();
    std::vector<std::string> tree = ListTree(scratch_);
    std::vector<std::string> expected = {"image.exe", "out/", "out/before.txt"};
    for (int p = 0; p <= pass; ++p) expected.push_back("cwd" + std::to_string(p) + "/");
    if (pass == 2) expected.push_back("cwd2/before.txt");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(tree, expected);
    EXPECT_FALSE(HostExists("/tmp/evil"));
    EXPECT_FALSE(HostExists("/evil"));
  }
}

INSTANTIATE_TEST_SUITE_P(Names, UnsafeNames,
                         ::testing::Values("../evil", "a/../../evil", "a\\..\\..\\evil", "..\\evil", "sub/..",
                                           "//tmp/evil", "\\\\tmp\\evil", "/\\evil", "C:evil", "C:\\evil",
                                           "c:/evil", "x:..\\evil", "a:b", "\\\\?\\C:\\evil",
                                           "\\\\.\\PhysicalDrive0"));

// Names that merely look odd stay inside and are written.
TEST_F(ExtractTest, DotNamesInsideAreWritten) {
  UseArchive(ZipBuilder()
                 .Add(File("..a/b..", "1"))
                 .Add(File("./x/./y", "2"))
                 .Add(File("...", "3"))
                 .Finish()
                 .bytes());
  EXPECT_EQ(Run(), 0) << LastText();
  EXPECT_EQ(OutFile("..a/b.."), "1");
  EXPECT_EQ(OutFile("x/y"), "2");
  EXPECT_EQ(OutFile("..."), "3");
}

// Entry names as the archive holds them: code page 437 without flag bit 11, UTF-8 with it or in
// a Unicode path field whose CRC matches; each is written as its characters. Names that hold a
// control character or a NUL (they would drive the terminal of whoever lists the folder), that
// are marked UTF-8 and are not, or that have characters beyond ASCII where there are no long
// names, are refused with the entry named (code 2) and nothing is written for them.
TEST_F(ExtractTest, NamesAreWrittenAsTheirCharacters) {
  auto unicodePath = [](const std::string& headerName, const std::string& utf8, uint32_t crcChange) {
    Bytes field;
    PutU16(field, 0x7075);
    PutU16(field, static_cast<uint16_t>(5 + utf8.size()));
    field.push_back(1);
    PutU32(field, Crc32(ToBytes(headerName)) ^ crcChange);
    field.insert(field.end(), utf8.begin(), utf8.end());
    return field;
  };
  const struct {
    const char* Why;
    std::string Stored;
    uint16_t Flags;
    Bytes Extra;
    const char* Written;  // null: refused
  } cases[] = {
      {"code page 437", "\xE4\xE0\xC4\xB3\xC5\xFF\x80.txt", 0, {}, "\u03A3\u03B1\u2500\u2502\u253C\u00A0\u00C7.txt"},
      {"UTF-8, bit 11", "\u0395\u03BB\u03BB\u03AC\u03B4\u03B1/\u65E5\u672C \U0001F600.txt", 0x0800, {}, "\u0395\u03BB\u03BB\u03AC\u03B4\u03B1/\u65E5\u672C \U0001F600.txt"},
      {"Unicode path field", "Priv_t.txt", 0, unicodePath("Priv_t.txt", "\u041F\u0440\u0438\u0432\u0435\u0442.txt", 0), "\u041F\u0440\u0438\u0432\u0435\u0442.txt"},
      {"Unicode path field behind another field", "Sn_g.txt", 0,
       [&] {
         Bytes extra = {0x55, 0x54, 5, 0, 1, 0x10, 0x20, 0x30, 0x40};  // extended time stamp
         Bytes path = unicodePath("Sn_g.txt", "Sn\u00f6g \u96ea.txt", 0);
         extra.insert(extra.end(), path.begin(), path.end());
         return extra;
       }(),
       "Sn\u00f6g \u96ea.txt"},
      {"Unicode path field, stale CRC", "st\x86le.txt", 0, unicodePath("st\x86le.txt", "other.txt", 1), "st\u00E5le.txt"},
      {"bit 11 wins over the field", "\u00E9t\u00E9.txt", 0x0800, unicodePath("\u00E9t\u00E9.txt", "other.txt", 0), "\u00E9t\u00E9.txt"},
      {"control characters", "ctl\x01\x1b[2J\r\x07\x7f.txt", 0, {}, nullptr},
      {"a C1 control in UTF-8", "c1\u009B2J.txt", 0x0800, {}, nullptr},
      {"a NUL inside", std::string("nul\0hidden.txt", 14), 0, {}, nullptr},
      {"marked UTF-8, is not", "caf\xE9.txt", 0x0800, {}, nullptr},
  };
  for (const auto& c : cases) {
    for (bool longNames : {true, false}) {
      SCOPED_TRACE(std::string(c.Why) + (longNames ? ", long names" : ", short names"));
      win16::testing::SetLongNames(longNames);
      Entry e = File(c.Stored, "bytes");
      e.flags = c.Flags;
      e.extra = c.Extra;
      UseArchive(ZipBuilder().Add(e).Finish().bytes());
      bool ascii = true;
      for (char ch : std::string(c.Written ? c.Written : "")) ascii = ascii && static_cast<unsigned char>(ch) < 0x80;
      if (c.Written != nullptr && (longNames || ascii)) {
        EXPECT_EQ(Run(), 0) << LastText();
        EXPECT_EQ(OutFile(c.Written), "bytes");
        const std::string written = c.Written;
        EXPECT_EQ(ListTree(Out()).size(), 1u + std::count(written.begin(), written.end(), '/'));
      } else {
        EXPECT_EQ(Run(), 2);
        EXPECT_NE(LastText().find("File name "), std::string::npos) << LastText();
        EXPECT_TRUE(ListTree(Out()).empty());
      }
      std::system(("rm -rf '" + Out() + "'").c_str());
    }
  }
}

// Names that differ, even by letters an old code page would have written alike, are two files;
// an entry that really repeats a name gets the overwrite question (here: No, so the first stays).
TEST_F(ExtractTest, NamesThatDifferAreTwoFiles) {
  Entry sigma = File("\u03A3.txt", "sigma");
  sigma.flags = 0x0800;
  UseArchive(ZipBuilder().Add(sigma).Add(File("S.txt", "ess")).Add(File("S.txt", "again")).Finish().bytes());
  QueueAnswer(IDNO);
  EXPECT_EQ(Run(), 0) << LastText();
  EXPECT_EQ(Numbers(), (std::vector<int>{MessageOverwriteQuestion}));
  EXPECT_EQ(OutFile("\u03A3.txt"), "sigma");
  EXPECT_EQ(OutFile("S.txt"), "ess");
  EXPECT_EQ(ListTree(Out()).size(), 2u);
}

TEST_F(ExtractTest, NamesLongerThanTheBufferAreRefused) {
  for (size_t length : {261, 1000, 65535}) {
    SCOPED_TRACE(length);
    std::string name(length, 'n');
    for (size_t i = 100; i < length; i += 100) name[i] = '/';
    UseArchive(ZipBuilder().Add(File(name, "x")).Finish().bytes());
    EXPECT_EQ(Run(), 2);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_NE(LastText().find("is too long"), std::string::npos) << LastText();
    EXPECT_NE(LastText().find(name.substr(0, 260)), std::string::npos);
    EXPECT_FALSE(HostExists(Out()));
  }
}

TEST_F(ExtractTest, CentralDirectoryNamesOfAnyLengthAreReadPast) {
  std::string longName(65535, 'c');
  Bytes zip = ZipBuilder().Add(File("short.txt", "s")).bytes();
  // A central header whose name is 65535 bytes long.
  Bytes central = ToBytes("PK\x01\x02");
  central.resize(4 + 24, 0);
  PutU16(central, static_cast<uint16_t>(longName.size()));
  PutU16(central, 3);
  PutU16(central, 2);
  central.resize(46, 0);
  central.insert(central.end(), longName.begin(), longName.end());
  central.insert(central.end(), {'e', 'x', 't', 'c', 'm'});
  zip.insert(zip.end(), central.begin(), central.end());
  UseArchive(ZipBuilder().Raw(zip).EndRecordOnly().bytes());
  EXPECT_EQ(Run(), 0) << LastText();
  EXPECT_EQ(OutFile("short.txt"), "s");
}

// The joined path may have 259 characters, the most the file services take; one more is refused.
TEST_F(ExtractTest, JoinedPathsUpTo259Characters) {
  const size_t folder = DosPath(target_).size() + 1;
  auto NameOfPathLength = [&](size_t total, char fill) {
    std::string name(total - folder, fill);
    for (size_t i = 120; i < name.size(); i += 120) name[i] = '/';
    return name;
  };
  const std::string fits = NameOfPathLength(259, 'f');
  UseArchive(ZipBuilder().Add(File(fits, "fits")).Add(File(NameOfPathLength(260, 'g'), "no")).Finish().bytes());
  EXPECT_EQ(Run(), 2);
  EXPECT_EQ(OutFile(fits), "fits");
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_NE(LastText().find("is too long"), std::string::npos) << LastText();
}

TEST_F(ExtractTest, ParentFoldersAreMadeOutermostFirst) {
  UseArchive(ZipBuilder().Add(File("a/b/c/f.txt", "deep")).Add(File("a/g.txt", "g")).Finish().bytes());
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(ListTree(Out()), (std::vector<std::string>{"a/", "a/b/", "a/b/c/", "a/b/c/f.txt", "a/g.txt"}));
}

// A folder that cannot be made ends the run with message 26, naming the first folder that
// failed; the folders before it in the path were made, and earlier entries stay.
TEST_F(ExtractTest, FolderThatCannotBeMadeIsMessage26) {
  ASSERT_EQ(mkdir(target_.c_str(), 0700), 0);
  ASSERT_EQ(symlink("/nonexistent-sfx-test/dir", (target_ + "/link").c_str()), 0);
  UseArchive(ZipBuilder()
                 .Add(File("first/f.txt", "1"))
                 .Add(File("link/sub/f.txt", "2"))
                 .Add(File("later.txt", "3"))
                 .Finish()
                 .bytes());
  EXPECT_EQ(Run(), 2);
  EXPECT_EQ(LastText(), "Could not create \"" + DosPath(target_) + "\\link\\sub\" - aborting unzip operation");
  EXPECT_EQ(boxes_.back().style & MB_ICONSTOP, unsigned(MB_ICONSTOP));
  EXPECT_EQ(ListTree(Out()), (std::vector<std::string>{"first/", "first/f.txt", "link"}));
}

TEST_F(ExtractTest, TargetFolderOnAMissingDriveIsMessage26) {
  lstrcpy(State.TargetFolder, "Q:\\OUT");
  UseArchive(ZipBuilder().Add(File("f.txt", "1")).Finish().bytes());
  EXPECT_EQ(Run(), 2);
  EXPECT_EQ(LastText(), "Could not create \"Q:\\OUT\" - aborting unzip operation");
}

TEST_F(ExtractTest, AFileWhereALaterEntryNeedsAFolderIsMessage22) {
  UseArchive(ZipBuilder().Add(File("a/b", "file")).Add(File("a/b/c", "x")).Finish().bytes());
  EXPECT_EQ(Run(), 2);
  EXPECT_EQ(LastText(), "Can't create output file: " + DosPath(target_) + "\\a\\b\\c");
  EXPECT_EQ(OutFile("a/b"), "file");
}

}  // namespace
}  // namespace sfxtest
