// ParseCommandLine on the stub's arguments joined by single blanks: one switch, by prefix,
// upper-cased in place up to the first blank, and the folder after "AUTO".
#include <gtest/gtest.h>

#include <string>

#include "StubSupport.h"

namespace {

using startuptest::StubFixture;

struct CommandLineCase {
  const char* what;
  std::string line;
  uint16_t autoBefore;
  uint16_t autoAfter;
  std::string folderAfter;   // "DEFAULT" for the default folder, unchanged
  std::string lineAfter;     // the command line after the call ("": unchanged)
};

class CommandLine : public StubFixture {};

TEST_F(CommandLine, Cases) {
  const std::string D = "DEFAULT";
  const CommandLineCase cases[] = {
      {"empty", "", 0, 0, D, ""},
      {"no introducer", "just words", 1, 1, D, ""},
      {"lower-case auto alone", "/auto", 0, 1, D, "/AUTO"},
      {"folder after a blank keeps its case", "-AUTO C:\\Data", 0, 1, "C:\\Data", ""},
      {"quoted folder ends at the quote", "/auto  \"C:\\My Folder\" more", 0, 1, "C:\\My Folder",
       "/AUTO  \"C:\\My Folder\" more"},
      {"no closing quote", "/auto \"C:\\My Folder more", 0, 1, "C:\\My Folder more",
       "/AUTO \"C:\\My Folder more"},
      {"a second switch joins the folder", "/auto C:\\X -noauto", 0, 1, "C:\\X -noauto",
       "/AUTO C:\\X -noauto"},
      {"noauto wins over the header", "/noauto", 1, 0, D, "/NOAUTO"},
      {"noauto by prefix, any case", "/NoAutoMatic", 1, 0, D, "/NOAUTOMATIC"},
      {"auto by prefix: the rest is the folder", "/automatic", 0, 1, "MATIC", "/AUTOMATIC"},
      {"three letters change nothing", "/abc", 0, 0, D, "/abc"},
      {"folder glued to the switch is upper-cased", "/autoc:\\x", 0, 1, "C\x1a\\X",
       "/AUTOC\x1a\\X"},
      {"only the first introducer counts", "a-b /auto C:\\X", 1, 1, D, "a-B /auto C:\\X"},
      {"an unknown switch keeps the header's mode", "/xyzzy", 1, 1, D, "/XYZZY"},
      {"the upper-casing stops at the blank", "/auto c:\\lower", 0, 1, "c:\\lower", "/AUTO c:\\lower"},
  };
  for (const auto& c : cases) {
    sfx::State.AutoMode = c.autoBefore;
    lstrcpy(sfx::State.TargetFolder, D.c_str());
    std::string line = c.line;
    sfx::ParseCommandLine(line.data());
    EXPECT_EQ(sfx::State.AutoMode, c.autoAfter) << c.what;
    EXPECT_EQ(std::string(sfx::State.TargetFolder), c.folderAfter) << c.what;
    EXPECT_EQ(line, c.lineAfter.empty() ? c.line : c.lineAfter) << c.what;
  }
}

// A folder longer than TargetFolder holds is cut to 260 characters; the field behind it is
// untouched.
TEST_F(CommandLine, LongFolderIsCutWithoutWritingPastTheField) {
  lstrcpy(sfx::State.CommandToRun, "sentinel");
  std::string line = "/auto " + std::string(400, 'x');
  sfx::ParseCommandLine(line.data());
  EXPECT_EQ(std::string(sfx::State.TargetFolder), std::string(260, 'x'));
  EXPECT_EQ(std::string(sfx::State.CommandToRun), "sentinel");

  std::string exact = "/auto \"" + std::string(260, 'y') + "\"";
  sfx::ParseCommandLine(exact.data());
  EXPECT_EQ(std::string(sfx::State.TargetFolder), std::string(260, 'y'));
}

}  // namespace
