// The fixture of the extraction tests: the stub's state as start-up and the Unzip command leave
// it (buffers, CRC table, message table, the image file open as ArchiveHandle, ArchiveOffset and
// TotalSize in the header, TargetFolder), a scratch folder per test, the platform layer running
// headless, and the texts of the message boxes a run shows with the answers queued for them.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SfxState.h"
#include "extract/ExtractInternal.h"
#include "fileio/FileServices.h"
#include "image/Image.h"
#include "ui/Ui.h"
#include "ZipBuilder.h"

namespace sfxtest {

// Host path to the layer's DOS form (C: is the host root): "/tmp/x" -> "C:\tmp\x".
std::string DosPath(const std::string& host);
std::string ReadHostFile(const std::string& path, bool* ok = nullptr);
void WriteHostFile(const std::string& path, const Bytes& data);
bool HostExists(const std::string& path);
// Every path below root, relative to it, folders with a trailing '/', sorted.
std::vector<std::string> ListTree(const std::string& root);
std::string Sha256(const std::string& data);
// The number of the message table entry whose text the box showed, -1 when none matches
// (entries with a placeholder match by their fixed parts). The extraction's own damage
// messages have numbers of their own above the table's.
constexpr int OversizeMessage = 100;     // data beyond the entry's stated size
constexpr int DamagedDataMessage = 101;  // a stream cut short or invalid behind a matching CRC
int MessageNumberOf(const std::string& text);

// The headless layer, started afresh for each test. Each message box takes the next queued
// answer (a click on that button); once none is left the layer answers as in an unattended
// run (OK for a report, 0 for a question) and writes the box to standard error.
void StartLayer();
void QueueAnswer(int id);
void ClearAnswers();
struct ShownBox {
  std::string text;
  std::string caption;
  unsigned style;
  int answer;
  bool busy = false;  // the hourglass was showing while the box waited (answered boxes only)
};
// The boxes shown since the last call: the answered ones, then those found in the standard
// error text captured meanwhile.
std::vector<ShownBox> TakeBoxes(const std::string& capturedStderr = "");

class ExtractTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes prefix bytes (stub stand-in) then zip to a file in the scratch folder and opens it as
  // the image; ArchiveOffset is the prefix length, TotalSize as given (default: the sum of
  // uncompressed sizes is not known here, so 1 MiB).
  void UseArchive(const Bytes& zip, uint32_t prefix = 0, uint32_t totalSize = 1 << 20);
  void UseArchiveFile(const std::string& hostPath, uint32_t archiveOffset = 0, uint32_t totalSize = 1 << 20);
  void SetHeader(uint32_t archiveOffset, uint32_t totalSize);
  // A fresh, not yet existing target folder for the next run.
  void ResetTarget();
  // ExtractAll with the main dialog's events, as the Unzip command runs it; records the boxes
  // shown.
  uint16_t Run();

  // Host path of a name under the target folder.
  std::string Out(const std::string& relative = "") const;
  std::string OutFile(const std::string& relative) const { return ReadHostFile(Out(relative)); }
  // Message numbers of the boxes of the last run, in order.
  std::vector<int> Numbers() const;
  std::string LastText() const { return boxes_.empty() ? std::string() : boxes_.back().text; }

  std::string scratch_;   // host folder of this test
  std::string target_;    // host folder given as TargetFolder
  std::vector<ShownBox> boxes_;
  char password_[64] = {};
  int targets_ = 0;
};

}  // namespace sfxtest
