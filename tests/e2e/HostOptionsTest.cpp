// The host command line and the exit status end to end: self-extractors run with "--target",
// "--list", "--test" and the other options, and with the program's own switch, on sound and
// damaged files; what each run returns, prints and leaves on disk, and the last line an
// unattended run writes when it does not finish.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>

#include "E2eSupport.h"

namespace e2e {
namespace {

std::string LastLine(const std::string& text) {
  std::string trimmed = text;
  while (!trimmed.empty() && trimmed.back() == '\n') trimmed.pop_back();
  return trimmed.substr(trimmed.rfind('\n') + 1);
}

class HostOptionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sfx.AddFile("readme.txt", "hello from the archive\n");
    sfx.AddFile("docs/guide.txt", std::string(5000, 'g'));
    target = sfx.root() / "out";
  }
  void ExpectExtracted() {
    EXPECT_EQ(ReadFile(target / "readme.txt"), "hello from the archive\n");
    EXPECT_EQ(ReadFile(target / "docs" / "guide.txt"), std::string(5000, 'g'));
  }
  ProcessResult Run(std::vector<std::string> arguments) {
    ProcessResult run = sfx.Run(arguments);
    EXPECT_FALSE(run.timedOut);
    return run;
  }
  SfxScenario sfx;
  fs::path target;
};

// The table of outcomes: each row a self-extractor (built or damaged by the row), a command line,
// and the status, standard output, last line of standard error and files that must result.
TEST_F(HostOptionsTest, OutcomeTable) {
  struct Row {
    const char* what;
    std::vector<std::string> build;                   // sfxpack options
    std::function<void(const fs::path& exe, const fs::path& target)> prepare;  // damage, fill
    std::vector<std::string> arguments;               // "{T}" is the target folder
    int status;
    const char* out;       // in standard output ("" for none expected)
    const char* lastErr;   // in the last line of standard error ("" for any)
    bool extracted;        // both files are in the target folder afterwards (else readme.txt
                           // is not: the run never reached it, or kept the one there)
  };
  auto existing = [](const fs::path&, const fs::path& t) { WriteFile(t / "readme.txt", "keep me"); };
  auto badCrc = [](const fs::path& exe, const fs::path&) {
    Patch(exe, std::string(40, 'g'), std::string(40, 'G'));
  };
  auto truncated = [](const fs::path& exe, const fs::path&) {
    std::string bytes = ReadFile(exe);
    WriteFile(exe, bytes.substr(0, bytes.size() - 200));
  };
  // The name length of the last central directory record made too long to read: the walker
  // meets it after every entry has passed.
  auto badDirectory = [](const fs::path& exe, const fs::path&) { ASSERT_TRUE(DamageLastCentralName(exe)); };
  auto unsafe = [](const fs::path& exe, const fs::path&) {
    Patch(exe, "docs/guide.txt", "../s/guide.txt");
  };
  const std::vector<Row> rows = {
      {"success", {}, nullptr, {"--target", "{T}"}, 0, "2 file(s) unzipped successfully", "", true},
      {"quiet success", {}, nullptr, {"--target", "{T}", "--quiet"}, 0, "", "", true},
      {"existing file, no option", {}, existing, {"--target", "{T}"}, 1, "",
       "neither --overwrite nor --skip-existing was given", false},
      {"existing file, the program's own switch", {}, existing, {"-AUTO", "{DOS}"}, 1, "",
       "--skip-existing", false},
      {"existing file, --overwrite", {}, existing, {"--target", "{T}", "--overwrite"}, 0, "", "",
       true},
      {"damaged CRC", {"--level", "0"}, badCrc, {"--target", "{T}"}, 2, "", "Bad CRC", false},
      {"truncated file", {}, truncated, {"--target", "{T}"}, 2, "", "damaged, truncated", false},
      {"unsafe name", {"--level", "0"}, unsafe, {"--target", "{T}"}, 2, "",
       "points outside", false},
      {"list", {}, nullptr, {"--list"}, 0, "     5000  ", "", false},
      {"list of a truncated file", {}, truncated, {"--list"}, 2, "", "damaged", false},
      {"test", {}, nullptr, {"--test"}, 0, "No errors detected", "", false},
      {"test of a damaged file", {"--level", "0"}, badCrc, {"--test"}, 2, "",
       "test failed at docs/guide.txt", false},
      // A name that extraction refuses fails the test, with the same message.
      {"test of an unsafe name", {"--level", "0"}, unsafe, {"--test"}, 2, "",
       "test failed at ../s/guide.txt: File name ../s/guide.txt points outside", false},
      // A failure that belongs to no entry names none (not the last one tested, nor an empty one).
      {"test of a truncated file", {}, truncated, {"--test"}, 2, "", "test failed: Zip file is damaged",
       false},
      // The directory is read before the walk (the walk must agree with it): nothing is tested.
      {"test of a damaged central directory", {}, badDirectory, {"--test"}, 2, "",
       "test failed: Zip file is damaged", false},
      {"the dialog with no one to answer", {}, nullptr, {"--quiet"}, 1, "", "--target DIR", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    fs::remove_all(target);
    std::vector<std::string> build = row.build;
    sfx.Build(build);
    if (row.prepare) row.prepare(sfx.exe(), target);
    std::vector<std::string> arguments;
    for (const std::string& a : row.arguments)
      arguments.push_back(a == "{T}" ? target.string() : a == "{DOS}" ? DosPath(target) : a);
    ProcessResult run = Run(arguments);
    EXPECT_EQ(run.exitCode, row.status) << run.err;
    if (*row.out != '\0') {
      EXPECT_NE(run.out.find(row.out), std::string::npos) << run.out;
    }
    if (std::find(arguments.begin(), arguments.end(), "--quiet") != arguments.end()) {
      EXPECT_EQ(run.out, "");
    }
    if (*row.lastErr != '\0') {
      EXPECT_NE(LastLine(run.err).find(row.lastErr), std::string::npos) << run.err;
    }
    if (row.extracted) {
      ExpectExtracted();
    } else if (fs::exists(target / "readme.txt")) {
      EXPECT_EQ(ReadFile(target / "readme.txt"), "keep me");
    }
  }
  // No row left a file outside the target folder.
  EXPECT_FALSE(fs::exists(sfx.root() / "s"));
}

// --skip-existing keeps what is there and goes on with the rest; --overwrite replaces it.
TEST_F(HostOptionsTest, ExistingFilesAnsweredByTheOptions) {
  sfx.Build();
  WriteFile(target / "readme.txt", "keep me");
  ProcessResult skip = Run({"--target", target.string(), "--skip-existing"});
  EXPECT_EQ(skip.exitCode, 0) << skip.err;
  EXPECT_EQ(ReadFile(target / "readme.txt"), "keep me");
  EXPECT_EQ(ReadFile(target / "docs" / "guide.txt"), std::string(5000, 'g'));
  EXPECT_NE(skip.out.find("1 file(s) unzipped successfully"), std::string::npos) << skip.out;
  ProcessResult replace = Run({"--target", target.string(), "--overwrite"});
  EXPECT_EQ(replace.exitCode, 0) << replace.err;
  ExpectExtracted();
}

// The listing has unzip -l's lines for the same archive (the file it names aside).
TEST_F(HostOptionsTest, ListShowsWhatUnzipShows) {
  sfx.Build();
  ProcessResult ours = Run({"--list"});
  ASSERT_EQ(ours.exitCode, 0) << ours.err;
  ProcessRequest unzip;
  unzip.argv = {"/usr/bin/unzip", "-l", sfx.exe().string()};
  ProcessResult peer = RunProcess(unzip);
  if (peer.exitCode != 0 && peer.exitCode != 1) GTEST_SKIP() << "no unzip: " << peer.err;
  auto withoutFirstLine = [](const std::string& text) { return text.substr(text.find('\n') + 1); };
  EXPECT_EQ(withoutFirstLine(ours.out), withoutFirstLine(peer.out));
}

// Passwords from a file: the right one unzips and is never shown; a wrong one is an error; none
// for an encrypted archive says which option helps.
TEST_F(HostOptionsTest, PasswordFile) {
  fs::path right = sfx.root() / "right.txt", wrong = sfx.root() / "wrong.txt";
  WriteFile(right, "open sesame\r\n");
  WriteFile(wrong, "guess\n");
  sfx.Build({"--password-file", right.string()});
  ProcessResult ok = Run({"--target", target.string(), "--password-file", right.string()});
  EXPECT_EQ(ok.exitCode, 0) << ok.err;
  ExpectExtracted();
  EXPECT_EQ((ok.out + ok.err).find("sesame"), std::string::npos);
  ProcessResult test = Run({"--test", "--password-file", right.string()});
  EXPECT_EQ(test.exitCode, 0) << test.err;

  fs::remove_all(target);
  ProcessResult bad = Run({"--target", target.string(), "--password-file", wrong.string()});
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_NE(LastLine(bad.err).find("Incorrect password"), std::string::npos) << bad.err;
  EXPECT_EQ((bad.out + bad.err).find("guess"), std::string::npos);
  // No password: nothing could answer the question, for --test as for --target.
  const std::vector<std::vector<std::string>> withoutPassword = {{"--target", target.string()},
                                                                 {"--test"}};
  for (const auto& line : withoutPassword) {
    SCOPED_TRACE(line[0]);
    ProcessResult none = Run(line);
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_NE(LastLine(none.err).find(line.size() == 1 ? "not tested: " : "not extracted: "),
              std::string::npos) << none.err;
    EXPECT_NE(LastLine(none.err).find("--password-file"), std::string::npos) << none.err;
    EXPECT_FALSE(fs::exists(target / "readme.txt"));
  }
}

// Bad command lines: one line naming the problem (then "try --help" for the options), status
// 2, nothing extracted, and a huge password file without a line feed is not read through.
TEST_F(HostOptionsTest, BadCommandLines) {
  sfx.Build();
  fs::path file = sfx.root() / "a-file";
  WriteFile(file, "x");
  fs::path huge = sfx.root() / "huge";
  { WriteFile(huge, ""); fs::resize_file(huge, 4ull << 30); }  // sparse, all NULs
  const std::vector<std::vector<std::string>> lines = {
      {"--target"},
      {"--target", target.string(), "extra"},
      {"--target", file.string()},
      {"--target", target.string(), "--password-file", (sfx.root() / "missing").string()},
      {"--target", target.string(), "--password-file", huge.string()},
      {"--target", target.string(), "--overwrite", "--skip-existing"},
      {"--overwrite"},
      {"--auto", target.string()},
      {"--list=yes"},
      {"-AUTO", DosPath(target), "--overwrite"},
      {"--target", target.string(), "--jobs", "0"},
      {"--target", target.string(), "--jobs", "65"},
      {"--target", target.string(), "--jobs", "2x"},
      {"--target", target.string(), "--jobs", "99999999999"},
      {"--target", target.string(), "--jobs", "2", "--jobs", "3"},
      {"--jobs", "2"},
      {"--test", "--jobs", "2"},
  };
  for (const auto& line : lines) {
    std::string shown;
    for (const std::string& w : line) shown += w + " ";
    SCOPED_TRACE(shown);
    ProcessResult run = Run(line);
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(fs::exists(target / "readme.txt"));
    EXPECT_LE(std::count(run.err.begin(), run.err.end(), '\n'), 2) << run.err;
  }
  fs::remove(huge);
  // A --target with a control character, or a DOS path given to it, is refused as the option it
  // is, before anything is made (a backslash would make a tree of folders below the current one).
  for (const std::string& bad : {(sfx.root() / "a\tb").string(), std::string("C:\\x\\out")}) {
    SCOPED_TRACE(bad);
    ProcessRequest request;
    request.argv = {sfx.exe().string(), "--target", bad};
    request.cwd = sfx.root();
    ProcessResult run = RunProcess(request);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err.rfind("setup.exe: --target ", 0), 0u) << run.err;
    EXPECT_FALSE(fs::exists(sfx.root() / "C:"));
  }
  EXPECT_FALSE(fs::exists(sfx.root() / "a\tb"));
  ProcessResult help = Run({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("--password-file FILE"), std::string::npos) << help.out;
  ProcessResult version = Run({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_NE(version.out.find("Version"), std::string::npos) << version.out;
}

// A command that ends with 1 or 2, the program's own statuses for a cancel and an error, is
// still the command's: its status passed on, and the last line says whose it is.
TEST_F(HostOptionsTest, CommandStatusOneOrTwoIsTheCommands) {
  sfx.AddFile("step.sh", "#!/bin/sh\nexit \"$1\"\n");
  fs::permissions(sfx.payload() / "step.sh", fs::perms::owner_all);
  for (const int code : {1, 2}) {
    SCOPED_TRACE(code);
    sfx.Build({"--run", "./step.sh " + std::to_string(code)});
    fs::remove_all(target);
    ProcessResult run = Run({"--target", target.string()});
    EXPECT_EQ(run.exitCode, code) << run.err;
    EXPECT_TRUE(fs::exists(target / "step.sh"));
    EXPECT_EQ(LastLine(run.err), "setup.exe: the command run when done ended with status " + std::to_string(code))
        << run.err;
  }
}

// The command run when done: the program waits for it under --target and passes its own
// failure on; --no-run leaves it out. A packaged script keeps its execute bit, so it can be the
// command; set-user-id never comes through, and the umask is honoured.
TEST_F(HostOptionsTest, CommandStatusAndPermissionBits) {
  sfx.AddFile("install.sh", "#!/bin/sh\necho installed > installed.txt\nexit 3\n");
  sfx.AddFile("private.txt", "secret\n");
  fs::permissions(sfx.payload() / "install.sh", fs::perms::owner_all | fs::perms::group_read |
                                                    fs::perms::group_exec | fs::perms::others_read |
                                                    fs::perms::others_exec | fs::perms::set_uid);
  fs::permissions(sfx.payload() / "private.txt", fs::perms::owner_read | fs::perms::owner_write);
  sfx.Build({"--run", "./install.sh"});
  ProcessResult run = Run({"--target", target.string()});
  EXPECT_EQ(run.exitCode, 3) << run.err;
  EXPECT_EQ(ReadFile(target / "installed.txt"), "installed\n");
  EXPECT_NE(LastLine(run.err).find("ended with status 3"), std::string::npos) << run.err;
  struct stat info;
  ASSERT_EQ(stat((target / "install.sh").c_str(), &info), 0);
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(info.st_mode & 07777, 0755 & ~mask);
  ASSERT_EQ(stat((target / "private.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600 & ~mask);

  fs::remove_all(target);
  ProcessResult noRun = Run({"--target", target.string(), "--no-run"});
  EXPECT_EQ(noRun.exitCode, 0) << noRun.err;
  EXPECT_TRUE(fs::exists(target / "install.sh"));
  EXPECT_FALSE(fs::exists(target / "installed.txt"));

  // A replaced file has the archive's bits again; another name of the file it replaced keeps
  // that file's bits.
  ASSERT_EQ(chmod((target / "install.sh").c_str(), 0600), 0);
  fs::create_hard_link(target / "install.sh", target / "other-name");
  ProcessResult again = Run({"--target", target.string(), "--no-run", "--overwrite"});
  EXPECT_EQ(again.exitCode, 0) << again.err;
  ASSERT_EQ(stat((target / "install.sh").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0755 & ~mask);
  ASSERT_EQ(stat((target / "other-name").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
}

// A full disk (a file size limit, which the host reports as a full disk does) is an error.
TEST_F(HostOptionsTest, FullDiskIsAnError) {
  sfx.AddFile("big.bin", NoiseBytes(200000));
  sfx.Build({"--level", "0"});
  ProcessRequest request;
  request.argv = {"/bin/sh", "-c", "ulimit -f 64 && exec \"$0\" --target \"$1\"", sfx.exe().string(),
               target.string()};
  request.env = {{"WIN16_DRIVER", "headless"}};
  ProcessResult run = RunProcess(request);
  EXPECT_EQ(run.exitCode, 2) << run.err;
  EXPECT_NE(LastLine(run.err).find("disk full"), std::string::npos) << run.err;
}

// Output that cannot be written (standard output on a full disk) is an error, not a listing
// reported as complete.
TEST_F(HostOptionsTest, UnwritableOutputIsAnError) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
  sfx.Build();
  for (const char* option : {"--list", "--test", "--help", "--version"}) {
    SCOPED_TRACE(option);
    ProcessRequest request;
    request.argv = {"/bin/sh", "-c", "exec \"$0\" \"$1\" >/dev/full", sfx.exe().string(), option};
    ProcessResult run = RunProcess(request);
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_NE(LastLine(run.err).find("standard output"), std::string::npos) << run.err;
  }
}

}  // namespace
}  // namespace e2e
