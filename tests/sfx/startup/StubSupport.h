// In-process fixtures for the start-up tests: the state reset with the decoder's window and
// the decoded message table in place, and synthetic self-extracting files whose header the
// test process's own SfxHeader is set to match.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "SfxState.h"
#include "extract/Extract.h"
#include "fileio/FileServices.h"
#include "image/Image.h"
#include "startup/Startup.h"
#include "ui/Ui.h"

using namespace win16;  // the platform API, as the stub sees it

namespace startuptest {

// The state as start-up leaves it after allocating the decoder's blocks and decoding the
// message table; released in TearDown.
class StubFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};

struct ImageRequest {
  std::string ConfigPlain;         // the decoded configuration block; empty: none
  bool WithCrc = true;
  size_t PrefixSize = 115;         // bytes of the stub before the header's marker
};

// A file laid out as sfxpack lays it out (prefix, header, configuration block, a one-entry
// ZIP archive), with the process's SfxHeader patched to the same fields.
struct SyntheticImage {
  std::string Bytes;
  size_t MarkerAt = 0;
  uint32_t StubCrc = 0, ArchiveOffset = 0, ConfigOffset = 0, EndRecordOffset = 0;
};
SyntheticImage MakeImage(const ImageRequest& run);
void SetHeader(const SyntheticImage& image);  // the process's SfxHeader from the image's fields
void SetHeaderField(int offset, uint32_t value);
std::string RawDeflate(const std::string& plain);
uint32_t Crc32Of(const std::string& bytes);

// Writes bytes to a fresh file and returns its DOS path (C: is the host root).
std::string WriteTempFile(const std::string& bytes);

// Runs body under a catch point; returns the abort code (0 when body returned).
int RunCaught(const std::function<void()>& body);

}  // namespace startuptest
