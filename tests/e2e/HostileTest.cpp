// Self-extractors in a hostile world, end to end: two runs into one shared folder at the same
// time, a program planted where the command run when done would look first, and folders whose
// names the DOS character set cannot spell.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <thread>

#include "E2eSupport.h"

namespace e2e {
namespace {

// Waits up to five seconds for a file that a started program writes.
std::string WaitForContents(const fs::path& file) {
  for (int i = 0; i < 100 && !fs::exists(file); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return fs::exists(file) ? ReadFile(file) : std::string();
}

// Two self-extractors with the same large entry, each in automatic mode with overwriting (so
// both unpack into TEMP), started together on one shared TEMP: the file is one archive's or
// the other's, never a mix of the two, and no temporary file stays behind.
TEST(Hostile, OverlappingRunsLeaveOneArchivesFile) {
  const size_t size = 8 << 20;
  SfxScenario a, b;
  a.AddFile("big.bin", NoiseBytes(size, 1));
  b.AddFile("big.bin", NoiseBytes(size, 2));
  a.Build({"--auto", "--overwrite"});
  b.Build({"--auto", "--overwrite"});
  const std::string first = NoiseBytes(size, 1), second = NoiseBytes(size, 2);
  ScratchDir shared;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    ProcessResult ra, rb;
    const std::map<std::string, std::string> env = {{"TEMP", DosPath(shared.path())}};
    std::thread ta([&] { ra = a.Run({}, "", env); });
    std::thread tb([&] { rb = b.Run({}, "", env); });
    ta.join();
    tb.join();
    EXPECT_EQ(ra.exitCode, 0) << ra.err;
    EXPECT_EQ(rb.exitCode, 0) << rb.err;
    const std::string got = ReadFile(shared / "big.bin");
    EXPECT_TRUE(got == first || got == second) << "a mix of " << got.size() << " bytes";
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(shared.path())) {
      (void)entry;
      ++files;
    }
    EXPECT_EQ(files, 1u);
  }
}

// The command run when done names its program bare ("sh install.sh"). A program of that name
// that someone put into the target folder beforehand never runs: the name is looked up on
// PATH. A program that the run itself unpacked there does run.
TEST(Hostile, PlantedProgramNeverRunsInsteadOfTheSystems) {
  SfxScenario sfx;
  sfx.AddFile("install.sh", "echo real > ran.txt\n");
  const fs::path target = sfx.root() / "out";
  sfx.Build({"--auto", "--folder", DosPath(target), "--run", "sh install.sh"});
  fs::create_directories(target);
  WriteFile(target / "sh", "#!/bin/sh\necho planted > ran.txt\n");
  fs::permissions(target / "sh", fs::perms::owner_all);
  ProcessResult run = sfx.Run();
  ASSERT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(WaitForContents(target / "ran.txt"), "real\n");
}

TEST(Hostile, ProgramUnpackedByTheRunRunsFromTheTarget) {
  SfxScenario sfx;
  sfx.AddFile("setup-step", "#!/bin/sh\necho unpacked > ran.txt\n");
  fs::permissions(sfx.payload() / "setup-step", fs::perms::owner_all);
  const fs::path target = sfx.root() / "out";
  sfx.Build({"--auto", "--folder", DosPath(target), "--run", "setup-step"});
  ProcessResult run = sfx.Run();
  ASSERT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(WaitForContents(target / "ran.txt"), "unpacked\n");
}

// A self-extractor whose local header names an entry otherwise than its central directory
// (written over the packed file, as a stranger would): --list, --test and extraction all refuse
// it as damaged, and sfxpack info says so, where each of them would otherwise show or make a
// different file.
TEST(Hostile, LocalAndCentralNamesThatDifferAreDamage) {
  SfxScenario sfx;
  sfx.AddFile("a.txt", "a\n");
  sfx.AddFile("b.txt", "b\n");
  sfx.Build();
  std::string image = ReadFile(sfx.exe());
  const size_t local = image.find("b.txt");  // the local header's copy comes first
  ASSERT_NE(local, std::string::npos);
  image.replace(local, 5, "x.txt");
  WriteFile(sfx.exe(), image);
  fs::permissions(sfx.exe(), fs::perms::owner_all);
  const fs::path target = sfx.root() / "out";
  for (const std::vector<std::string>& line :
       {std::vector<std::string>{"--list"}, {"--test"}, {"--target", target.string()}}) {
    SCOPED_TRACE(line[0]);
    ProcessResult run = sfx.Run(line);
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_NE(run.err.find("Zip file is damaged"), std::string::npos) << run.err;
  }
  EXPECT_FALSE(fs::exists(target / "x.txt"));
  EXPECT_FALSE(fs::exists(target / "b.txt"));
  ProcessRequest info;
  info.argv = {PackPath().string(), "info", sfx.exe().string()};
  ProcessResult described = RunProcess(info);
  EXPECT_EQ(described.exitCode, 1);
  EXPECT_NE(described.out.find("entries-check: damaged"), std::string::npos) << described.out;
}

// Saved in a folder whose name code page 437 cannot spell, the self-extractor still opens
// itself; a folder given with -AUTO in such characters is used as given.
TEST(Hostile, RunsFromACyrillicFolderIntoAJapaneseOne) {
  SfxScenario sfx;
  sfx.AddFile("readme.txt", "hello\n");
  sfx.AddFile("docs/guide.txt", "guide\n");
  sfx.Build();
  const fs::path downloads = sfx.root() / "Загрузки";
  fs::create_directories(downloads);
  fs::copy_file(sfx.exe(), downloads / "setup.exe");
  fs::permissions(downloads / "setup.exe", fs::perms::owner_all);
  const fs::path target = sfx.root() / "日本" / "出力";
  ProcessRequest request;
  request.argv = {(downloads / "setup.exe").string(), "-AUTO", DosPath(target)};
  request.env = {{"WIN16_DRIVER", "headless"}, {"HOME", sfx.root().string()}, {"TEMP", DosPath(sfx.temp())}};
  request.cwd = sfx.root();
  ProcessResult run = RunProcess(request);
  ASSERT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err.find("header corrupt"), std::string::npos) << run.err;
  EXPECT_EQ(ReadFile(target / "readme.txt"), "hello\n");
  EXPECT_EQ(ReadFile(target / "docs" / "guide.txt"), "guide\n");
  EXPECT_FALSE(fs::exists(sfx.root() / "?"));
}

}  // namespace
}  // namespace e2e
