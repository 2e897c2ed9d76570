// The file services over the platform's DOS calls, every case on both paths: with the
// long-name functions (716Ch, 714Eh, 7139h ...) and without them (the classic fallback after
// AX = 7100h). Files live in a fresh host folder per test, named through drive C: ("/").
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <vector>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "Scratch.h"
#include "SfxState.h"
#include "SfxShared.h"
#include "fileio/FileServices.h"
#include "win16/dos.h"
#include "win16/host.h"
#include "win16/testing.h"

using namespace sfx;

namespace {

std::string ReadHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteHostFile(const std::string& path, const std::string& data) {
  std::ofstream(path, std::ios::binary) << data;
}

bool HostExists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

// The DOS form of a host path on drive C: ("/tmp/x" is "C:\tmp\x").
std::string Dos(const std::string& host) {
  std::string out = "C:";
  for (char c : host) out += c == '/' ? '\\' : c;
  return out;
}

// In a child: a file-size limit of 1000 bytes, SIGXFSZ ignored as the layer ignores it; the
// second write can store only 200 of its 800 bytes. Exits 0 when the services answered right.
void WriteUnderSizeLimit(const std::string& name) {
  std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit = {1000, 1000};
  setrlimit(RLIMIT_FSIZE, &limit);
  static uint8_t block[2048];
  int16_t h = FileOpen(name.c_str(), 0x8302);
  bool ok = h >= 0 && FileWrite(h, block, 800) == 800 && FileWrite(h, block, 800) == -1 &&
            State.LastFileError == 28 && State.LastDosError == 0;
  FileClose(h);
  std::_Exit(ok ? 0 : 1);
}

// In a child, as above, with a limit of 100,000 bytes: the output file's flush that does not fit,
// then a full gathering that does not fit either.
void WriteOutputUnderSizeLimit(const std::string& name) {
  std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit = {100000, 100000};
  setrlimit(RLIMIT_FSIZE, &limit);
  bool ok = OutputCreate(name.c_str(), false) == 0 && OutputCommit(50000) == 0 && OutputFlush() == 0;
  ok = ok && OutputCommit(60000) == 0 && OutputFlush() == -1 && State.LastFileError == FileErrorNoSpace;
  ok = ok && OutputCommit(OutputRoom()) == -1 && State.LastFileError == FileErrorNoSpace;
  OutputClose();
  std::_Exit(ok ? 0 : 1);
}

class FileServices : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    unsetenv("WIN16_DRIVES");
    win16::testing::ReloadSettings();
    win16::testing::SetLongNames(GetParam());
    ResetSfxState();
    Folder = testsupport::MakeScratchFolder("sfx-fileio");
    ASSERT_FALSE(Folder.empty());
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    SavedCwd = cwd;
  }
  void TearDown() override {
    ASSERT_EQ(chdir(SavedCwd.c_str()), 0);
    std::string command = "rm -rf '" + Folder + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    unsetenv("WIN16_DRIVES");
    win16::testing::ReloadSettings();
  }
  std::string Host(const std::string& name) const { return Folder + "/" + name; }
  std::string Name(const std::string& name) const { return Dos(Host(name)); }

  std::string Folder;
  std::string SavedCwd;
};

INSTANTIATE_TEST_SUITE_P(BothPaths, FileServices, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "LongNames" : "ShortNames"; });

TEST_P(FileServices, RefusedFlagsFailWith22AndTouchNothing) {
  struct Case {
    uint16_t Flags;
    const char* Why;
  };
  static const Case Cases[] = {
      {OpenCreate | 0x0003, "access mode 3"},
      {OpenCreate | OpenReadWrite | OpenAppend, "append"},
      {OpenCreate | OpenReadWrite | OpenExclusive, "exclusive"},
      {OpenCreate | OpenReadWrite | OpenText, "text"},
      {OpenCreate | OpenTruncate | OpenReadOnly, "truncate with read-only access"},
  };
  for (const Case& c : Cases) {
    State.LastFileError = 0;
    State.LastDosError = 7;
    EXPECT_EQ(FileOpen(Name("refused.txt").c_str(), c.Flags), -1) << c.Why;
    EXPECT_EQ(State.LastFileError, 22) << c.Why;
    EXPECT_EQ(State.LastDosError, 0) << c.Why;
    EXPECT_FALSE(HostExists(Host("refused.txt"))) << c.Why << ": a call was made";
  }
}

TEST_P(FileServices, MissingFileOrFolderWithoutCreateIs2) {
  EXPECT_EQ(FileOpen(Name("missing.txt").c_str(), OpenBinary), -1);
  EXPECT_EQ(State.LastFileError, 2);
  EXPECT_EQ(State.LastDosError, 2);
  EXPECT_EQ(FileOpen(Name("no/such/folder/x.txt").c_str(), OpenBinary | OpenCreate | OpenReadWrite), -1);
  EXPECT_EQ(State.LastFileError, 2);
  EXPECT_EQ(State.LastDosError, 3);
}

TEST_P(FileServices, CreateWriteSeekReadClose) {
  int16_t h = FileOpen(Name("data.bin").c_str(), 0x8302);
  ASSERT_GE(h, 5);
  EXPECT_EQ(FileWrite(h, "hello, world", 12), 12);
  EXPECT_EQ(FileSeek(h, 7, 0), 7);
  char buffer[16] = {};
  EXPECT_EQ(FileRead(h, buffer, sizeof buffer), 5);  // fewer at the end of the file
  EXPECT_STREQ(buffer, "world");
  EXPECT_EQ(FileSeek(h, -5, 1), 7);
  EXPECT_EQ(FileSeek(h, 0, 2), 12);
  EXPECT_EQ(FileSeek(h, 100, 0), 100);
  EXPECT_EQ(FileRead(h, buffer, 4), 0);
  EXPECT_EQ(FileClose(h), 0);
  EXPECT_EQ(ReadHostFile(Host("data.bin")), "hello, world");
}

TEST_P(FileServices, OutputFlagsEmptyAnExistingFile) {
  WriteHostFile(Host("old.txt"), "previous contents");
  int16_t h = FileOpen(Name("old.txt").c_str(), 0x8302);
  ASSERT_GE(h, 0);
  EXPECT_EQ(FileClose(h), 0);
  EXPECT_EQ(ReadHostFile(Host("old.txt")), "");
  // Truncate without create empties an existing file too (the short path cuts it at 0).
  WriteHostFile(Host("old.txt"), "again");
  h = FileOpen(Name("old.txt").c_str(), OpenTruncate | OpenWriteOnly);
  ASSERT_GE(h, 0);
  FileClose(h);
  EXPECT_EQ(ReadHostFile(Host("old.txt")), "");
}

TEST_P(FileServices, CreateWithoutTruncateKeepsAnExistingFile) {
  WriteHostFile(Host("keep.txt"), "keep me");
  int16_t h = FileOpen(Name("keep.txt").c_str(), OpenCreate | OpenReadWrite);
  ASSERT_GE(h, 0);
  FileClose(h);
  EXPECT_EQ(ReadHostFile(Host("keep.txt")), "keep me");
  h = FileOpen(Name("new.txt").c_str(), OpenCreate | OpenReadWrite);
  ASSERT_GE(h, 0);
  FileClose(h);
  EXPECT_TRUE(HostExists(Host("new.txt")));
}

TEST_P(FileServices, BinaryAloneOpensReadOnly) {
  WriteHostFile(Host("image.exe"), "MZ");
  int16_t h = FileOpen(Name("image.exe").c_str(), OpenBinary);
  ASSERT_GE(h, 0);
  // Another open of the same file at the same time works.
  int16_t second = FileOpen(Name("image.exe").c_str(), OpenBinary);
  ASSERT_GE(second, 0);
  EXPECT_NE(second, h);
  State.LastFileError = 0;
  EXPECT_EQ(FileWrite(h, "x", 1), -1);
  EXPECT_EQ(State.LastFileError, 9);
  EXPECT_EQ(State.LastDosError, 5);
  char buffer[2];
  EXPECT_EQ(FileRead(second, buffer, 2), 2);
  FileClose(h);
  FileClose(second);
  EXPECT_EQ(ReadHostFile(Host("image.exe")), "MZ");
}

// The program's character set is the host's: a name in any script is the host's name.
TEST_P(FileServices, NamesInAnyScriptAreTheHostsNames) {
  for (const char* name : {"caf\xC3\xA9.txt", "\xD0\x9F\xD1\x80\xD0\xB8.txt", "\xE6\x97\xA5\xF0\x9F\x98\x80"}) {
    int16_t h = FileOpen(Name(name).c_str(), 0x8302);
    ASSERT_GE(h, 0) << name;
    FileClose(h);
    EXPECT_TRUE(HostExists(Host(name))) << name;
    EXPECT_EQ(FindFile(Name(name).c_str()), 0) << name;
  }
}

TEST_P(FileServices, ZeroByteWriteCutsAtThePosition) {
  WriteHostFile(Host("cut.txt"), "0123456789");
  int16_t h = FileOpen(Name("cut.txt").c_str(), OpenReadWrite);
  ASSERT_GE(h, 0);
  EXPECT_EQ(FileSeek(h, 4, 0), 4);
  EXPECT_EQ(FileWrite(h, nullptr, 0), 0);
  FileClose(h);
  EXPECT_EQ(ReadHostFile(Host("cut.txt")), "0123");
}

TEST_P(FileServices, FullDiskWriteIsShortWith28) {
  int16_t h = FileOpen("C:\\dev\\full", OpenWriteOnly | OpenBinary);
  ASSERT_GE(h, 0);
  State.LastFileError = 0;
  EXPECT_EQ(FileWrite(h, "abc", 3), -1);
  EXPECT_EQ(State.LastFileError, 28);
  EXPECT_EQ(State.LastDosError, 0);
  FileClose(h);
}

TEST_P(FileServices, FileSizeLimitGivesAShortWrite) {
  std::string name = Name("limited.bin");
  std::string host = Host("limited.bin");
  EXPECT_EXIT(WriteUnderSizeLimit(name), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(ReadHostFile(host).size(), 1000u);
}

// The output file: what is at its name, and what the name holds afterwards. A new name is made
// directly; a file (with a second name), a link and a pipe at the name are replaced by the new
// file when it is closed, never written through; a read-only file and a folder are refused and
// stay as they are. The new file has the
// bits HostSetNewFileMode names, and nothing is left beside it.
TEST_P(FileServices, OutputReplacesWhatIsAtItsNameWhenClosed) {
  const mode_t mask = umask(022);
  WriteHostFile(Host("victim"), "victim");
  struct Case {
    const char* what;
    std::function<void(const std::string&)> make;  // what is at the name before
    bool made;
  };
  const Case cases[] = {
      {"nothing", [](const std::string&) {}, true},
      {"a file with a second name",
       [&](const std::string& at) {
         WriteHostFile(at, "old");
         chmod(at.c_str(), 0600);
         ASSERT_EQ(link(at.c_str(), Host("second").c_str()), 0);
       },
       true},
      {"a link", [&](const std::string& at) { ASSERT_EQ(symlink(Host("victim").c_str(), at.c_str()), 0); }, true},
      {"a pipe", [](const std::string& at) { ASSERT_EQ(mkfifo(at.c_str(), 0600), 0); }, true},
      {"a read-only file",
       [](const std::string& at) {
         WriteHostFile(at, "kept");
         chmod(at.c_str(), 0444);
       },
       false},
      {"a folder", [](const std::string& at) { ASSERT_EQ(mkdir(at.c_str(), 0700), 0); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string at = Host("out");
    std::system(("rm -rf '" + at + "' '" + Host("second") + "'").c_str());
    c.make(at);
    win16::HostSetNewFileMode(0750);
    const int16_t made = OutputCreate(Name("out").c_str(), false);
    win16::HostSetNewFileMode(-1);
    if (!c.made) {
      EXPECT_EQ(made, -1);
      EXPECT_EQ(State.LastFileError, FileErrorAccess);
      EXPECT_FALSE(OutputIsOpen());
      if (std::string(c.what) == "a read-only file") {
        EXPECT_EQ(ReadHostFile(at), "kept");
        chmod(at.c_str(), 0644);
      }
      continue;
    }
    ASSERT_EQ(made, 0);
    CopyBytes(OutputSpace(), "new", 3);
    EXPECT_EQ(OutputCommit(3), 0);
    EXPECT_EQ(OutputFlush(), 0);
    EXPECT_EQ(OutputClose(), 0);
    EXPECT_EQ(ReadHostFile(at), "new");
    struct stat info;
    ASSERT_EQ(lstat(at.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0750u);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    const bool second = std::string(c.what) == "a file with a second name";
    const std::vector<std::string> left =
        second ? std::vector<std::string>{"out", "second", "victim"} : std::vector<std::string>{"out", "victim"};
    EXPECT_EQ(names, left);
    if (second) {
      EXPECT_EQ(ReadHostFile(Host("second")), "old");
    }
  }
  EXPECT_EQ(ReadHostFile(Host("victim")), "victim");
  // onlyNew leaves a name that is taken as it is.
  EXPECT_EQ(OutputCreate(Name("victim").c_str(), true), -1);
  EXPECT_FALSE(OutputIsOpen());
  umask(mask);
}

// The gathering writes a full gathering at once and the rest when flushed, so the file holds
// every committed byte in order; with no file open committed bytes are dropped.
TEST_P(FileServices, OutputGathersItsWrites) {
  std::string expected;
  ASSERT_EQ(OutputCreate(Name("g.bin").c_str(), false), 0);
  uint32_t seed = 1;
  for (int piece = 0; piece < 300; ++piece) {
    seed = seed * 1103515245u + 12345u;
    uint32_t count = seed % 6000 + 1;
    if (count > OutputRoom()) count = OutputRoom();
    for (uint32_t i = 0; i < count; ++i) OutputSpace()[i] = uint8_t('a' + (piece + i) % 26);
    expected.append(reinterpret_cast<const char*>(OutputSpace()), count);
    ASSERT_EQ(OutputCommit(count), 0);
    if (piece == 150) {
      EXPECT_GE(ReadHostFile(Host("g.bin")).size(), OutputGatherSize);  // written when full
    }
  }
  EXPECT_EQ(OutputFlush(), 0);
  EXPECT_EQ(OutputClose(), 0);
  EXPECT_EQ(ReadHostFile(Host("g.bin")), expected);
  ASSERT_FALSE(OutputIsOpen());
  EXPECT_EQ(OutputCommit(100), 0);
  EXPECT_EQ(OutputFlush(), 0);
  EXPECT_EQ(OutputRoom(), OutputGatherSize);
}

// A full disk (here a file-size limit) comes back from the write that does not fit, the
// gathering's or the flush's, with FileErrorNoSpace.
TEST_P(FileServices, OutputFullDiskComesBackFromTheWrite) {
  const std::string name = Name("full.bin");
  EXPECT_EXIT(WriteOutputUnderSizeLimit(name), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(ReadHostFile(Host("full.bin")).size(), 100000u);
}

TEST_P(FileServices, WhenceAbove2IsRefused) {
  WriteHostFile(Host("s.txt"), "x");
  int16_t h = FileOpen(Name("s.txt").c_str(), OpenBinary);
  ASSERT_GE(h, 0);
  EXPECT_EQ(FileSeek(h, 0, 3), -1);
  EXPECT_EQ(State.LastFileError, 22);
  EXPECT_EQ(State.LastDosError, 0);
  EXPECT_EQ(FileSeek(h, -5, 0), int32_t(0xFFFFFFFB));  // unsigned from the start, as DOS has it
  EXPECT_EQ(FileSeek(h, 1, 0), 1);
  EXPECT_EQ(FileSeek(h, -10, 1), -1);                  // before the start: the host refuses
  EXPECT_EQ(State.LastFileError, 9);
  FileClose(h);
}

TEST_P(FileServices, HandlesThatAreNotOpenFailWith9) {
  char buffer[4];
  for (uint16_t handle : {uint16_t(3), uint16_t(200), uint16_t(0x7100), uint16_t(0xFFFF)}) {
    State.LastFileError = 0;
    EXPECT_EQ(FileClose(handle), -1);
    EXPECT_EQ(State.LastFileError, 9);
    EXPECT_EQ(State.LastDosError, 6);
    State.LastFileError = 0;
    EXPECT_EQ(FileRead(handle, buffer, 4), -1);
    EXPECT_EQ(State.LastFileError, 9);
    EXPECT_EQ(FileWrite(handle, buffer, 4), -1);
    EXPECT_EQ(FileSeek(handle, 0, 0), -1);
    EXPECT_EQ(FileSetTime(handle, 0x5021, 0), 6);
  }
  WriteHostFile(Host("c.txt"), "x");
  int16_t h = FileOpen(Name("c.txt").c_str(), OpenBinary);
  EXPECT_EQ(FileClose(h), 0);
  EXPECT_EQ(FileClose(h), -1);  // closed twice
  EXPECT_EQ(State.LastFileError, 9);
}

TEST_P(FileServices, SetTimeGivesTheLocalDosTime) {
  int16_t h = FileOpen(Name("t.txt").c_str(), 0x8302);
  ASSERT_GE(h, 0);
  // 2021-06-15 13:45:30: date (41 << 9) | (6 << 5) | 15, time (13 << 11) | (45 << 5) | 15.
  uint16_t date = (41 << 9) | (6 << 5) | 15;
  uint16_t time = (13 << 11) | (45 << 5) | 15;
  State.LastFileError = 77;
  State.LastDosError = 78;
  EXPECT_EQ(FileSetTime(h, date, time), 0);
  EXPECT_EQ(State.LastFileError, 77);  // neither error field changes
  EXPECT_EQ(State.LastDosError, 78);
  FileClose(h);
  struct tm local {};
  local.tm_year = 121;
  local.tm_mon = 5;
  local.tm_mday = 15;
  local.tm_hour = 13;
  local.tm_min = 45;
  local.tm_sec = 30;
  local.tm_isdst = -1;
  struct stat info;
  ASSERT_EQ(stat(Host("t.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_mtime, mktime(&local));
}

TEST_P(FileServices, FindFile) {
  WriteHostFile(Host("here.txt"), "x");
  ASSERT_EQ(mkdir(Host("sub").c_str(), 0777), 0);
  EXPECT_EQ(FindFile(Name("here.txt").c_str()), 0);
  EXPECT_EQ(State.LastFileError, 0);
  EXPECT_EQ(FindFile(Name("HERE.txt").c_str()), -1);  // host names keep their case
  EXPECT_EQ(State.LastFileError, 2);
  EXPECT_EQ(FindFile(Name("nothing/here.txt").c_str()), -1);
  EXPECT_EQ(State.LastFileError, 2);
  // A folder: found by the long-name search, never by the short-name one.
  EXPECT_EQ(FindFile(Name("sub").c_str()), GetParam() ? 0 : -1);
  // The short-name search leaves the caller's transfer area in place.
  uint8_t mine[43];
  DosSetDta(mine);
  FindFile(Name("here.txt").c_str());
  EXPECT_EQ(DosGetDta(), mine);
  DosSetDta(nullptr);
}

// '*' and '?' in a name are characters of the name, not a pattern (a host allows them in
// names, and an entry may hold them): "a?c" is not found because "abc" exists, and a name that
// holds them (and brackets) is found by its own text. Case counts as the host counts it.
TEST_P(FileServices, FindFileTakesWildcardsAsCharacters) {
  WriteHostFile(Host("abc"), "x");
  WriteHostFile(Host("a*[b].txt"), "x");
  WriteHostFile(Host("q?[1-2].dat"), "x");
  mkdir(Host("f?lder").c_str(), 0755);
  static const struct {
    const char* name;
    int16_t result;
  } Cases[] = {
      {"a?c", -1},         {"a*", -1},        {"*.txt", -1},        {"*.*", -1},
      {"a*[b].txt", 0},    {"q?[1-2].dat", 0}, {"a?[b].txt", -1},    {"f?lder", 0},
  };
  for (const auto& c : Cases) EXPECT_EQ(FindFile(Name(c.name).c_str()), c.result) << c.name;
  // A wildcard name in a missing folder is "path not found", as for any other name.
  EXPECT_EQ(FindFile(Name("none/a?c").c_str()), -1);
  EXPECT_EQ(State.LastFileError, 2);
}

TEST_P(FileServices, MakeFolder) {
  EXPECT_EQ(MakeFolder(Name("made").c_str()), 0);
  EXPECT_TRUE(HostExists(Host("made")));
  EXPECT_EQ(MakeFolder(Name("made").c_str()), 0);  // exists: access denied counts as success
  EXPECT_EQ(State.LastFileError, 13);
  EXPECT_EQ(State.LastDosError, 5);
  EXPECT_EQ(MakeFolder(Name("missing/child").c_str()), -1);
  EXPECT_EQ(State.LastFileError, 2);
  EXPECT_EQ(State.LastDosError, 3);
}

TEST_P(FileServices, ReadOnlyFolderRefusesNewFiles) {
  // sysfs refuses new files even to root; a folder without write permission only to others.
  const char* readOnly = "C:\\sys\\kernel\\sfx-test.txt";
  if (HostExists("/sys/kernel")) {
    EXPECT_EQ(FileOpen(readOnly, 0x8302), -1);
    EXPECT_EQ(State.LastFileError, 13);
    EXPECT_EQ(State.LastDosError, 5);
  }
  if (geteuid() != 0) {
    ASSERT_EQ(mkdir(Host("locked").c_str(), 0555), 0);
    EXPECT_EQ(FileOpen(Name("locked/new.txt").c_str(), 0x8302), -1);
    EXPECT_EQ(State.LastFileError, 13);
    chmod(Host("locked").c_str(), 0755);
  } else if (!HostExists("/sys/kernel")) {
    GTEST_SKIP() << "running as root without sysfs: no folder refuses writes";
  }
}

TEST_P(FileServices, ChangeFolderSelectsTheDriveFirst) {
  ASSERT_EQ(mkdir(Host("d").c_str(), 0777), 0);
  ASSERT_EQ(mkdir(Host("d/inner").c_str(), 0777), 0);
  setenv("WIN16_DRIVES", ("D=" + Host("d")).c_str(), 1);
  win16::testing::ReloadSettings();
  win16::testing::SetLongNames(GetParam());
  EXPECT_EQ(DosCurrentDisk().AX, 2);  // C:
  EXPECT_EQ(ChangeFolder("d:\\NOWHERE"), -1);
  EXPECT_EQ(State.LastFileError, 2);
  EXPECT_EQ(DosCurrentDisk().AX, 3);  // D: stays selected
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(std::string(cwd), Host("d"));
  EXPECT_EQ(ChangeFolder("D:\\inner"), 0);
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(std::string(cwd), Host("d/inner"));
  // A relative name now counts from D:\inner.
  WriteHostFile(Host("d/inner/rel.txt"), "x");
  EXPECT_EQ(FindFile("rel.txt"), 0);
  // A path without a drive letter leaves the drive; a drive that is not mapped too.
  EXPECT_EQ(ChangeFolder("\\"), 0);
  EXPECT_EQ(DosCurrentDisk().AX, 3);
  EXPECT_EQ(ChangeFolder("Q:\\"), -1);
  EXPECT_EQ(DosCurrentDisk().AX, 3);
  EXPECT_EQ(ChangeFolder(Dos(Host("d")).c_str()), 0);  // C: again
  EXPECT_EQ(DosCurrentDisk().AX, 2);
}

TEST_P(FileServices, FullPathName) {
  WriteHostFile(Host("long name.txt"), "x");
  std::string relative = "C:\\" + Folder.substr(1) + "\\sub\\..\\long name.txt";
  char dest[260];
  FullPathName(dest, relative.c_str(), 2);
  if (GetParam()) {
    EXPECT_EQ(std::string(dest), Name("long name.txt"));
  } else {
    EXPECT_EQ(std::string(dest), relative);  // no long names: src unchanged
  }
  // Something that cannot be resolved gives src back, also in the same buffer.
  char same[260] = "C:\\no\\such\\thing";
  FullPathName(same, same, 1);
  EXPECT_STREQ(same, "C:\\no\\such\\thing");
}

TEST_P(FileServices, HasLongNameSupportFollowsTheSetting) {
  EXPECT_EQ(HasLongNameSupport(), GetParam());
}

TEST_P(FileServices, NamesLongerThan259AreRefusedWithoutOverrun) {
  std::string tooLong = "C:\\tmp\\" + std::string(253, 'a');  // 260 characters
  ASSERT_EQ(tooLong.size(), 260u);
  EXPECT_EQ(FileOpen(tooLong.c_str(), 0x8302), -1);
  EXPECT_EQ(State.LastFileError, 2);
  EXPECT_EQ(FindFile(tooLong.c_str()), -1);
  EXPECT_EQ(State.LastFileError, 2);
  EXPECT_EQ(MakeFolder(tooLong.c_str()), -1);  // never "made"
  EXPECT_EQ(State.LastFileError, 2);
  EXPECT_EQ(ChangeFolder(tooLong.c_str()), -1);
  char dest[260];
  std::string huge(1000, 'b');
  FullPathName(dest, huge.c_str(), 2);
  EXPECT_EQ(std::strlen(dest), 259u);
  // Cut to fit between characters: 259 bytes of two-byte letters keep 258.
  std::string letters;
  for (int i = 0; i < 500; ++i) letters += "\xD0\x96";
  FullPathName(dest, letters.c_str(), 2);
  EXPECT_EQ(std::strlen(dest), 258u);
}

TEST_P(FileServices, MissingDriveFails) {
  EXPECT_EQ(FileOpen("Q:\\FILE.TXT", 0x8302), -1);
  EXPECT_EQ(State.LastFileError, 2);
  EXPECT_EQ(FindFile("Q:\\FILE.TXT"), -1);
  EXPECT_EQ(MakeFolder("Q:\\DIR"), -1);
  EXPECT_EQ(State.LastFileError, 2);
}

// The DOS calls each service makes, as the log records them: long-name call first with the
// carry flag set, the classic call only after AX = 7100h, nothing at all for refused flags.
TEST_P(FileServices, CallSequences) {
  using win16::testing::DosCall;
  const bool lfn = GetParam();
  WriteHostFile(Host("there.txt"), "x");
  const DosCall Open{0x716C, true};
  struct Case {
    const char* What;
    std::function<void()> Run;
    std::vector<DosCall> WithLongNames;
    std::vector<DosCall> WithoutLongNames;
  };
  const std::string there = Name("there.txt");
  const std::string missing = Name("missing.txt");
  const std::string folder = Name("folder");
  const Case Cases[] = {
      {"refused flags", [&] { FileOpen(there.c_str(), OpenCreate | OpenAppend); }, {}, {}},
      {"create", [&] { FileClose(FileOpen(Name("new.txt").c_str(), 0x8302)); },
       {Open, {0x3E, false}},
       {Open, {0x3C, false}, {0x42, false}, {0x40, false}, {0x3E, false}}},
      {"open", [&] { FileClose(FileOpen(there.c_str(), OpenBinary)); },
       {Open, {0x3E, false}},
       {Open, {0x3D, false}, {0x3E, false}}},
      {"open missing: a long-name failure is final", [&] { FileOpen(missing.c_str(), OpenBinary); },
       {Open},
       {Open, {0x3D, false}}},
      {"find", [&] { FindFile(there.c_str()); },
       {{0x714E, true}, {0x71A1, true}},
       {{0x714E, true}, {0x2F, false}, {0x1A, false}, {0x4E, false}, {0x1A, false}}},
      {"find missing", [&] { FindFile(missing.c_str()); },
       {{0x714E, true}},
       {{0x714E, true}, {0x2F, false}, {0x1A, false}, {0x4E, false}, {0x1A, false}}},
      {"make folder", [&] { MakeFolder(folder.c_str()); }, {{0x7139, true}}, {{0x7139, true}, {0x39, false}}},
      {"change folder", [&] { ChangeFolder(folder.c_str()); },
       {{0x0E, false}, {0x713B, true}},
       {{0x0E, false}, {0x713B, true}, {0x3B, false}}},
      {"full path", [&] { char d[260]; FullPathName(d, there.c_str(), 2); }, {{0x7160, true}}, {{0x7160, true}}},
      {"volume", [&] { HasLongNameSupport(); }, {{0x71A0, true}}, {{0x71A0, true}}},
      {"seek refused", [&] { FileSeek(5, 0, 3); }, {}, {}},
      {"set time", [&] { FileSetTime(5, 0, 0); }, {{0x5701, false}}, {{0x5701, false}}},
  };
  for (const Case& c : Cases) {
    win16::testing::StartDosCallLog();
    c.Run();
    win16::testing::StopDosCallLog();
    const auto& expected = lfn ? c.WithLongNames : c.WithoutLongNames;
    auto log = win16::testing::DosCallLog();
    EXPECT_EQ(log.size(), expected.size()) << c.What;
    for (size_t i = 0; i < log.size() && i < expected.size(); ++i) {
      EXPECT_EQ(log[i].Function, expected[i].Function) << c.What << " call " << i;
      EXPECT_EQ(log[i].CarryIn, expected[i].CarryIn) << c.What << " call " << i;
    }
  }
}

TEST(FileServicesMapDosError, Table) {
  struct Case {
    uint16_t Dos;
    int16_t Result;
    uint16_t FileError;
  };
  static const Case Cases[] = {{0, 0, 0}, {2, -1, 2}, {3, -1, 2}, {4, -1, 24}, {5, -1, 13}, {15, -1, 13}, {80, -1, 13}};
  for (const Case& c : Cases) {
    State.LastDosError = c.Dos;
    State.LastFileError = 99;
    EXPECT_EQ(MapDosError(), c.Result) << c.Dos;
    EXPECT_EQ(State.LastFileError, c.FileError) << c.Dos;
  }
}

}  // namespace
