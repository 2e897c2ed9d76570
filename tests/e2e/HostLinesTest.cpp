// What host mode writes, line for line: each case's standard output and error as golden text
// (success, each kind of error, a question only an option answers, the startup message), with
// the paths in the host's form as the user typed them; the usage words; a password from
// standard input and one typed on a terminal, never echoed.
#include <gtest/gtest.h>
#include <pty.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>

#include "E2eSupport.h"

namespace e2e {
namespace {

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

class HostLinesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sfx.AddFile("readme.txt", "hello from the archive\n");
    sfx.AddFile("docs/guide.txt", std::string(40, 'g'));
    sfx.program = "./setup.exe";
  }
  SfxScenario sfx;
};

// Every "YYYY-MM-DD hh:mm" of a text replaced by {DATE}.
std::string MaskDates(const std::string& text) {
  static const char Shape[] = "dddd-dd-dd dd:dd";
  const size_t n = sizeof Shape - 1;
  std::string out;
  for (size_t i = 0; i < text.size();) {
    bool match = i + n <= text.size();
    for (size_t k = 0; match && k < n; ++k) {
      unsigned char c = static_cast<unsigned char>(text[i + k]);
      match = Shape[k] == 'd' ? (c >= '0' && c <= '9') : c == static_cast<unsigned char>(Shape[k]);
    }
    if (match) {
      out += "{DATE}";
      i += n;
    } else {
      out += text[i++];
    }
  }
  return out;
}

// Each row: how the file is packed and damaged, the command line, and exactly what the run
// writes. In the expected texts {ABS} stands for the scenario's folder (the host's form of a
// DOS folder), and out/ is the relative --target the rows type.
TEST_F(HostLinesTest, GoldenLines) {
  struct Row {
    const char* what;
    std::vector<std::string> build;
    std::function<void(const fs::path& root)> prepare;
    std::vector<std::string> arguments;
    int status;
    const char* out;
    const char* err;
  };
  const std::string Welcome = "--message";
  auto existing = [](const fs::path& root) { WriteFile(root / "out" / "readme.txt", "keep me"); };
  auto badCrc = [](const fs::path& root) {
    Patch(root / "setup.exe", std::string(40, 'g'), std::string(40, 'G'));
  };
  auto unsafe = [](const fs::path& root) {
    Patch(root / "setup.exe", "docs/guide.txt", "../s/guide.txt");
  };
  auto truncated = [](const fs::path& root) {
    std::string bytes = ReadFile(root / "setup.exe");
    WriteFile(root / "setup.exe", bytes.substr(0, bytes.size() - 100));
  };
  auto badFolder = [](const fs::path& root) { WriteFile(root / "out" / "docs", "a file"); };
  // The last central directory record's name made too long to read: the program's own file
  // cannot be read on, and the report names it as it was typed.
  auto badDirectory = [](const fs::path& root) { ASSERT_TRUE(DamageLastCentralName(root / "setup.exe")); };
  const std::vector<Row> rows = {
      {"success, with the startup message", {"--message", "Welcome.\nTwo lines."}, nullptr,
       {"--target", "out"}, 0, "Welcome.\nTwo lines.\n2 file(s) unzipped successfully into out\n", ""},
      {"quiet", {"--message", "Welcome."}, nullptr, {"-q", "--target", "out/"}, 0, "", ""},
      {"an existing file: only an option answers", {"--message", "Welcome."}, existing,
       {"--target", "out"}, 1, "Welcome.\n",
       "setup.exe: not finished: out/readme.txt exists, and neither --overwrite nor "
       "--skip-existing was given\n"},
      {"a damaged entry", {"--level", "0"}, badCrc, {"--target", "out"}, 2, "",
       "setup.exe: stopped: ZIP damaged: file out/docs/guide.txt: Bad CRC 85191e8f (should be "
       "66ab189a).  Possible cause: file transfer error.\n"},
      {"a name that climbs out", {"--level", "0"}, unsafe, {"--target", "out"}, 2, "",
       "setup.exe: stopped: File name ../s/guide.txt points outside the \"Unzip To\" folder - "
       "aborting unzip operation\n"},
      {"a file where a folder goes", {}, badFolder, {"--target", "out"}, 2, "",
       "setup.exe: stopped: Can't create output file: out/docs/guide.txt\n"},
      {"a truncated file", {}, truncated, {"--target", "out"}, 2, "",
       "setup.exe: stopped: Zip file is damaged, truncated, or has been changed since it was "
       "created.   If you downloaded this file, try downloading again.\n"},
      {"a command run when done that cannot be started", {"--run", "nosuchprogram-xyz"}, nullptr,
       {"--target", "out"}, 2, "2 file(s) unzipped successfully into out\n",
       "setup.exe: Error 2 running command nosuchprogram-xyz\n"
       "setup.exe: the files are unzipped into out; the command run when done was not started "
       "(--no-run leaves it out)\n"},
      {"the program's own switch: a DOS folder, named in its host form", {}, nullptr,
       {"-AUTO", "{DOS}"}, 0, "2 file(s) unzipped successfully into {ABS}/dos out\n", ""},
      {"the dialog with nobody to answer it", {}, nullptr, {"--quiet"}, 1, "",
       "setup.exe: not extracted: the dialog had no one to answer it (--target DIR unzips "
       "without it)\n"},
      {"list", {}, nullptr, {"--list"}, 0,
       "Archive:  ./setup.exe\n"
       "  Length      Date    Time    Name\n"
       "---------  ---------- -----   ----\n"
       "        0  {DATE}   docs/\n"
       "       40  {DATE}   docs/guide.txt\n"
       "       23  {DATE}   readme.txt\n"
       "---------                     -------\n"
       "       63                     3 files\n",
       ""},
      {"test", {}, nullptr, {"--test"}, 0,
       "    testing: docs/guide.txt   OK\n    testing: readme.txt   OK\n"
       "No errors detected in compressed data of ./setup.exe.\n",
       ""},
      {"test of a damaged entry", {"--level", "0"}, badCrc, {"--test"}, 2, "",
       "setup.exe: test failed at docs/guide.txt: ZIP damaged: file docs/guide.txt: Bad CRC "
       "85191e8f (should be 66ab189a).  Possible cause: file transfer error.\n"},
      // The directory is read before the walk, which must agree with it: nothing is tested.
      {"test of a damaged central directory", {}, badDirectory, {"--test"}, 2, "",
       "setup.exe: test failed: Zip file is damaged, truncated, or has been changed since it was "
       "created.   If you downloaded this file, try downloading again.\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    fs::remove_all(sfx.root() / "out");
    fs::remove_all(sfx.root() / "dos out");
    sfx.Build(row.build);
    if (row.prepare) row.prepare(sfx.root());
    std::vector<std::string> arguments;
    for (const std::string& a : row.arguments)
      arguments.push_back(a == "{DOS}" ? DosPath(sfx.root() / "dos out") : a);
    ProcessResult run = sfx.Run(arguments);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, row.status) << run.err;
    // The listing's dates are the packed files' own.
    std::string out = run.out;
    out = MaskDates(out);
    EXPECT_EQ(out, Replaced(row.out, "{ABS}", sfx.root().string()));
    EXPECT_EQ(run.err, Replaced(row.err, "{ABS}", sfx.root().string()));
  }
  EXPECT_FALSE(fs::exists(sfx.root() / "s"));
}

// A wrong password is an error, none a question only an option answers; --password-file -
// reads standard input.
TEST_F(HostLinesTest, Passwords) {
  WriteFile(sfx.root() / "pw", "open sesame\n");
  WriteFile(sfx.root() / "wrong", "guess\n");
  sfx.Build({"--password-file", (sfx.root() / "pw").string()});
  ProcessResult wrong = sfx.Run({"--test", "--password-file", "wrong"});
  EXPECT_EQ(wrong.exitCode, 2);
  EXPECT_EQ(wrong.err, "setup.exe: test failed at docs/guide.txt: Incorrect password specified\n");
  ProcessResult none = sfx.Run({"--target", "out"});
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_EQ(none.err, "setup.exe: not extracted: the archive is encrypted and no password was "
                      "given (--password-file FILE gives one)\n");
  ProcessRequest piped;
  piped.argv = {"/bin/sh", "-c", "printf 'open sesame\\n' | \"$0\" --target out --password-file -",
                sfx.exe().string()};
  piped.cwd = sfx.root();
  piped.env = {{"WIN16_DRIVER", "headless"}};
  ProcessResult fromInput = RunProcess(piped);
  EXPECT_EQ(fromInput.exitCode, 0) << fromInput.err;
  EXPECT_EQ(ReadFile(sfx.root() / "out" / "readme.txt"), "hello from the archive\n");
  EXPECT_EQ(fromInput.out.find("sesame"), std::string::npos);
}

// The usage answers the words other programs are asked with, alone; with more words they are
// the program's own command line.
TEST_F(HostLinesTest, UsageWords) {
  sfx.Build();
  for (const char* word : {"-h", "-?", "/?", "--help"}) {
    SCOPED_TRACE(word);
    ProcessResult run = sfx.Run({word});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out.rfind("usage: setup.exe [--target DIR", 0), 0u) << run.out;
    EXPECT_NE(run.out.find("-q, --quiet"), std::string::npos);
    EXPECT_EQ(run.err, "");
  }
}

// Runs the self-extractor on a new terminal (a pty), types line when prompt has appeared, and
// returns everything the terminal showed; status is the exit status.
std::string RunOnTerminal(const std::vector<std::string>& argv, const fs::path& cwd,
                          const std::string& prompt, const std::string& line, int& status) {
  int master = -1;
  const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
  if (child == 0) {
    if (chdir(cwd.c_str()) != 0) _exit(126);
    setenv("WIN16_DRIVER", "headless", 1);
    std::vector<char*> words;
    for (const std::string& w : argv) words.push_back(const_cast<char*>(w.c_str()));
    words.push_back(nullptr);
    execv(words[0], words.data());
    _exit(127);
  }
  std::string shown;
  bool typed = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 100) > 0) {
      char buffer[512];
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) break;  // the child has ended
      shown.append(buffer, size_t(n));
    }
    if (!typed && shown.find(prompt) != std::string::npos) {
      typed = true;
      if (write(master, line.data(), line.size()) < 0) break;
    }
  }
  close(master);
  int wait = 0;
  waitpid(child, &wait, 0);
  status = WIFEXITED(wait) ? WEXITSTATUS(wait) : -1;
  return shown;
}

// On a terminal the password is asked for once, typed without echo; a wrong one is an error.
TEST_F(HostLinesTest, PasswordAskedOnTheTerminal) {
  WriteFile(sfx.root() / "pw", "open sesame\n");
  sfx.Build({"--password-file", (sfx.root() / "pw").string()});
  int status = -1;
  std::string shown = RunOnTerminal({sfx.exe().string(), "--target", "out"}, sfx.root(),
                                    "setup.exe password: ", "open sesame\n", status);
  EXPECT_EQ(status, 0) << shown;
  EXPECT_EQ(shown.find("sesame"), std::string::npos) << shown;
  EXPECT_NE(shown.find("2 file(s) unzipped successfully into out"), std::string::npos) << shown;
  // The progress line on the terminal names the files as the folder was typed.
  EXPECT_NE(shown.find("% out/"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("C:\\"), std::string::npos) << shown;
  EXPECT_EQ(ReadFile(sfx.root() / "out" / "readme.txt"), "hello from the archive\n");

  shown = RunOnTerminal({sfx.exe().string(), "--test"}, sfx.root(), "setup.exe password: ",
                        "guess\n", status);
  EXPECT_EQ(status, 2) << shown;
  EXPECT_EQ(shown.find("guess"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Incorrect password"), std::string::npos) << shown;
  // Asked once: the prompt does not come back after the wrong answer.
  EXPECT_EQ(shown.find("password: ", shown.find("password: ") + 1), std::string::npos) << shown;
}

}  // namespace
}  // namespace e2e
