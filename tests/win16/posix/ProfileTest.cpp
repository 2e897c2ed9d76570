// WIN.INI through GetProfileString, the Windows directory, and the DOS environment block.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "Scratch.h"
#include "win16/kernel.h"
#include "win16/testing.h"

using namespace win16;

namespace {

class Profile : public ::testing::Test {
 protected:
  void SetUp() override {
    Folder = testsupport::MakeScratchFolder("win16-profile");
    ASSERT_FALSE(Folder.empty());
    mkdir((Folder + "/WINDOWS").c_str(), 0777);
    std::string dos = "C:" + Folder + "/WINDOWS";
    dos = testsupport::Backslashed(dos);
    WindowsDos = dos;
    setenv("WIN16_WINDIR", dos.c_str(), 1);
    win16::testing::ReloadSettings();
  }
  void TearDown() override {
    unsetenv("WIN16_WINDIR");
    win16::testing::ReloadSettings();
    std::system(("rm -rf '" + Folder + "'").c_str());
  }
  void WriteWinIni(const std::string& name, const std::string& text) {
    std::ofstream(Folder + "/WINDOWS/" + name, std::ios::binary) << text;
  }
  std::string Folder;
  std::string WindowsDos;
};

TEST_F(Profile, WindowsDirectoryIsTheSetting) {
  char buffer[251];
  EXPECT_EQ(GetWindowsDirectory(buffer, sizeof buffer), WindowsDos.size());
  EXPECT_EQ(std::string(buffer), WindowsDos);
  char small[5];
  EXPECT_EQ(GetWindowsDirectory(small, sizeof small), 4u);  // cut to the buffer
  EXPECT_STREQ(small, "C:\\t");
}

TEST_F(Profile, MissingWindowsDirectoryFallsBackToAPerUserFolder) {
  setenv("WIN16_WINDIR", "C:\\NO\\SUCH\\WINDOWS", 1);
  std::string home = getenv("HOME") ? getenv("HOME") : "";
  setenv("HOME", Folder.c_str(), 1);
  win16::testing::ReloadSettings();
  char buffer[251];
  GetWindowsDirectory(buffer, sizeof buffer);
  std::string expected = "C:" + Folder + "/.win16/WINDOWS";
  expected = testsupport::Backslashed(expected);
  EXPECT_EQ(std::string(buffer), expected);
  struct stat info;
  EXPECT_EQ(stat((Folder + "/.win16/WINDOWS").c_str(), &info), 0);
  setenv("HOME", home.c_str(), 1);
}

// Without a home the Windows directory (and so WIN.INI, which names the programs the archive
// manager button starts) is in the user's own folder under /tmp, never in a folder of the
// shared /tmp that another user could have made and filled first.
TEST_F(Profile, WithoutAHomeTheWindowsDirectoryIsInTheUsersOwnTempFolder) {
  const std::string shared = testsupport::MakeScratchFolder("win16-shared");
  ASSERT_FALSE(shared.empty());
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  win16::testing::SetSharedTempRoot(shared.c_str());
  // What a planted folder of the old name would have held.
  ASSERT_EQ(mkdir((shared + "/.win16-WINDOWS").c_str(), 0777), 0);
  setenv("WIN16_WINDIR", "C:\\NO\\SUCH\\WINDOWS", 1);
  std::string home = getenv("HOME") ? getenv("HOME") : "";
  unsetenv("HOME");
  win16::testing::ReloadSettings();
  char buffer[251];
  GetWindowsDirectory(buffer, sizeof buffer);
  const std::string own = shared + "/win16-" + std::to_string(geteuid()) + "/WINDOWS";
  std::string expected = "C:" + own;
  expected = testsupport::Backslashed(expected);
  EXPECT_EQ(std::string(buffer), expected);
  struct stat info;
  EXPECT_EQ(lstat(own.c_str(), &info), 0);
  if (geteuid() == 0) {
    // Another user's folder of the private name: the configured, missing folder stands.
    ASSERT_EQ(std::system(("rm -rf '" + shared + "/win16-" + std::to_string(geteuid()) + "'").c_str()), 0);
    ASSERT_EQ(mkdir((shared + "/win16-" + std::to_string(geteuid())).c_str(), 0700), 0);
    ASSERT_EQ(chown((shared + "/win16-" + std::to_string(geteuid())).c_str(), 4242, 4242), 0);
    win16::testing::ReloadSettings();
    GetWindowsDirectory(buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer), "C:\\NO\\SUCH\\WINDOWS");
  }
  setenv("HOME", home.c_str(), 1);
  win16::testing::SetSharedTempRoot(nullptr);
  win16::testing::ReloadSettings();
  std::system(("rm -rf '" + shared + "'").c_str());
}

TEST_F(Profile, ValuesKeysAndSectionsIgnoreCase) {
  WriteWinIni("WIN.INI",
              "; a comment\r\n"
              "[windows]\r\n"
              "load=\r\n"
              "[Extensions]\r\n"
              "txt=notepad.exe ^.txt\r\n"
              "  ZIP =  C:\\TOOLS\\TARNEL.EXE ^.ZIP   \r\n"
              "quoted=\"a b \"\r\n"
              "[other]\r\n"
              "zip=wrong\r\n");
  char buffer[262];
  EXPECT_EQ(GetProfileString("extensions", "zip", "", buffer, 261), 25);
  EXPECT_STREQ(buffer, "C:\\TOOLS\\TARNEL.EXE ^.ZIP");
  EXPECT_EQ(GetProfileString("EXTENSIONS", "Txt", "", buffer, 261), 17);
  EXPECT_EQ(GetProfileString("extensions", "quoted", "", buffer, 261), 4);
  EXPECT_STREQ(buffer, "a b ");
  // Missing key, missing section, an empty value.
  EXPECT_EQ(GetProfileString("extensions", "arj", "none  ", buffer, 261), 4);
  EXPECT_STREQ(buffer, "none");
  EXPECT_EQ(GetProfileString("nosection", "zip", "", buffer, 261), 0);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(GetProfileString("windows", "load", "default", buffer, 261), 0);
  // Cut to the buffer.
  char small[6];
  EXPECT_EQ(GetProfileString("extensions", "zip", "", small, sizeof small), 5);
  EXPECT_STREQ(small, "C:\\TO");
  // The key list of a section.
  char keys[64];
  int n = GetProfileString("extensions", nullptr, "", keys, sizeof keys);
  EXPECT_EQ(std::string(keys, size_t(n)), std::string("txt\0ZIP\0quoted\0", 15));
  EXPECT_EQ(keys[n], '\0');
}

TEST_F(Profile, Utf8FileIsReadAsItIs) {
  // Written on the host in UTF-8, the program's character set: values in any script pass.
  WriteWinIni("WIN.INI", "[extensions]\nzip=C:\\\xD0\x9F\xD1\x80\xD0\xB8\\tool.exe\n");
  char buffer[64];
  GetProfileString("extensions", "zip", "", buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "C:\\\xD0\x9F\xD1\x80\xD0\xB8\\tool.exe");
}

TEST_F(Profile, NoWinIniGivesTheDefault) {
  char buffer[32];
  EXPECT_EQ(GetProfileString("extensions", "zip", "", buffer, sizeof buffer), 0);
  EXPECT_EQ(GetProfileString("extensions", "zip", "dflt", buffer, sizeof buffer), 4);
  EXPECT_STREQ(buffer, "dflt");
}

TEST_F(Profile, FileNameCaseDoesNotMatter) {
  WriteWinIni("win.ini", "[extensions]\nzip=unzip.exe\n");
  char buffer[32];
  EXPECT_EQ(GetProfileString("extensions", "zip", "", buffer, sizeof buffer), 9);
}

std::vector<std::string> Entries(LPCSTR block) {
  std::vector<std::string> entries;
  for (const char* p = block; *p != '\0'; p += std::strlen(p) + 1) entries.emplace_back(p);
  return entries;
}

TEST(Environment, BlockHoldsTheEnvironmentAndTemp) {
  unsetenv("TEMP");
  setenv("WIN16_TEST_VALUE", "caf\xC3\xA9 \xE6\x97\xA5", 1);  // passes as it is
  setenv("TMPDIR", "/var/tmp", 1);
  auto entries = Entries(GetDOSEnvironment());
  bool sawValue = false;
  bool sawTemp = false;
  for (const auto& e : entries) {
    sawValue = sawValue || e == "WIN16_TEST_VALUE=caf\xC3\xA9 \xE6\x97\xA5";
    sawTemp = sawTemp || e == "TEMP=C:\\var\\tmp";
  }
  EXPECT_TRUE(sawValue);
  EXPECT_TRUE(sawTemp);

  unsetenv("TMPDIR");
  entries = Entries(GetDOSEnvironment());
  const std::string own = "TEMP=C:\\tmp\\win16-" + std::to_string(geteuid());
  EXPECT_NE(std::find(entries.begin(), entries.end(), own), entries.end());

  setenv("WIN16_ADD_TEMP", "0", 1);
  entries = Entries(GetDOSEnvironment());
  for (const auto& e : entries) EXPECT_NE(e.substr(0, 5), "TEMP=");
  unsetenv("WIN16_ADD_TEMP");

  setenv("TEMP", "D:\\SCRATCH", 1);
  int temps = 0;
  for (const auto& e : Entries(GetDOSEnvironment())) temps += e.substr(0, 5) == "TEMP=" ? 1 : 0;
  EXPECT_EQ(temps, 1);
  unsetenv("TEMP");
  unsetenv("WIN16_TEST_VALUE");
}

// Without TEMP and TMPDIR, TEMP is the user's own folder under the shared one: made with mode
// 0700 when missing, and checked at every use, its name taken as it is. A folder of that name
// that is open to others, is someone else's, or is a link is refused: no TEMP at all then.
TEST(Environment, PrivateTempFolderIsTheUsersOwn) {
  const std::string shared = testsupport::MakeScratchFolder("win16-shared");
  ASSERT_FALSE(shared.empty());
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  win16::testing::SetSharedTempRoot(shared.c_str());
  unsetenv("TEMP");
  unsetenv("TMPDIR");
  const std::string own = shared + "/win16-" + std::to_string(geteuid());
  std::string ownDos = "TEMP=C:" + own;
  ownDos = testsupport::Backslashed(ownDos);
  auto temps = [] {
    std::vector<std::string> found;
    for (const auto& e : Entries(GetDOSEnvironment())) {
      if (e.substr(0, 5) == "TEMP=") found.push_back(e);
    }
    return found;
  };
  EXPECT_EQ(temps(), std::vector<std::string>{ownDos});
  struct stat info;
  ASSERT_EQ(lstat(own.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  ASSERT_EQ(chmod(own.c_str(), 0755), 0);
  EXPECT_TRUE(temps().empty());  // open to others
  ASSERT_EQ(chmod(own.c_str(), 0700), 0);
  EXPECT_EQ(temps(), std::vector<std::string>{ownDos});  // checked again, fine again
  if (geteuid() == 0) {
    ASSERT_EQ(chown(own.c_str(), 4242, 4242), 0);
    EXPECT_TRUE(temps().empty());  // another user's folder of that name
  }
  ASSERT_EQ(rmdir(own.c_str()), 0);
  ASSERT_EQ(mkdir((shared + "/mine").c_str(), 0700), 0);
  ASSERT_EQ(symlink((shared + "/mine").c_str(), own.c_str()), 0);
  EXPECT_TRUE(temps().empty());  // a link, even to a folder of the user's own

  win16::testing::SetSharedTempRoot(nullptr);
  std::system(("rm -rf '" + shared + "'").c_str());
}

}  // namespace
