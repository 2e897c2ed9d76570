// The drive map, DOS paths to host paths and back, the current drive and folders, error codes
// and DOS times.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "Scratch.h"
#include "posix/dos/DosHost.h"
#include "win16/dos.h"
#include "win16/testing.h"

using namespace win16;

namespace {

class Paths : public ::testing::Test {
 protected:
  void SetUp() override {
    Folder = testsupport::MakeScratchFolder("win16-paths");
    ASSERT_FALSE(Folder.empty());
    mkdir((Folder + "/d").c_str(), 0777);
    mkdir((Folder + "/d/sub").c_str(), 0777);
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    SavedCwd = cwd;
    UseDrives("D=" + Folder + "/d/;E=" + Folder + "/d/sub");
  }
  void TearDown() override {
    ASSERT_EQ(chdir(SavedCwd.c_str()), 0);
    unsetenv("WIN16_DRIVES");
    win16::testing::ReloadSettings();
    std::system(("rm -rf '" + Folder + "'").c_str());
  }
  void UseDrives(const std::string& map) {
    setenv("WIN16_DRIVES", map.c_str(), 1);
    win16::testing::ReloadSettings();
  }
  // The host path of a DOS path, or "error N".
  std::string Resolve(const std::string& dos) {
    dos::ResolvedPath out;
    WORD error = 0;
    if (!dos::DosToHost(dos, out, error)) return "error " + std::to_string(error);
    return out.Host;
  }
  std::string Folder;
  std::string SavedCwd;
};

TEST_F(Paths, DosPathsToHostPaths) {
  ASSERT_EQ(chdir((Folder + "/d").c_str()), 0);
  UseDrives("D=" + Folder + "/d/;E=" + Folder + "/d/sub");  // the cwd now lies on D:
  const std::string d = Folder + "/d";
  struct Case {
    std::string Dos;
    std::string Host;
  };
  const Case Cases[] = {
      {"C:\\etc\\passwd", "/etc/passwd"},
      {"c:/etc//./passwd", "/etc/passwd"},
      {"D:\\SUB\\FILE.TXT", d + "/SUB/FILE.TXT"},
      {"D:\\a\\..\\..\\..\\b", d + "/b"},          // never above the drive's root
      {"d:..\\..\\x", d + "/x"},
      {"E:\\", d + "/sub"},
      {"name.txt", d + "/name.txt"},               // the current folder of the current drive
      {"\\top.txt", d + "/top.txt"},               // the root of the current drive
      {"D:", d},
      {"F:\\X", "error 3"},                        // not mapped
      {"", "error 2"},
      {"C:\\" + std::string(257, 'x'), "error 3"},  // 260 characters
      {"C:\\caf\xC3\xA9", "/caf\xC3\xA9"},         // names pass as they are
  };
  for (const Case& c : Cases) EXPECT_EQ(Resolve(c.Dos), c.Host) << c.Dos;
}

TEST_F(Paths, HostPathsToDosByTheLongestRoot) {
  struct Case {
    std::string Host;
    std::string Dos;
  };
  const Case Cases[] = {
      {"/", "C:\\"},
      {"/usr/bin", "C:\\usr\\bin"},
      {Folder + "/d", "D:\\"},
      {Folder + "/d/x/../sub/y", "E:\\y"},
      {Folder + "/dd", "C:" + std::string(Folder).replace(0, 1, "\\") + "\\dd"},  // not under D:
      {"/caf\xC3\xA9", "C:\\caf\xC3\xA9"},
  };
  for (const Case& c : Cases) {
    std::string dos;
    ASSERT_TRUE(dos::HostToDos(c.Host, dos)) << c.Host;
    std::string expected = c.Dos;
    expected = testsupport::Backslashed(expected);
    EXPECT_EQ(dos, expected) << c.Host;
  }
  // Without C: a host path outside every drive has no DOS form.
  UseDrives("C=;D=" + Folder + "/d");
  std::string dos;
  EXPECT_FALSE(dos::HostToDos("/usr", dos));
  EXPECT_EQ(Resolve("C:\\X"), "error 3");
}

// Host names in any script pass both ways unchanged: the program's character set is UTF-8.
TEST_F(Paths, HostNamesInAnyScriptPassUnchanged) {
  const std::string host = "/tmp/\xD0\x97\xD0\xB0\xD0\xB3\xD1\x80\xD1\x83\xD0\xB7\xD0\xBA\xD0\xB8/app42\xE6\x97\xA5/caf\xC3\xA9 \xF0\x9F\x98\x80";
  std::string dos;
  ASSERT_TRUE(dos::HostToDos(host, dos));
  std::string expected = "C:" + host;
  expected = testsupport::Backslashed(expected);
  EXPECT_EQ(dos, expected);
  EXPECT_EQ(Resolve(dos), host);
  EXPECT_EQ(Resolve(dos + "\\sub\\f.txt"), host + "/sub/f.txt");
}

TEST_F(Paths, CurrentDriveAndFolders) {
  EXPECT_EQ(DosCurrentDisk().AX, 2);
  // A folder on another drive becomes that drive's folder; the host's cwd stays.
  EXPECT_FALSE(DosChangeDir("D:\\sub").Carry);
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(std::string(cwd), SavedCwd);
  EXPECT_EQ(Resolve("D:file"), Folder + "/d/sub/file");
  // Selecting D: moves the cwd there.
  EXPECT_EQ(DosSelectDisk(3).AX, 26);
  EXPECT_EQ(DosCurrentDisk().AX, 3);
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(std::string(cwd), Folder + "/d/sub");
  EXPECT_EQ(Resolve("file"), Folder + "/d/sub/file");
  // An unmapped drive leaves the current one.
  DosSelectDisk(20);
  EXPECT_EQ(DosCurrentDisk().AX, 3);
  // Errors of the change: missing folder 3, a file 3, an unmapped drive 3.
  std::system(("touch '" + Folder + "/d/file'").c_str());
  EXPECT_EQ(DosChangeDir("D:\\nowhere").AX, 3);
  EXPECT_EQ(DosChangeDir("D:\\file").AX, 3);
  EXPECT_EQ(DosChangeDir("K:\\").AX, 3);
  // Back on C:, the folder of D: is remembered.
  DosSelectDisk(2);
  EXPECT_EQ(Resolve("D:x"), Folder + "/d/sub/x");
}

TEST(HostErrors, MissingFileOrFolder) {
  EXPECT_EQ(dos::DosErrorFromErrno(ENOENT, "/tmp/surely-missing-file"), 2);
  EXPECT_EQ(dos::DosErrorFromErrno(ENOENT, "/tmp/surely-missing-folder/file"), 3);
  EXPECT_EQ(dos::DosErrorFromErrno(EACCES, "/x"), 5);
  EXPECT_EQ(dos::DosErrorFromErrno(EMFILE, "/x"), 4);
  EXPECT_EQ(dos::DosErrorFromErrno(EBADF, "/x"), 6);
  EXPECT_EQ(dos::DosErrorFromErrno(EXDEV, "/x"), 31);
}

TEST(DosTime, RoundTripAndRanges) {
  struct Case {
    WORD Date;
    WORD Time;
    WORD BackDate;  // what the host time converts back to
    WORD BackTime;
  };
  static const Case Cases[] = {
      {(41 << 9) | (6 << 5) | 15, (13 << 11) | (45 << 5) | 15, (41 << 9) | (6 << 5) | 15, (13 << 11) | (45 << 5) | 15},
      {(0 << 9) | (1 << 5) | 1, 0, (0 << 9) | (1 << 5) | 1, 0},                         // 1980-01-01
      {(127 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29, (127 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29},
      {0, 0, (1 << 5) | 1, 0},                                                          // month 0, day 0
      {(20 << 9) | (2 << 5) | 31, (31 << 11) | (63 << 5) | 31, (20 << 9) | (2 << 5) | 29, (23 << 11) | (59 << 5) | 29},
      {(21 << 9) | (15 << 5) | 1, 0, (21 << 9) | (12 << 5) | 1, 0},                     // month 15
  };
  for (const Case& c : Cases) {
    WORD date = 0;
    WORD time = 0;
    dos::HostToDosTime(dos::DosTimeToHost(c.Date, c.Time), date, time);
    EXPECT_EQ(date, c.BackDate) << std::hex << c.Date << " " << c.Time;
    EXPECT_EQ(time, c.BackTime) << std::hex << c.Date << " " << c.Time;
  }
  WORD date = 0;
  WORD time = 1;
  dos::HostToDosTime(0, date, time);  // 1970: before DOS's epoch
  EXPECT_EQ(date, (1 << 5) | 1);
  EXPECT_EQ(time, 0);
  struct timespec epoch = {0, 0};
  EXPECT_EQ(dos::HostToFileTime(epoch), 116444736000000000ull);
}

// DOS local times become the instants mktime gives them, in zones with whole-hour and
// half-hour changes of offset, on days with a skipped hour and a repeated one as well as
// ordinary days, every quarter of an hour.
TEST(DosTime, LocalTimesAsMktimeTakesThem) {
  const char* const saved = getenv("TZ");
  const std::string kept = saved != nullptr ? saved : "";
  struct Day {
    int Year, Month, Day;
  };
  const Day days[] = {{2021, 3, 28}, {2021, 10, 31}, {2021, 4, 4}, {2021, 10, 3}, {2021, 3, 14},
                      {2021, 11, 7},  {1980, 4, 6},   {2024, 7, 1}, {2107, 12, 31}};
  int zones = 0;
  for (const char* zone : {"Europe/Berlin", "Australia/Lord_Howe", "America/New_York", "UTC"}) {
    if (access((std::string("/usr/share/zoneinfo/") + zone).c_str(), R_OK) != 0) continue;
    ++zones;
    setenv("TZ", zone, 1);
    tzset();
    for (const Day& d : days) {
      for (int minutes = 0; minutes < 24 * 60; minutes += 15) {
        const WORD date = WORD(((d.Year - 1980) << 9) | (d.Month << 5) | d.Day);
        const WORD time = WORD(((minutes / 60) << 11) | ((minutes % 60) << 5));
        struct tm fields {};
        fields.tm_year = d.Year - 1900;
        fields.tm_mon = d.Month - 1;
        fields.tm_mday = d.Day;
        fields.tm_hour = minutes / 60;
        fields.tm_min = minutes % 60;
        fields.tm_isdst = -1;
        ASSERT_EQ(dos::DosTimeToHost(date, time), mktime(&fields))
            << zone << " " << d.Year << "-" << d.Month << "-" << d.Day << " +" << minutes << " min";
      }
    }
  }
  if (saved != nullptr) {
    setenv("TZ", kept.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
  if (zones == 0) GTEST_SKIP() << "no time zone data in /usr/share/zoneinfo";
}

}  // namespace
