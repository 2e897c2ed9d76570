// WinExec: real programs started without a shell, the error numbers, the start hooks.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "Scratch.h"
#include "win16/dos.h"
#include "win16/kernel.h"
#include "win16/testing.h"

using namespace win16;

namespace {

int BeforeCalls = 0;
int FailureCalls = 0;
void CountBefore() { ++BeforeCalls; }
void CountFailure() { ++FailureCalls; }

class Exec : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("WIN16_DRIVES");
    win16::testing::ReloadSettings();
    Folder = testsupport::MakeScratchFolder("win16-exec");
    ASSERT_FALSE(Folder.empty());
    FolderDos = "C:" + Folder;
    FolderDos = testsupport::Backslashed(FolderDos);
    BeforeCalls = FailureCalls = 0;
    SetProgramStartHooks({CountBefore, CountFailure});
  }
  void TearDown() override {
    SetProgramStartHooks({nullptr, nullptr});
    std::system(("rm -rf '" + Folder + "'").c_str());
  }
  void WriteScript(const std::string& name, const std::string& body, mode_t mode) {
    std::string path = Folder + "/" + name;
    std::ofstream(path) << body;
    chmod(path.c_str(), mode);
  }
  std::string Read(const std::string& name) {
    std::ifstream in(Folder + "/" + name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string Folder;
  std::string FolderDos;
};

TEST_F(Exec, StartsARealProgramWithItsArguments) {
  // Arguments pass as words; a quoted stretch keeps its blanks; a DOS path on a mapped drive
  // reaches the program as its host path; a shell's special characters mean nothing.
  WriteScript("args.sh",
              "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done > \"$0.out\"\n", 0755);
  std::string command = FolderDos + "\\args.sh one \"two words\" " + FolderDos + "\\x.zip ;echo $HOME";
  UINT result = WinExec(command.c_str(), 1);
  EXPECT_GT(result, 31u);
  WaitForStartedPrograms();
  EXPECT_EQ(Read("args.sh.out"), "[one][two words][" + Folder + "/x.zip][;echo][$HOME]");
  EXPECT_EQ(BeforeCalls, 1);
  EXPECT_EQ(FailureCalls, 0);
}

// A bare name runs from the current folder only when this program made that file there (the
// folder it unpacked into); a file of that name that someone else put there is passed over for
// PATH, so a planted "sh" never runs instead of the system's, and a planted program that PATH
// does not have is not found, also when PATH lists the current folder.
TEST_F(Exec, BareNamesComeFromPathUnlessThisProgramMadeTheFile) {
  EXPECT_GT(WinExec("true", 1), 31u);  // from PATH
  WriteScript("sh", "#!/bin/sh\necho planted > planted.out\n", 0755);
  WriteScript("planted.sh", "#!/bin/sh\necho planted > planted.out\n", 0755);
  DosRegs made = DosCreateFile((FolderDos + "\\made.sh").c_str(), 0);
  ASSERT_FALSE(made.Carry);
  const char script[] = "#!/bin/sh\necho ran > made.out\n";
  DosWriteFile(made.AX, script, sizeof script - 1);
  DosCloseFile(made.AX);
  chmod((Folder + "/made.sh").c_str(), 0755);
  const std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "/usr/bin:/bin";
  setenv("PATH", (".::" + path).c_str(), 1);
  char saved[4096];
  ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
  ASSERT_EQ(chdir(Folder.c_str()), 0);
  EXPECT_GT(WinExec("sh -c \"echo system > system.out\"", 1), 31u);
  EXPECT_EQ(WinExec("planted.sh", 1), 2u);
  EXPECT_GT(WinExec("made.sh", 1), 31u);
  WaitForStartedPrograms();
  ASSERT_EQ(chdir(saved), 0);
  setenv("PATH", path.c_str(), 1);
  EXPECT_EQ(Read("system.out"), "system\n");
  EXPECT_EQ(Read("made.out"), "ran\n");
  EXPECT_EQ(Read("planted.out"), "");
}

TEST_F(Exec, DoesNotWait) {
  WriteScript("slow.sh", "#!/bin/sh\nsleep 1\necho done > \"$0.out\"\n", 0755);
  EXPECT_GT(WinExec((FolderDos + "\\slow.sh").c_str(), 1), 31u);
  EXPECT_EQ(Read("slow.sh.out"), "");
  WaitForStartedPrograms();
  EXPECT_EQ(Read("slow.sh.out"), "done\n");
}

TEST_F(Exec, ErrorNumbers) {
  WriteScript("noexec.sh", "#!/bin/sh\n", 0644);
  WriteScript("garbage", "\x01\x02 not a program", 0755);
  mkdir((Folder + "/folder").c_str(), 0777);
  struct Case {
    std::string Command;
    UINT Expected;
  };
  const Case Cases[] = {
      {FolderDos + "\\missing.exe", 2},
      {"no-such-program-anywhere", 2},
      {FolderDos + "\\no\\such\\dir\\x.exe", 3},
      {"Q:\\SETUP.EXE", 3},
      {"", 2},
      {FolderDos + "\\garbage", 11},
      {FolderDos + "\\folder", 5},
  };
  for (const Case& c : Cases) EXPECT_EQ(WinExec(c.Command.c_str(), 1), c.Expected) << c.Command;
  if (geteuid() != 0) {
    EXPECT_EQ(WinExec((FolderDos + "\\noexec.sh").c_str(), 1), 5u);
  }
  // Only the attempt that reached the host's start counts for the hooks: the garbage file.
  EXPECT_EQ(BeforeCalls, 1);
  EXPECT_EQ(FailureCalls, 1);
}

}  // namespace
