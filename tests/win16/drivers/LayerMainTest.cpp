// The layer's process entry run as a real process: the command line joined from the arguments
// (as the host gave them), the settings of the headless driver (screen size, inline
// script), WinMain's result as the exit code, and the unattended rule when no script is given.
// Also dlgview's output for the password dialog template that mkbuiltin builds.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

struct ProcessRun {
  std::string Out;
  int Status = -1;
};

// Runs a shell command line (with its settings in front) and keeps standard output.
ProcessRun Capture(const std::string& command) {
  ProcessRun r;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return r;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) r.Out.append(buffer, n);
  int status = pclose(p);
  r.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

const std::string Clean = "env -u WIN16_SCRIPT -u WIN16_SCRIPT_TEXT -u WIN16_TICKS_PER_PEEK WIN16_DRIVER=headless ";

TEST(LayerMain, CommandLineSettingsAndResult) {
  ProcessRun r = Capture(Clean + "WIN16_SCREEN=100x30 WIN16_SCRIPT_TEXT='advance 40; key y' " LAYER_PROBE
                  " AUTO 'C:\\my folder' 'caf\xc3\xa9' 2>/dev/null");
  EXPECT_EQ(r.Status, 3);
  EXPECT_NE(r.Out.find("instance=1 previous=0 show=1\n"), std::string::npos) << r.Out;
  // Arguments joined with single blanks; é stays its UTF-8 bytes.
  EXPECT_NE(r.Out.find("cmdline=[AUTO C:\\my folder caf\xc3\xa9]\n"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("screen=100x30 driver=headless\n"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("answer=6 clock=40\n"), std::string::npos) << r.Out;
}

TEST(LayerMain, UnattendedQuestionAnswersZero) {
  ProcessRun r = Capture(Clean + LAYER_PROBE " 2>&1");
  EXPECT_EQ(r.Status, 3);
  EXPECT_NE(r.Out.find("cmdline=[]\n"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("MessageBox \"Probe\" (icon none): <Yes> [No]\n  Proceed?\n  -> 0 (unattended)"),
            std::string::npos)
      << r.Out;
  EXPECT_NE(r.Out.find("answer=0"), std::string::npos) << r.Out;
}

TEST(LayerMain, ScriptFileAndErrors) {
  std::string file = ::testing::TempDir() + "probe-script.txt";
  FILE* f = std::fopen(file.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs("# a comment\nfrobnicate\nkey n\n", f);
  std::fclose(f);
  ProcessRun r = Capture(Clean + "WIN16_SCRIPT=" + file + " " LAYER_PROBE " 2>&1");
  EXPECT_NE(r.Out.find("win16 script line 2: unknown command 'frobnicate'; skipped"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("answer=7"), std::string::npos) << r.Out;
}

// dlgview on the password template: the sample in docs/window-system.md.
TEST(DlgView, PasswordTemplate) {
  std::string tpl = ::testing::TempDir() + "password.tpl";
  ASSERT_EQ(Capture(std::string(MKBUILTIN) + " --dump-password-template " + tpl).Status, 0);
  ProcessRun r = Capture(Clean + DLGVIEW " --window " + tpl);
  EXPECT_EQ(r.Status, 0);
  const char* golden =
      "[-]       Tarnel Self-Extractor - Password\n"
      "|                                               |\n"
      "|  This self-extracting Zip file is password    |\n"
      "|  protected.                                   |\n"
      "|  Please type the password:                    |\n"
      "|                                               |\n"
      "|  [                                          ] |\n"
      "|                                               |\n"
      "|         <    OK     >   [  Cancel   ]         |\n"
      "|                                               |\n"
      "|                                               |\n"
      "+-----------------------------------------------+\n";
  EXPECT_EQ(r.Out, golden);
}

}  // namespace
