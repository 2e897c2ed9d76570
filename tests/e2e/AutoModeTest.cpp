// Automatic mode end to end, unattended on the headless driver: from the header flag and from
// "-AUTO folder", with and without silent overwriting (which leaves the folder to TEMP), and
// the command run when done in the target folder.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "E2eSupport.h"

namespace e2e {
namespace {

class AutoModeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sfx.AddFile("readme.txt", "hello from the archive\n");
    sfx.AddFile("docs/guide.txt", std::string(5000, 'g'));
  }
  void ExpectExtractedInto(const fs::path& folder) {
    EXPECT_EQ(ReadFile(folder / "readme.txt"), "hello from the archive\n");
    EXPECT_EQ(ReadFile(folder / "docs" / "guide.txt"), std::string(5000, 'g'));
  }
  SfxScenario sfx;
};

TEST_F(AutoModeTest, HeaderFlagUnzipsToTheConfiguredFolderAndCloses) {
  fs::path target = sfx.root() / "out";
  sfx.Build({"--auto", "--folder", DosPath(target)});
  ProcessResult run = sfx.Run();
  ASSERT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0);
  ExpectExtractedInto(target);
  // Unattended and completed: no message box, and one line that says where the files went.
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, "2 file(s) unzipped successfully into " + target.string() + "\n");
}

TEST_F(AutoModeTest, CommandLineSwitchNamesTheFolder) {
  fs::path configured = sfx.root() / "configured";
  fs::path target = sfx.root() / "from command line";
  sfx.Build({"--folder", DosPath(configured)});
  ProcessResult run = sfx.Run({"-AUTO", DosPath(target)});
  ASSERT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0);
  ExpectExtractedInto(target);  // the rest of the command line, blank included
  EXPECT_FALSE(fs::exists(configured));
}

// A folder written straight after the switch goes through the switch word's upper-casing
// (bit 5 cleared on every byte, so ':' becomes 0x1A): "-AUTOc:\x" unzips into the folder
// "C\x1A\X" under the current one, as the text says, and is no bad command line.
TEST_F(AutoModeTest, FolderGluedToTheSwitchIsUsedAsUpperCased) {
  sfx.Build();
  ProcessResult run = sfx.Run({"-AUTOc:\\x"});
  ASSERT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  ExpectExtractedInto(sfx.root() / "C\x1a" / "X");
}

TEST_F(AutoModeTest, NoAutoSwitchTurnsTheHeaderFlagOff) {
  fs::path target = sfx.root() / "out";
  sfx.Build({"--auto", "--folder", DosPath(target)});
  // Not automatic and unattended: the dialog waits, and the idle loop ends as Esc would.
  ProcessResult run = sfx.Run({"/noauto"});
  ASSERT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_FALSE(fs::exists(target / "readme.txt"));
}

// With silent overwriting, automatic mode drops the configured folder (and one given on the
// command line) and the dialog takes TEMP instead; existing files are overwritten unasked.
TEST_F(AutoModeTest, SilentOverwriteLeavesTheFolderToTemp) {
  fs::path configured = sfx.root() / "configured";
  sfx.Build({"--auto", "--overwrite", "--folder", DosPath(configured)});
  WriteFile(sfx.temp() / "readme.txt", "old contents");
  ProcessResult run = sfx.Run();
  ASSERT_FALSE(run.timedOut);
  ExpectExtractedInto(sfx.temp());
  EXPECT_FALSE(fs::exists(configured));

  ScratchDir other;
  ProcessResult again = sfx.Run({"-AUTO", DosPath(other.path())});
  ASSERT_FALSE(again.timedOut);
  EXPECT_FALSE(fs::exists(other / "readme.txt"));
  ExpectExtractedInto(sfx.temp());
}

TEST_F(AutoModeTest, WithoutSilentOverwriteTheFolderStays) {
  fs::path configured = sfx.root() / "configured";
  sfx.Build({"--auto", "--folder", DosPath(configured)});
  ProcessResult run = sfx.Run();
  ASSERT_FALSE(run.timedOut);
  ExpectExtractedInto(configured);
  EXPECT_FALSE(fs::exists(sfx.temp() / "readme.txt"));
}

// Unattended, the overwrite question gets no approval: the run is aborted (cancelled, status
// 1), nothing is overwritten, automatic mode closes all the same, and the last line says why.
TEST_F(AutoModeTest, AbortedRunClosesToo) {
  fs::path target = sfx.root() / "out";
  WriteFile(target / "readme.txt", "keep me");
  sfx.Build({"--auto", "--folder", DosPath(target)});
  ProcessResult run = sfx.Run();
  ASSERT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(ReadFile(target / "readme.txt"), "keep me");
  EXPECT_EQ(run.err, "setup.exe: not finished: " + (target / "readme.txt").string() +
                     " exists (--target DIR with --overwrite or --skip-existing decides without asking)\n");
  EXPECT_EQ(run.out.find("unzipped successfully"), std::string::npos) << run.out;
}

// Waits a little for a file that a started program writes (WinExec does not wait).
std::string WaitForFile(const fs::path& path) {
  for (int i = 0; i < 500 && !fs::exists(path); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return ReadFile(path);
}

TEST_F(AutoModeTest, CommandRunsInTheTargetFolder) {
  fs::path target = sfx.root() / "out";
  fs::path recorder = sfx.root() / "record.sh";
  // Written to a temporary name and moved, so that the test never reads half of it.
  WriteFile(recorder,
            "#!/bin/sh\n"
            "out=\"$(dirname \"$0\")/cwd.txt\"\n"
            "pwd > \"$out.tmp\"\n"
            "echo \"$@\" >> \"$out.tmp\"\n"
            "mv \"$out.tmp\" \"$out\"\n");
  fs::permissions(recorder, fs::perms::owner_all);
  sfx.Build({"--auto", "--folder", DosPath(target), "--run", DosPath(recorder) + " one two"});
  ProcessResult run = sfx.Run();
  ASSERT_FALSE(run.timedOut);
  ExpectExtractedInto(target);
  EXPECT_EQ(WaitForFile(sfx.root() / "cwd.txt"),
            fs::canonical(target).string() + "\none two\n");
}

TEST_F(AutoModeTest, MissingCommandReportsErrorTwo) {
  fs::path target = sfx.root() / "out";
  sfx.Build({"--auto", "--folder", DosPath(target), "--run", "nosuchprogram-xyz"});
  ProcessResult run = sfx.Run();
  ASSERT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 2);
  ExpectExtractedInto(target);
  EXPECT_NE(run.err.find("Error 2 running command nosuchprogram-xyz"), std::string::npos)
      << run.err;
}

}  // namespace
}  // namespace e2e
