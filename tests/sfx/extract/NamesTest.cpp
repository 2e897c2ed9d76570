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
      {"\x81" "ber/\xe1.txt", "\x81" "ber\\\xe1.txt"},  // bytes from 0x80 stay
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

// Control characters are unsafe with long names as without: ESC, CR, BEL and the others become
// '_' (a name never drives the terminal of whoever lists the folder); high bytes are kept.
TEST_F(ExtractTest, ControlCharactersAndHighBytesInNames) {
  const std::string name = std::string("ctl\x01\x1b[2J\r\x07\x7f") + "\xff\x80.txt";
  for (bool longNames : {true, false}) {
    SCOPED_TRACE(longNames);
    win16::testing::SetLongNames(longNames);
    UseArchive(ZipBuilder().Add(File(name, "bytes")).Finish().bytes());
    State.OverwriteSilently = 1;
    EXPECT_EQ(Run(), 0) << LastText();
    // Code page 437 in the layer: 0xFF is U+00A0, 0x80 is U+00C7. Without long names '[' is
    // unsafe as well.
    EXPECT_EQ(ListTree(Out()), std::vector<std::string>{longNames ? "ctl__[2J___\xc2\xa0\xc3\x87.txt"
                                                                   : "ctl___2J___\xc2\xa0\xc3\x87.txt"});
    std::system(("rm -rf '" + Out() + "'").c_str());
  }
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
