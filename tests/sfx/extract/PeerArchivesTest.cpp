// Archives made by the ZIP tools of this machine (Info-ZIP zip, 7-Zip, Python's zipfile,
// libarchive's bsdtar) from one set of files: extracted byte-exact with their times where the
// local headers carry what the walker uses, and ending in the walker's messages where they do
// not (streamed entries whose sizes and CRC only follow in a data descriptor, Deflate64).
#include <sys/stat.h>
#include <utime.h>

#include <cstdlib>

#include "ExtractFixture.h"

namespace sfxtest {
namespace {

using namespace sfx;

bool HaveTool(const char* name) {
  return std::system(("command -v " + std::string(name) + " >/dev/null 2>&1").c_str()) == 0;
}

const std::vector<std::string> SourceFiles = {"a.txt", "empty", "sub/b.bin", "sub/deeper/c.txt"};

struct PeerCase {
  const char* what;
  const char* tool;
  const char* command;   // run in the source folder; $Z is the archive
  const char* password;  // given to the run
  uint16_t code;
  std::vector<int> messages;  // any of these, when code is 2
};

const PeerCase PeerCases[] = {
    {"Info-ZIP zip, deflated", "zip", "zip -q -r $Z .", nullptr, 0, {}},
    {"Info-ZIP zip, stored", "zip", "zip -q -0 -r $Z .", nullptr, 0, {}},
    {"Info-ZIP zip, encrypted (descriptors, check byte from the time)", "zip", "zip -q -r -P 'sec ret' $Z .",
     "sec ret", 0, {}},
    {"Info-ZIP zip, encrypted, no password given", "zip", "zip -q -r -P 'sec ret' $Z .", nullptr, 2, {0}},
    {"7-Zip, zip format", "7zz", "7zz a -tzip -bd -bso0 $Z .", nullptr, 0, {}},
    {"7-Zip, ZipCrypto", "7zz", "7zz a -tzip -bd -bso0 -psecret -mem=ZipCrypto $Z .", "secret", 0, {}},
    {"7-Zip, Deflate64: refused as an unsupported method", "7zz", "7zz a -tzip -bd -bso0 -mm=Deflate64 $Z .",
     nullptr, 2, {23}},
    {"Python zipfile, deflated", "python3",
     "python3 -c \"import zipfile,os; z=zipfile.ZipFile('$Z','w',zipfile.ZIP_DEFLATED);"
     "[z.write(os.path.join(r,f)) for r,d,fs in sorted(os.walk('.')) for f in sorted(fs)]; z.close()\"",
     nullptr, 0, {}},
    {"Python zipfile, stored", "python3",
     "python3 -c \"import zipfile,os; z=zipfile.ZipFile('$Z','w',zipfile.ZIP_STORED);"
     "[z.write(os.path.join(r,f)) for r,d,fs in sorted(os.walk('.')) for f in sorted(fs)]; z.close()\"",
     nullptr, 0, {}},
    // Written to a pipe: flag bit 3, zero sizes and CRC in the local headers.
    {"Python zipfile, streamed to a non-seekable output", "python3",
     "python3 -c \"import zipfile,os,sys; z=zipfile.ZipFile(sys.stdout.buffer,'w',zipfile.ZIP_DEFLATED);"
     "[z.write(os.path.join(r,f)) for r,d,fs in sorted(os.walk('.')) for f in sorted(fs)]; z.close()\" | cat > $Z",
     nullptr, 2, {24, 25, DamagedDataMessage}},
    // libarchive always streams: flag bit 3 with the CRC (and for deflate the sizes) only in the
    // descriptor.
    {"bsdtar, deflated", "bsdtar", "bsdtar --format zip -cf $Z a.txt empty sub", nullptr, 2, {24, 25, DamagedDataMessage}},
    {"bsdtar, stored: sizes present, CRC only in the descriptor", "bsdtar",
     "bsdtar --format zip --options zip:compression=store -cf $Z a.txt empty sub", nullptr, 2, {24}},
};

class PeerArchives : public ExtractTest, public ::testing::WithParamInterface<size_t> {
 protected:
  void MakeSources() {
    source_ = scratch_ + "/src";
    ASSERT_EQ(mkdir(source_.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((source_ + "/sub").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((source_ + "/sub/deeper").c_str(), 0700), 0);
    std::string text;
    for (int i = 0; i < 2000; ++i) text += "line " + std::to_string(i) + " of some text to compress\n";
    Bytes binary(150000);
    uint32_t x = 12345;
    for (uint8_t& b : binary) {
      x = x * 1103515245u + 12345u;
      b = static_cast<uint8_t>(x >> 23);
    }
    WriteHostFile(source_ + "/a.txt", ToBytes(text));
    WriteHostFile(source_ + "/empty", {});
    WriteHostFile(source_ + "/sub/b.bin", binary);
    WriteHostFile(source_ + "/sub/deeper/c.txt", ToBytes("deep\n"));
    // Even seconds: DOS times have a 2-second step.
    time_t when = 1700000000;
    for (const std::string& f : SourceFiles) {
      utimbuf times{when, when};
      utime((source_ + "/" + f).c_str(), &times);
      when += 3600 * 24 * 40 + 62;
    }
  }
  std::string source_;
};

TEST_P(PeerArchives, ExtractOrEndAsTheWalkerSays) {
  const PeerCase& c = PeerCases[GetParam()];
  SCOPED_TRACE(c.what);
  if (!HaveTool(c.tool)) GTEST_SKIP() << c.tool << " is not installed";
  MakeSources();
  const std::string zip = scratch_ + "/peer.zip";
  std::string command = c.command;
  for (size_t at; (at = command.find("$Z")) != std::string::npos;) command.replace(at, 2, zip);
  ASSERT_EQ(std::system(("cd '" + source_ + "' && " + command).c_str()), 0) << command;
  UseArchiveFile(zip);
  if (c.password != nullptr) {
    lstrcpy(password_, c.password);
    State.PasswordText = password_;
  }
  const uint16_t code = Run();
  EXPECT_EQ(code, c.code) << LastText();
  if (c.code != 0) {
    ASSERT_EQ(boxes_.size(), 1u);
    const int number = MessageNumberOf(LastText());
    EXPECT_NE(std::find(c.messages.begin(), c.messages.end(), number), c.messages.end()) << LastText();
    return;
  }
  EXPECT_TRUE(boxes_.empty()) << LastText();
  for (const std::string& f : SourceFiles) {
    EXPECT_EQ(OutFile(f), ReadHostFile(source_ + "/" + f)) << f;
    struct stat made, original;
    ASSERT_EQ(stat(Out(f).c_str(), &made), 0) << f;
    ASSERT_EQ(stat((source_ + "/" + f).c_str(), &original), 0);
    EXPECT_EQ(made.st_mtime, original.st_mtime) << f;
  }
}

INSTANTIATE_TEST_SUITE_P(Tools, PeerArchives, ::testing::Range<size_t>(0, std::size(PeerCases)));

}  // namespace
}  // namespace sfxtest
