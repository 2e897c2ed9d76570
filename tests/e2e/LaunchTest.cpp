// Leading out of the dialog end to end: the run-when-done checkbox and its command after an
// interactive run, and the "Run Tarnel" button with the WIN.INI association of .zip files (in a
// Windows directory of the test's own): started on the program's own file, missing, bypassed
// with Shift, and refused when the association names this product by its bare word.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "E2eSupport.h"

namespace e2e {
namespace {

class LaunchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sfx.AddFile("readme.txt", "hello\n");
    target = sfx.root() / "out";
  }
  std::string DumpPath(const std::string& name) const { return (sfx.root() / name).string(); }
  std::string Dump(const std::string& name) const { return ReadFile(sfx.root() / name); }
  // A program that writes its folder and its arguments (one a line) to record.txt.
  fs::path MakeRecorder(const std::string& name) {
    fs::path program = sfx.root() / name;
    WriteFile(program,
              "#!/bin/sh\n"
              "out=\"$(dirname \"$0\")/record.txt\"\n"
              "pwd > \"$out.tmp\"\n"
              "for a in \"$@\"; do echo \"$a\" >> \"$out.tmp\"; done\n"
              "mv \"$out.tmp\" \"$out\"\n");
    fs::permissions(program, fs::perms::owner_all);
    return program;
  }
  std::string Record() {
    fs::path path = sfx.root() / "record.txt";
    for (int i = 0; i < 500 && !fs::exists(path); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return ReadFile(path);
  }
  void WriteAssociation(const std::string& value) {
    WriteFile(sfx.windows() / "WIN.INI", "[Windows]\nload=\n\n[Extensions]\nzip=" + value + "\n");
  }

  SfxScenario sfx;
  fs::path target;
};

// A command of up to 10 characters is part of the checkbox's caption; a longer one stands on the
// line under it; without one the checkbox is not there at all.
TEST_F(LaunchTest, CheckboxCaptionFollowsTheTenCharacterRule) {
  struct Case {
    const char* command;
    const char* checkboxLine;  // what the checkbox reads
    const char* lineBelow;     // the text under it, "" for none
  };
  const Case cases[] = {
      {"abcdefghij", "[X] When Done Unzipping Run: abcdefghij", ""},
      {"abcdefghijk", "[X] When Done Unzipping Run:", "abcdefghijk"},
      {"", nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    std::vector<std::string> options = {"--folder", DosPath(target)};
    if (*c.command) options.insert(options.end(), {"--run", c.command});
    sfx.Build(options);
    ProcessResult run = sfx.Run({}, "wait-for text=\"&Unzip\"\ndump " + DumpPath("d.txt") + "\n");
    std::string dump = Dump("d.txt");
    if (c.checkboxLine) {
      size_t at = dump.find(c.checkboxLine);
      ASSERT_NE(at, std::string::npos) << dump;
      std::string rest = dump.substr(dump.find('\n', at) + 1);
      std::string below = rest.substr(0, rest.find('\n'));
      if (*c.lineBelow)
        EXPECT_NE(below.find(c.lineBelow), std::string::npos) << dump;
      else
        EXPECT_EQ(below.substr(0, 40).find_first_not_of(" |"), std::string::npos) << dump;
    } else {
      EXPECT_EQ(dump.find("When Done"), std::string::npos) << dump;
    }
  }
}

TEST_F(LaunchTest, CommandRunsInTheTargetFolderAndTheDialogCloses) {
  fs::path recorder = MakeRecorder("rec.sh");
  sfx.Build({"--folder", DosPath(target), "--run", DosPath(recorder) + " a b"});
  const std::string script = "wait-for text=\"&Unzip\"\n"
                             "key Alt+u\n"
                             "wait-for class=Static text=\"1 file(s) unzipped successfully\"\n"
                             "key Enter\n"
                             "dump " + DumpPath("after.txt") + "\n";
  ProcessResult run = sfx.Run({}, script);
  ExpectCleanRun(run);
  EXPECT_EQ(Record(), fs::canonical(target).string() + "\na\nb\n");
  EXPECT_FALSE(fs::exists(DumpPath("after.txt")));  // the dialog ended after the command
}

// Unchecking the box keeps the command from running and the dialog open.
TEST_F(LaunchTest, UncheckedCommandIsNotRun) {
  fs::path recorder = MakeRecorder("rec.sh");
  sfx.Build({"--folder", DosPath(target), "--run", DosPath(recorder)});
  const std::string script = "wait-for text=\"&Unzip\"\n"
                             "key Alt+r\n"
                             "key Alt+u\n"
                             "wait-for class=Static text=\"1 file(s) unzipped successfully\"\n"
                             "key Enter\n"
                             "dump " + DumpPath("after.txt") + "\n"
                             "key Esc\n";
  ProcessResult run = sfx.Run({}, script);
  ExpectCleanRun(run);
  EXPECT_TRUE(fs::exists(target / "readme.txt"));
  EXPECT_TRUE(fs::exists(DumpPath("after.txt")));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(fs::exists(sfx.root() / "record.txt"));
}

TEST_F(LaunchTest, MissingCommandIsReportedAndTheDialogStillCloses) {
  sfx.Build({"--folder", DosPath(target), "--run", "C:\\NOWHERE\\NOPROG.EXE /x"});
  const std::string script = "wait-for text=\"&Unzip\"\n"
                             "key Alt+u\n"
                             "wait-for class=Static text=\"1 file(s) unzipped successfully\"\n"
                             "key Enter\n"
                             "wait-for text=OK\n"
                             "dump " + DumpPath("error.txt") + "\n"
                             "key Enter\n"
                             "dump " + DumpPath("after.txt") + "\n";
  ProcessResult run = sfx.Run({}, script);
  ExpectCleanRun(run, 2);  // the files are there, but the command could not be run
  std::string error = Dump("error.txt");
  EXPECT_TRUE(ShowsText(error, "Error 3 running command C:\\NOWHERE\\NOPROG.EXE /x")) << error;
  EXPECT_FALSE(fs::exists(DumpPath("after.txt")));
}

// The program part of the association (up to its first blank) gets one blank and the program's
// own file; what followed the program part is dropped. The dialog closes once it is started.
TEST_F(LaunchTest, ArchiveManagerStartsOnTheProgramsOwnFile) {
  struct Case {
    const char* what;
    const char* program;  // the recorder's file name
    const char* tail;     // what follows the program part in WIN.INI
  };
  const Case cases[] = {
      {"association with arguments", "manager.sh", " ^.zip /q"},
      {"association without a blank", "manager.sh", ""},
      {"program named with the extension", "tarnel.exe", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(sfx.root() / "record.txt");
    fs::path manager = MakeRecorder(c.program);
    WriteAssociation(DosPath(manager) + c.tail);
    sfx.Build({"--folder", DosPath(target)});
    ProcessResult run = sfx.Run({}, "wait-for text=\"&Unzip\"\n"
                                     "key Alt+t\n"
                                     "dump " + DumpPath("after.txt") + "\n");
    ExpectCleanRun(run, 1);  // closed for the manager, nothing extracted
    EXPECT_EQ(Record(), sfx.root().string() + "\n" + fs::canonical(sfx.exe()).string() + "\n");
    EXPECT_FALSE(fs::exists(DumpPath("after.txt")));
  }
}

// No association, Shift held, or the bare word: message 21, nothing started, the dialog stays.
TEST_F(LaunchTest, ArchiveManagerNotFound) {
  fs::path manager = MakeRecorder("manager.sh");
  struct Case {
    const char* what;
    std::string association;  // empty: no WIN.INI entry
    bool shift;
  };
  const Case cases[] = {
      {"no association", "", false},
      {"Shift held", DosPath(manager) + " ^.zip", true},
      {"the bare word", DosPath(sfx.root()) + "\\TARNEL ^.ZIP", false},
      {"the bare word in other letter cases", "tArNeL", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.association.empty())
      fs::remove(sfx.windows() / "WIN.INI");
    else
      WriteAssociation(c.association);
    sfx.Build({"--folder", DosPath(target)});
    std::string click = c.shift ? "shift down\nclick text=\"Run &Tarnel\"\nshift up\n"
                                : "click text=\"Run &Tarnel\"\n";
    ProcessResult run = sfx.Run({}, "wait-for text=\"&Unzip\"\n" + click +
                                        "wait-for text=OK\n"
                                        "dump " + DumpPath("message.txt") + "\n"
                                        "key Enter\n"
                                        "dump " + DumpPath("after.txt") + "\n"
                                        "key Esc\n");
    ExpectCleanRun(run, 1);
    EXPECT_TRUE(ShowsText(Dump("message.txt"), "Tarnel not found on your system."))
        << Dump("message.txt");
    EXPECT_TRUE(fs::exists(DumpPath("after.txt")));
    fs::remove(DumpPath("after.txt"));
    EXPECT_FALSE(fs::exists(sfx.root() / "record.txt"));
  }
}

TEST_F(LaunchTest, HelpAboutAndF1ShowTheirTexts) {
  sfx.Build({"--folder", DosPath(target)});
  ProcessResult run = sfx.Run({}, "wait-for text=\"&Unzip\"\n"
                                   "key Alt+h\n"
                                   "wait-for text=OK\n"
                                   "dump " + DumpPath("help.txt") + "\n"
                                   "key Enter\n"
                                   "key Alt+a\n"
                                   "wait-for text=OK\n"
                                   "dump " + DumpPath("about.txt") + "\n"
                                   "key Enter\n"
                                   "key F1\n"
                                   "wait-for text=OK\n"
                                   "dump " + DumpPath("f1.txt") + "\n"
                                   "key Enter\n"
                                   "key Tab\n"
                                   "key Tab\n"
                                   "key F1\n"
                                   "wait-for text=OK\n"
                                   "dump " + DumpPath("f1-edit.txt") + "\n"
                                   "key Enter\n"
                                   "key Esc\n");
  ExpectCleanRun(run, 1);
  std::string help = Dump("help.txt");
  EXPECT_TRUE(ShowsText(help, "To unzip all files in setup.exe press the \"Unzip\" button."))
      << help;
  EXPECT_EQ(help.find(sfx.root().string()), std::string::npos) << help;  // base name only
  EXPECT_TRUE(ShowsText(Dump("about.txt"), "Tarnel Self-Extractor"));
  // F1 does what the Help button does, wherever the focus is.
  EXPECT_EQ(Dump("f1.txt"), help);
  EXPECT_EQ(Dump("f1-edit.txt"), help);
}

}  // namespace
}  // namespace e2e
