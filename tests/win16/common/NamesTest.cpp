// Entry names as Windows reads them: what it would make of each inside the target folder.
#include <gtest/gtest.h>

#include <string>

#include "common/Names.h"

namespace {

using win16::IsPlainWindowsName;
using win16::NamesDevice;

TEST(WindowsNames, PlainNamesAndTheOtherKinds) {
  struct Case {
    std::string Name;
    bool Plain;
    bool Device;
  };
  const Case cases[] = {
      // what ordinary archives hold
      {"readme.txt", true, false},
      {"my file.txt", true, false},
      {"a . b.txt", true, false},
      {"..x", true, false},
      {"x..y\\.hidden", true, false},
      {"dir with space/in.txt", true, false},
      {"\xC3\xBCn\xC3\xAF" "c\xC3\xB6" "d\xC3\xA9.txt", true, false},  // "ünïcödé.txt"
      {"\xCE\xA9\xE2\x89\x88\xC2\xBD/box\xE2\x94\x80\xE2\x94\x82\xE2\x94\xBC.txt", true, false},  // Ω≈½/box─│┼.txt
      {"\xE6\x97\xA5\xE6\x9C\xAC/\xF0\x9F\x98\x80.txt", true, false},
      {"./readme.txt", true, false},  // "." is the folder itself
      {"a/./b", true, false},
      {"v1.\\notes ", true, false},  // written without the tail, inside the folder
      {"a//b", true, false},
      {"console.txt", true, false},
      {"com10.txt", true, false},
      {"nul_.txt", true, false},
      {"lptx", true, false},
      // parts that Windows trims to "." or ".." or to nothing
      {".. \\up.txt", false, false},
      {"... /up.txt", false, false},
      {". ./up.txt", false, false},
      {"...", false, false},
      {"sub/.. ", false, false},
      {"sub\\ \\x", false, false},
      // characters Windows refuses
      {"a?b.txt", false, false},
      {"x<y", false, false},
      {"p|q/r", false, false},
      {"say \"hi\"", false, false},
      {"star*", false, false},
      {"tab\there", false, false},
      // streams and drives
      {"a:b.txt", false, false},
      {"c.txt::$DATA", false, false},
      {"sub\\C:d.txt", false, false},
      {"x:$I30:$INDEX_ALLOCATION\\y", false, false},
      // devices, in any part, case and extension
      {"nul", false, true},
      {"notes\\NUL.txt", false, true},
      {"nul .txt", false, true},
      {"NUL.", false, true},
      {"Con.tar.gz", false, true},
      {"aux/x", false, true},
      {"prn", false, true},
      {"CONIN$", false, true},
      {"conout$.log", false, true},
      {"com1", false, true},
      {"lpt9.doc", false, true},
      {"com0.txt", false, true},
      {"COM\xC2\xB2.txt", false, true},  // superscript two
      {"lpt\xC2\xB9", false, true},      // superscript one
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsPlainWindowsName(c.Name), c.Plain) << c.Name;
    EXPECT_EQ(NamesDevice(c.Name), c.Device) << c.Name;
  }
  EXPECT_TRUE(NamesDevice("C:nul"));  // the drive in front of the part is passed over
}

}  // namespace
