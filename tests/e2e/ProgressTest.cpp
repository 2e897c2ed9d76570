// A run in progress end to end: the meter shown for a long run and never for a short one (or one
// already a third done at the first tick), decided on the driver's virtual clock, which moves by
// WIN16_TICKS_PER_PEEK at every PeekMessage; and the abort question when the user clicks the
// dialog during the run.
#include <gtest/gtest.h>

#include <chrono>

#include "E2eSupport.h"

namespace e2e {
namespace {

class ProgressTest : public ::testing::Test {
 protected:
  std::string DumpPath(const std::string& name) const { return (sfx.root() / name).string(); }
  std::string Dump(const std::string& name) const { return ReadFile(sfx.root() / name); }
  // The line of the screen dump that names the entry, "" when none does.
  static std::string EntryLine(const std::string& dump, const std::string& name) {
    size_t at = dump.find("Unzipping " + name);
    if (at == std::string::npos) return {};
    size_t start = dump.rfind('\n', at) + 1;
    return dump.substr(start, dump.find('\n', at) - start);
  }
  // The meter is drawn in brackets (its border); the status line is plain text.
  static bool IsMeterLine(const std::string& line) {
    return line.find("[ ") != std::string::npos && line.find(" ]") != std::string::npos;
  }
  // Unzip, a dump after `peeks` PeekMessage calls of the run, then the count and Close.
  ProcessResult RunWithDumpDuringRun(int peeks, int ticksPerPeek, int files) {
    const std::string script =
        "wait-for text=\"&Unzip\"\n"
        "key Alt+u\n"
        "busy-wait " + std::to_string(peeks) + "\n"
        "dump " + DumpPath("during.txt") + "\n"
        "wait-for class=Static text=\"" + std::to_string(files) + " file(s) unzipped successfully\"\n"
        "key Enter\n"
        "dump " + DumpPath("after.txt") + "\n"
        "key Enter\n";
    return sfx.Run({}, script, {{"WIN16_TICKS_PER_PEEK", std::to_string(ticksPerPeek)}});
  }

  // Unzip, a click on the dialog once the run is under way, and the abort question it asks.
  static std::string ClickDuringTheRunScript() {
    return "wait-for text=\"&Unzip\"\n"
           "key Alt+u\n"
           "busy-wait 10\n"
           "click id=101\n"
           "wait-for class=Static text=\"Abort unzip operation?\"\n";
  }

  SfxScenario sfx;
  fs::path target = sfx.root() / "out";
};

// A run still far from a third done at its first tick shows the meter in the status line's
// place; afterwards the meter is gone and the status line is back with the result. The second
// case has the timing of the "third done" case below, with a bigger archive.
TEST_F(ProgressTest, LongRunShowsTheMeterAndTheStatusLineAfterIt) {
  struct Case {
    size_t size;
    int ticksPerPeek;
    int dumpAt;
  };
  const Case cases[] = {{3'000'000, 50, 30}, {6'000'000, 25, 34}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    fs::remove_all(target);
    fs::remove_all(sfx.payload());
    sfx.AddFile("big.bin", NoiseBytes(c.size));
    sfx.Build({"--folder", DosPath(target), "--level", "0"});
    ProcessResult run = RunWithDumpDuringRun(c.dumpAt, c.ticksPerPeek, 1);
    ExpectCleanRun(run);
    EXPECT_EQ(fs::file_size(target / "big.bin"), c.size);
    std::string during = EntryLine(Dump("during.txt"), "big.bin");
    EXPECT_TRUE(IsMeterLine(during)) << Dump("during.txt");
    std::string after = Dump("after.txt");
    EXPECT_TRUE(EntryLine(after, "big.bin").empty()) << after;
    EXPECT_NE(after.find("1 file(s) unzipped successfully"), std::string::npos) << after;
  }
}

// Neither a run that ends before the first tick nor one already a third done at it shows the
// meter: the status line names the entry instead.
TEST_F(ProgressTest, ShortRunsNeverShowTheMeter) {
  struct Case {
    const char* what;
    size_t size;
    int ticksPerPeek;
    int dumpAt;
  };
  // About one PeekMessage per 60 KiB written, and a few before the run begins: the first tick
  // comes 500 virtual ms after Unzip, the dump somewhere inside the run.
  const Case cases[] = {
      {"over before the first tick", 1'200'000, 10, 15},        // 20 writes, tick at 50
      {"a third done at the first tick", 1'800'000, 25, 34},    // 30 writes, tick at 20
      {"no virtual time passes at all", 9'000'000, 0, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(target);
    fs::remove_all(sfx.payload());
    sfx.AddFile("data.bin", NoiseBytes(c.size));
    sfx.Build({"--folder", DosPath(target), "--level", "0"});
    ProcessResult run = RunWithDumpDuringRun(c.dumpAt, c.ticksPerPeek, 1);
    ExpectCleanRun(run);
    EXPECT_EQ(fs::file_size(target / "data.bin"), c.size);
    std::string during = EntryLine(Dump("during.txt"), "data.bin");
    EXPECT_FALSE(during.empty()) << Dump("during.txt");
    EXPECT_FALSE(IsMeterLine(during)) << Dump("during.txt");
  }
}

// Yes to the abort question in the middle of a file that replaces an existing one (the
// overwrite option): the existing file stays byte for byte, with its mode and time, and nothing
// is left beside it.
TEST_F(ProgressTest, AbortInsideAReplacementKeepsTheExistingFile) {
  sfx.AddFile("big.bin", NoiseBytes(3'000'000));
  sfx.Build({"--folder", DosPath(target), "--level", "0", "--overwrite"});
  fs::remove_all(target);
  fs::create_directories(target);
  const std::string old = NoiseBytes(600'000, 7);
  WriteFile(target / "big.bin", old);
  fs::permissions(target / "big.bin", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  const auto time = fs::last_write_time(target / "big.bin") - std::chrono::hours(24 * 400);
  fs::last_write_time(target / "big.bin", time);
  const std::string script = ClickDuringTheRunScript() + "key y\n";
  ProcessResult run = sfx.Run({}, script, {{"WIN16_TICKS_PER_PEEK", "10"}});
  ExpectCleanRun(run, 1);
  EXPECT_EQ(ReadFile(target / "big.bin"), old);
  EXPECT_EQ(fs::status(target / "big.bin").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(fs::last_write_time(target / "big.bin"), time);
  size_t files = 0;
  for (const auto& entry : fs::directory_iterator(target)) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 1u);
}

// A click on the dialog during the run asks; No lets the run finish, Yes aborts it with
// "Unzip Aborted" and ends the dialog, keeping what was written, with the status of a cancel.
TEST_F(ProgressTest, ClickDuringTheRunAsksWhetherToAbort) {
  sfx.AddFile("big.bin", NoiseBytes(3'000'000));
  sfx.Build({"--folder", DosPath(target), "--level", "0"});
  for (bool abort : {false, true}) {
    SCOPED_TRACE(abort ? "Yes" : "No");
    fs::remove_all(target);
    const std::string script =
        ClickDuringTheRunScript() +
        "dump " + DumpPath("question.txt") + "\n" +
        (abort ? "key y\n"
                 "dump " + DumpPath("after-abort.txt") + "\n"
               : "key n\n"
                 "wait-for class=Static text=\"1 file(s) unzipped successfully\"\n"
                 "key Enter\n"
                 "key Enter\n");
    ProcessResult run = sfx.Run({}, script, {{"WIN16_TICKS_PER_PEEK", "10"}});
    ExpectCleanRun(run, abort ? 1 : 0);  // Yes to the abort question: cancelled by the user
    EXPECT_TRUE(ShowsText(Dump("question.txt"), "Abort unzip operation?"));
    if (abort) {
      ASSERT_TRUE(fs::exists(target / "big.bin"));
      EXPECT_LT(fs::file_size(target / "big.bin"), 3'000'000u);
      EXPECT_FALSE(fs::exists(DumpPath("after-abort.txt")));  // the dialog ended
    } else {
      EXPECT_EQ(fs::file_size(target / "big.bin"), 3'000'000u);
    }
  }
}

// Keys during the run ask too, and never reach the dialog: Enter is not a second Unzip.
TEST_F(ProgressTest, KeysDuringTheRunAreSwallowed) {
  sfx.AddFile("big.bin", NoiseBytes(2'000'000));
  sfx.Build({"--folder", DosPath(target), "--level", "0"});
  const std::string script =
      "wait-for text=\"&Unzip\"\n"
      "key Alt+u\n"
      "busy-wait 5\n"
      "key Enter\n"
      "wait-for class=Static text=\"Abort unzip operation?\"\n"
      "key Enter\n"  // No is the default button
      "wait-for class=Static text=\"1 file(s) unzipped successfully\"\n"
      "key Enter\n"
      "key Enter\n"
      "dump " + DumpPath("after-close.txt") + "\n";
  ProcessResult run = sfx.Run({}, script, {{"WIN16_TICKS_PER_PEEK", "10"}});
  ExpectCleanRun(run);
  EXPECT_EQ(fs::file_size(target / "big.bin"), 2'000'000u);
  EXPECT_FALSE(fs::exists(DumpPath("after-close.txt")));
}

}  // namespace
}  // namespace e2e
