// The interactive program end to end: the real self-extractor on the headless driver, driven by
// a script of keys and clicks (the driver's README lists the commands), its screen checked in
// dumps the script writes while it runs.
#include <gtest/gtest.h>

#include "E2eSupport.h"

namespace e2e {
namespace {

class InteractiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sfx.AddFile("readme.txt", "hello from the archive\n");
    sfx.AddFile("docs/guide.txt", std::string(5000, 'g'));
    target = sfx.root() / "out";
  }
  // A dump the script writes; read after the run.
  std::string DumpPath(const std::string& name) const { return (sfx.root() / name).string(); }
  std::string Dump(const std::string& name) const { return ReadFile(sfx.root() / name); }

  SfxScenario sfx;
  fs::path target;
};

// Type a folder, switch off silent overwriting with its mnemonic, press Unzip, answer the
// overwrite question, read the count, and close with Enter (Close is the default button now).
TEST_F(InteractiveTest, WholeFlowFromFolderToClose) {
  sfx.Build({"--overwrite", "--folder", "C:\\NOWHERE"});
  WriteFile(target / "readme.txt", "old");
  const std::string script =
      "wait-for text=\"&Unzip\"\n"
      "type " + DosPath(target) + "\n"
      "key Alt+o\n"
      "dump " + DumpPath("ready.txt") + "\n"
      "key Alt+u\n"
      "wait-for text=\"&Yes\"\n"
      "dump " + DumpPath("question.txt") + "\n"
      "key y\n"
      "wait-for class=Static text=\"2 file(s) unzipped successfully\"\n"
      "dump " + DumpPath("done.txt") + "\n"
      "key Enter\n"
      "dump " + DumpPath("idle.txt") + "\n"
      "key Enter\n"
      "dump " + DumpPath("after-close.txt") + "\n";
  ProcessResult run = sfx.Run({}, script);
  ExpectCleanRun(run);
  EXPECT_EQ(ReadFile(target / "readme.txt"), "hello from the archive\n");
  EXPECT_EQ(ReadFile(target / "docs" / "guide.txt"), std::string(5000, 'g'));

  std::string ready = Dump("ready.txt");
  EXPECT_NE(ready.find(DosPath(target)), std::string::npos) << ready;
  EXPECT_NE(ready.find("[ ] Overwrite Files Without Prompting"), std::string::npos) << ready;
  EXPECT_NE(ready.find("Tarnel Self-Extractor [setup.exe]"), std::string::npos) << ready;
  EXPECT_TRUE(ShowsText(Dump("question.txt"), "already exists. Overwrite file?"))
      << Dump("question.txt");
  EXPECT_TRUE(ShowsText(Dump("done.txt"), "2 file(s) unzipped successfully"));
  // Once the box is gone the dialog stays, with the result in its status line...
  EXPECT_NE(Dump("idle.txt").find("2 file(s) unzipped successfully"), std::string::npos);
  // ...and Enter then closes it instead of unzipping again.
  EXPECT_FALSE(fs::exists(DumpPath("after-close.txt")));
}

TEST_F(InteractiveTest, EmptyFolderIsRefusedAndTheDialogStays) {
  sfx.Build({"--folder", DosPath(target)});
  const std::string script =
      "wait-for text=\"&Unzip\"\n"
      "key Delete\n"
      "key Alt+u\n"
      "wait-for class=Static text=\"No folder specified.\"\n"
      "key Enter\n"
      "type " + DosPath(target) + "\n"
      "key Alt+u\n"
      "wait-for class=Static text=\"2 file(s) unzipped successfully\"\n"
      "key Enter\n"
      "key Enter\n";
  ProcessResult run = sfx.Run({}, script);
  ExpectCleanRun(run);
  EXPECT_EQ(ReadFile(target / "readme.txt"), "hello from the archive\n");
}

class PasswordTest : public InteractiveTest {
 protected:
  void SetUp() override {
    InteractiveTest::SetUp();
    WriteFile(sfx.root() / "password.txt", "open sesame\n");
    sfx.Build({"--folder", DosPath(target), "--password-file", (sfx.root() / "password.txt").string()});
  }
  static std::string TypePassword(const std::string& password) {
    return "wait-for id=402\n"
           "type " + password + "\n"
           "key Enter\n";
  }
};

TEST_F(PasswordTest, RightPasswordUnzips) {
  const std::string script = "wait-for text=\"&Unzip\"\n"
                             "key Alt+u\n" +
                             TypePassword("open sesame") +
                             "wait-for class=Static text=\"2 file(s) unzipped successfully\"\n"
                             "key Enter\n"
                             "key Enter\n";
  ProcessResult run = sfx.Run({}, script);
  ExpectCleanRun(run);
  EXPECT_EQ(ReadFile(target / "readme.txt"), "hello from the archive\n");
  // The password never shows up anywhere the program writes.
  EXPECT_EQ(run.out.find("open sesame"), std::string::npos);
  EXPECT_EQ(run.err.find("open sesame"), std::string::npos);
}

TEST_F(PasswordTest, WrongPasswordAbortsTheRun) {
  const std::string script = "wait-for text=\"&Unzip\"\n"
                             "key Alt+u\n" +
                             TypePassword("guess") +
                             "wait-for class=Static text=\"Incorrect password specified\"\n"
                             "key Enter\n"
                             "dump " + DumpPath("after.txt") + "\n";
  ProcessResult run = sfx.Run({}, script);
  ExpectCleanRun(run, 2);
  EXPECT_FALSE(fs::exists(target / "readme.txt"));
  EXPECT_FALSE(fs::exists(DumpPath("after.txt")));  // "Unzip Aborted" ends the dialog
}

// Cancel leaves the status line empty and Unzip enabled: a second Unzip asks again, and after
// it Enter presses Close.
TEST_F(PasswordTest, CancelReturnsToTheIdleDialog) {
  const std::string script = "wait-for text=\"&Unzip\"\n"
                             "key Alt+u\n"
                             "wait-for id=402\n"
                             "type something\n"
                             "dump " + DumpPath("masked.txt") + "\n"
                             "key Esc\n"
                             "dump " + DumpPath("cancelled.txt") + "\n"
                             "key Alt+u\n"
                             "wait-for id=402\n"
                             "key Esc\n"
                             "key Enter\n"
                             "dump " + DumpPath("after-close.txt") + "\n";
  ProcessResult run = sfx.Run({}, script);
  ExpectCleanRun(run, 1);
  EXPECT_FALSE(fs::exists(target / "readme.txt"));
  std::string masked = Dump("masked.txt");
  EXPECT_NE(masked.find("*********"), std::string::npos) << masked;
  EXPECT_EQ(masked.find("something"), std::string::npos) << masked;
  std::string cancelled = Dump("cancelled.txt");
  EXPECT_EQ(cancelled.find("Password"), std::string::npos) << cancelled;
  EXPECT_EQ(cancelled.find("Unzipping"), std::string::npos) << cancelled;
  EXPECT_FALSE(fs::exists(DumpPath("after-close.txt")));
}

}  // namespace
}  // namespace e2e
