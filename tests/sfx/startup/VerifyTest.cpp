// OpenAndVerifyImage in process on synthetic self-extracting files: the stub check, the end
// record, the loaders, and every allocation of start-up failing in turn. Each failure is one
// message (the header-corrupt text, message 33, or the decoder's "not enough memory") and an
// abort with code 2; nothing else happens.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "StubSupport.h"
#include "win16/testing.h"

namespace {

using startuptest::ImageRequest;
using startuptest::SyntheticImage;

const std::string ConfigPlain = std::string("C:\\TARGET\0setup.exe\0\0Hello there\0", 33);
const char Message33Start[] = "Zip file is damaged, truncated, or has been changed";

class Verify : public startuptest::StubFixture {
 protected:
  // Start-up's own blocks are made by OpenAndVerifyImage itself.
  void FreeStartupBlocks() {
    sfx::ReleaseResources();
    if (sfx::State.MessageTable != nullptr) LocalFree(sfx::State.MessageTable);
    if (sfx::State.StartupMessage != nullptr) LocalFree(sfx::State.StartupMessage);
    sfx::State.MessageTable = sfx::State.StartupMessage = nullptr;
    sfx::State.TargetFolder[0] = sfx::State.CommandToRun[0] = 0;
  }
  // Writes bytes, points ImagePath at them and runs OpenAndVerifyImage under a catch point;
  // returns the abort code and leaves what was reported in reported_.
  int Open(const std::string& bytes) {
    FreeStartupBlocks();
    lstrcpy(sfx::State.ImagePath, startuptest::WriteTempFile(bytes).c_str());
    ::testing::internal::CaptureStderr();
    int code = startuptest::RunCaught([] { sfx::OpenAndVerifyImage(); });
    reported_ = ::testing::internal::GetCapturedStderr();
    return code;
  }
  std::string reported_;
};

TEST_F(Verify, SoundImageLoadsItsConfiguration) {
  SyntheticImage image = startuptest::MakeImage({ConfigPlain, true});
  startuptest::SetHeader(image);
  ASSERT_EQ(Open(image.Bytes), 0) << reported_;
  EXPECT_EQ(std::string(sfx::State.TargetFolder), "C:\\TARGET");
  EXPECT_EQ(std::string(sfx::State.CommandToRun), "setup.exe");
  ASSERT_NE(sfx::State.StartupMessage, nullptr);
  EXPECT_EQ(std::string(sfx::State.StartupMessage), "Hello there");
  EXPECT_NE(sfx::State.ArchiveHandle, 0);
}

struct Damage {
  const char* what;
  std::function<void(SyntheticImage&, std::string&)> apply;  // changes the header or the file
  const char* reported;  // part of the one message; nullptr: no message, start-up completes
};

TEST_F(Verify, DamagedImages) {
  const char* corrupt = sfx::HeaderCorruptText;
  const Damage cases[] = {
      {"one byte of the stub part changed", [](SyntheticImage&, std::string& f) { f[3] ^= 1; },
       corrupt},
      {"one byte of the configuration block changed",
       [](SyntheticImage& i, std::string& f) { f[i.ConfigOffset + 1] ^= 0x40; }, corrupt},
      {"StubCrc changed to another value",
       [](SyntheticImage& i, std::string&) { startuptest::SetHeaderField(8, i.StubCrc ^ 0x100); },
       corrupt},
      {"ArchiveOffset 0", [](SyntheticImage&, std::string&) { startuptest::SetHeaderField(12, 0); },
       corrupt},
      {"ArchiveOffset beyond the file",
       [](SyntheticImage&, std::string& f) { startuptest::SetHeaderField(12, uint32_t(f.size() + 50)); },
       corrupt},
      {"ArchiveOffset before the marker's end",
       [](SyntheticImage& i, std::string&) { startuptest::SetHeaderField(12, uint32_t(i.MarkerAt + 7)); },
       corrupt},
      {"truncated inside the archive",
       [](SyntheticImage& i, std::string& f) { f.resize(i.ArchiveOffset + 20); }, Message33Start},
      {"EndRecordOffset elsewhere",
       [](SyntheticImage& i, std::string&) { startuptest::SetHeaderField(20, i.EndRecordOffset - 4); },
       Message33Start},
      {"EndRecordOffset 0 skips the test on a truncated copy",
       [](SyntheticImage& i, std::string& f) {
         startuptest::SetHeaderField(20, 0);
         f.resize(i.ArchiveOffset + 20);
       },
       nullptr},
      {"StubCrc 0 starts an altered stub",
       [](SyntheticImage&, std::string& f) {
         startuptest::SetHeaderField(8, 0);
         f[3] ^= 1;
       },
       nullptr},
  };
  for (const Damage& c : cases) {
    SyntheticImage image = startuptest::MakeImage({ConfigPlain, true});
    startuptest::SetHeader(image);
    std::string file = image.Bytes;
    c.apply(image, file);
    int code = Open(file);
    if (c.reported == nullptr) {
      EXPECT_EQ(code, 0) << c.what << ": " << reported_;
      EXPECT_EQ(reported_, "") << c.what;
    } else {
      EXPECT_EQ(code, sfx::AbortError) << c.what;
      EXPECT_NE(reported_.find(c.reported), std::string::npos) << c.what << ": " << reported_;
    }
  }
}

// The stub part is read and checked in pieces of 0xFFF0 bytes: a marker or a StubCrc field
// across the border of two pieces, and damage in a later piece.
TEST_F(Verify, StubPartInPieces) {
  const size_t Piece = 0xFFF0;
  for (size_t prefix : {Piece - 3, Piece - 8, Piece - 10, Piece, 3 * Piece + 5}) {
    SyntheticImage image = startuptest::MakeImage({ConfigPlain, true, prefix});
    startuptest::SetHeader(image);
    EXPECT_EQ(Open(image.Bytes), 0) << prefix << ": " << reported_;
    std::string damaged = image.Bytes;
    damaged[prefix - 1] ^= 0x10;
    EXPECT_EQ(Open(damaged), sfx::AbortError) << prefix;
    EXPECT_NE(reported_.find(sfx::HeaderCorruptText), std::string::npos) << prefix;
  }
}

TEST_F(Verify, OwnFileThatCannotBeOpened) {
  SyntheticImage image = startuptest::MakeImage({ConfigPlain, true});
  startuptest::SetHeader(image);
  FreeStartupBlocks();
  lstrcpy(sfx::State.ImagePath, "C:\\nonexistent\\sfx-missing.exe");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(startuptest::RunCaught([] { sfx::OpenAndVerifyImage(); }), sfx::AbortError);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find(sfx::HeaderCorruptText), std::string::npos);
}

TEST_F(Verify, ReadErrorNamesTheProgramsOwnFile) {
  lstrcpy(sfx::State.ImagePath, "C:\\DOWNLOAD\\SETUP.EXE");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(startuptest::RunCaught([] { sfx::ReportReadError(); }), sfx::AbortError);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find(
                "Error reading C:\\DOWNLOAD\\SETUP.EXE.  Possible cause: bad disk or file transfer error."),
            std::string::npos);
}

// Each of start-up's allocations fails in turn: the stub check block, the decoder's window and
// buffers, the message table block, the decoder's tables, the startup message block. Each ends
// in one report and code 2, except the startup message, which is then simply not shown.
TEST_F(Verify, EveryAllocationFailingInTurn) {
  SyntheticImage image = startuptest::MakeImage({ConfigPlain, true});
  startuptest::SetHeader(image);
  bool completed = false;
  int failures = 0, decoderFailures = 0;
  for (int n = 0; n < 2000 && !completed; ++n) {
    win16::testing::FailAllocationsAfter(n);
    int code = Open(image.Bytes);
    win16::testing::FailAllocationsAfter(-1);
    if (code == 0) {
      completed = sfx::State.StartupMessage != nullptr;
      EXPECT_EQ(std::string(sfx::State.TargetFolder), "C:\\TARGET") << n;
      continue;
    }
    ++failures;
    EXPECT_EQ(code, sfx::AbortError) << n;
    bool corrupt = reported_.find(sfx::HeaderCorruptText) != std::string::npos;
    bool decoder = reported_.find("not enough memory") != std::string::npos;
    EXPECT_TRUE(corrupt || decoder) << n << ": " << reported_;
    decoderFailures += decoder ? 1 : 0;
  }
  EXPECT_TRUE(completed);
  EXPECT_GE(failures, 5);  // at least the check block, the three buffers and the table block
  EXPECT_GE(decoderFailures, 1);  // the decoder's tables for the message table or the block
}

// The end record far into a sparse file: at 2.25 GiB it is found like any other, and an end
// record that says the archive is in the ZIP64 format (a field of all ones, or the ZIP64
// locator in front of it) ends start-up with our own message before anything is extracted.
TEST_F(Verify, EndRecordsFarIntoTheFileAndZip64) {
  const uint32_t farAt = 0x90000000u;
  struct Case {
    const char* what;
    int fieldAt;         // offset in the end record of a field set to all ones; -1: none
    bool locator;        // the ZIP64 locator in the 20 bytes before the record
    const char* reported;  // nullptr: start-up completes
  };
  const Case cases[] = {
      {"a plain end record", -1, false, nullptr},
      {"all entries in a ZIP64 record", 10, false, sfx::Zip64Text},
      {"the central directory at a ZIP64 offset", 16, false, sfx::Zip64Text},
      {"a ZIP64 locator in front", -1, true, sfx::Zip64Text},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SyntheticImage image = startuptest::MakeImage({ConfigPlain, true});
    startuptest::SetHeader(image);
    std::string record = image.Bytes.substr(image.EndRecordOffset, 22);
    if (c.fieldAt >= 0) record.replace(size_t(c.fieldAt), c.fieldAt == 10 ? 2 : 4, c.fieldAt == 10 ? 2 : 4, '\xFF');
    if (c.locator) record = std::string("PK\x06\x07", 4) + std::string(16, '\0') + record;
    FreeStartupBlocks();
    const std::string dos = startuptest::WriteTempFile(image.Bytes);
    std::string host = dos.substr(2);
    for (char& ch : host) ch = ch == '\\' ? '/' : ch;
    const int fd = open(host.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0) << host;
    const uint32_t recordAt = farAt - (c.locator ? 20 : 0);
    ASSERT_EQ(pwrite(fd, record.data(), record.size(), off_t(recordAt)), ssize_t(record.size()));
    close(fd);
    startuptest::SetHeaderField(20, farAt);
    lstrcpy(sfx::State.ImagePath, dos.c_str());
    ::testing::internal::CaptureStderr();
    const int code = startuptest::RunCaught([] { sfx::OpenAndVerifyImage(); });
    reported_ = ::testing::internal::GetCapturedStderr();
    if (c.reported == nullptr) {
      EXPECT_EQ(code, 0) << reported_;
    } else {
      EXPECT_EQ(code, sfx::AbortError);
      EXPECT_NE(reported_.find(c.reported), std::string::npos) << reported_;
    }
    truncate(host.c_str(), 0);  // the holes go with the file
  }
}

}  // namespace
