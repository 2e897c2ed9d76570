// The message table as the stub decodes it, and LoadConfigBlock on synthetic files: the four
// strings to their fields, their limits, and the blocks that break them.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "StubSupport.h"

namespace {

// Pins two kinds of decoded data held in sfx::State: the message entries, read through
// MessageText, and the configuration strings that LoadConfigBlock fills in. The configuration
// tests go through Load, which builds an image, lets a callback alter it, writes a temporary file,
// hands State the header and the open file, and returns the code while keeping what went to
// standard error. State outlives a load, so Load clears the previous results before it calls the
// stub.
class MessageTable : public startuptest::StubFixture {};

TEST_F(MessageTable, TextsTemplateAndTail) {
  EXPECT_STREQ(sfx::MessageText(2), "NOAUTO");
  EXPECT_STREQ(sfx::MessageText(4), "AUTO");
  EXPECT_STREQ(sfx::MessageText(12), "\\TEMP");
  EXPECT_STREQ(sfx::MessageText(19), "When Done Unzipping &Run: ");
  EXPECT_STREQ(sfx::MessageText(33),
               "Zip file is damaged, truncated, or has been changed since it was created.   If "
               "you downloaded this file, try downloading again.");
  // EXPECT_STREQ tells a null pointer from "", so these entries must exist as empty strings.
  for (int n : {3, 20, 27, 35, 36}) EXPECT_STREQ(sfx::MessageText(n), "") << n;
  EXPECT_EQ(std::string(sfx::MessageText(21)).rfind("Tarnel not found on your system.\n\n", 0), 0u);
  for (int n : {21, 34}) EXPECT_EQ(std::string(sfx::MessageText(n)).find('%'), std::string::npos);

  // Entry 37 is the main dialog template, as encoded: style, thirteen controls, at (94, 23).
  const auto* t = reinterpret_cast<const uint8_t*>(sfx::MessageText(37));
  // Little-endian bytes C4 00 C8 90. The top byte is widened first because 0x90 << 24 does not fit
  // a signed int.
  EXPECT_EQ(t[0] | t[1] << 8 | t[2] << 16 | uint32_t(t[3]) << 24, 0x90C800C4u);
  EXPECT_EQ(t[4], 13);
  EXPECT_EQ(t[5] | t[6] << 8, 94);
  // Entry 37 is the last one, so its length runs to the end of the table instead of to a next
  // offset.
  EXPECT_EQ(sfx::MessageTableSize - sfx::MessageOffsets[37], 344);
  // Nothing but zeros follows the table in its block.
  for (int i = sfx::MessageTableSize; i < int(sfx::MessageTableBlockSize); ++i) {
    ASSERT_EQ(sfx::State.MessageTable[i], 0) << i;
  }
}

struct ConfigCase {
  const char* what;
  std::string plain;       // the decoded block; "" for no block at all
  int code;                // 0 loaded, 2 refused as a corrupt header
  std::string folder, command, message;  // message "" : no startup message block
};

// Appends the char '\0', since a "\0" literal would add nothing. Empty strings keep their
// terminator: Block("", "x", "", "") is five bytes, four of them NUL.
std::string Block(const std::string& a, const std::string& b, const std::string& c,
                  const std::string& d) {
  return a + '\0' + b + '\0' + c + '\0' + d + '\0';
}

class ConfigBlock : public startuptest::StubFixture {
 protected:
  // Opens a synthetic image holding plain as its block (after edit) and loads the block.
  int Load(const std::string& plain,
           const std::function<void(startuptest::SyntheticImage&, std::string&)>& edit = {}) {
    startuptest::SyntheticImage image = startuptest::MakeImage({plain, false});
    // Copied before edit runs: changes to file reach only the disk, changes to image.Bytes only
    // the header set below.
    std::string file = image.Bytes;
    if (edit) edit(image, file);
    startuptest::SetHeader(image);
    if (sfx::State.ArchiveHandle != 0) sfx::FileClose(sfx::State.ArchiveHandle);
    int16_t handle = sfx::FileOpen(startuptest::WriteTempFile(file).c_str(), sfx::OpenReadOnly);
    EXPECT_GT(handle, 0);
    sfx::State.ArchiveHandle = uint16_t(handle);
    sfx::State.TargetFolder[0] = sfx::State.CommandToRun[0] = 0;
    // The message belongs to State between loads. It must be null again afterwards, because a null
    // pointer is how the cases recognise an empty message.
    if (sfx::State.StartupMessage != nullptr) LocalFree(sfx::State.StartupMessage);
    sfx::State.StartupMessage = nullptr;
    ::testing::internal::CaptureStderr();
    int code = startuptest::RunCaught([] { sfx::LoadConfigBlock(); });
    reported_ = ::testing::internal::GetCapturedStderr();
    return code;
  }
  std::string reported_;
};

TEST_F(ConfigBlock, StringsAndTheirLimits) {
  const std::string f260(260, 'F'), c99(99, 'c'), m513(513, 'm');
  // The lengths 260, 99 and 513 must load and one character more must fail. In the 3000 'z' case
  // the fourth NUL is at offset 6, well inside the first 1000 bytes; after 1200 'q' even the first
  // NUL lies beyond them.
  const ConfigCase cases[] = {
      {"no block", "", 0, "", "", ""},
      {"four strings", Block("C:\\DEST", "go.bat", "reserved", "Hi"), 0, "C:\\DEST", "go.bat", "Hi"},
      {"empty startup message", Block("C:\\DEST", "", "", ""), 0, "C:\\DEST", "", ""},
      {"empty folder", Block("", "x", "", ""), 0, "", "x", ""},
      {"longest strings fill their fields", Block(f260, c99, "", m513), 0, f260, c99, m513},
      {"folder of 261", Block(f260 + "F", "", "", ""), 2, "", "", ""},
      {"command of 100", Block("", c99 + "c", "", ""), 2, "", "", ""},
      {"message of 514", Block("", "", "", m513 + "m"), 2, "", "", ""},
      {"no NUL at all", "just text", 2, "", "", ""},
      {"three NULs only", std::string("a\0b\0c\0d", 7), 2, "", "", ""},
      {"decodes past 1000 bytes: cut at the area's end", Block("A", "B", "", "C") + std::string(3000, 'z'),
       0, "A", "B", "C"},
      {"four NULs only beyond 1000 bytes", std::string(1200, 'q') + Block("", "", "", ""), 2, "", "", ""},
  };
  for (const auto& c : cases) {
    int code = Load(c.plain);
    EXPECT_EQ(code, c.code) << c.what << ": " << reported_;
    // A refused block is judged by code and report alone; the empty strings in its row are not
    // expectations.
    if (code != 0) {
      EXPECT_NE(reported_.find(sfx::HeaderCorruptText), std::string::npos) << c.what;
      continue;
    }
    EXPECT_EQ(std::string(sfx::State.TargetFolder), c.folder) << c.what;
    EXPECT_EQ(std::string(sfx::State.CommandToRun), c.command) << c.what;
    if (c.message.empty()) {
      EXPECT_EQ(sfx::State.StartupMessage, nullptr) << c.what;
    } else {
      // Must stop here on null, as the next line builds a std::string from the pointer.
      ASSERT_NE(sfx::State.StartupMessage, nullptr) << c.what;
      EXPECT_EQ(std::string(sfx::State.StartupMessage), c.message) << c.what;
    }
  }
}

TEST_F(ConfigBlock, BlocksThatCannotBeRead) {
  std::string plain = Block("C:\\DEST", "", "", "");
  // Only the file is cut, so the header still promises the whole block.
  EXPECT_EQ(Load(plain, [](startuptest::SyntheticImage& i, std::string& f) { f.resize(i.ConfigOffset + 3); }),
            2) << "file ends inside the block";
  EXPECT_EQ(Load(plain, [](startuptest::SyntheticImage& i, std::string&) {
              i.Bytes[i.MarkerAt + 16] = char(i.ArchiveOffset + 1);  // ConfigOffset behind ArchiveOffset
              i.Bytes[i.MarkerAt + 17] = char((i.ArchiveOffset + 1) >> 8);
            }),
            2);
  // More than 1000 compressed bytes (noise does not compress).
  std::mt19937 noise(5);
  std::string big;
  for (int i = 0; i < 1500; ++i) big += char('a' + noise() % 26);
  // The first string has 200 characters, within the folder's 260, so its length is not the cause
  // of the refusal.
  EXPECT_EQ(Load(Block(big.substr(0, 200), "", big, "")), 2);
}

}  // namespace
