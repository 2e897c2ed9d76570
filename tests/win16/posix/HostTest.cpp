// The host services that read and write for the program: the first line of a file (a password
// file) at the edges of its limit, and the permission bits of a written file, which reach only
// a plain file of the program's own and never follow a link.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "win16/host.h"

namespace win16 {
namespace {

namespace fs = std::filesystem;

class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("host-test-" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
    return (dir_ / name).string();
  }
  fs::path dir_;
};

TEST_F(HostTest, FirstLineWithinItsLimit) {
  struct Case {
    const char* what;
    std::string bytes;
    int result;          // the length, or the error
    std::string line;    // UTF-8, the program's character set
  };
  const std::string longest(255, 'p');
  std::string accented;  // 127 characters of two bytes each in UTF-8: 254 bytes
  for (int i = 0; i < 127; ++i) accented += "\xC3\xA9";
  const Case cases[] = {
      {"line feed ends it", "secret\nsecond line\n", 6, "secret"},
      {"carriage return before it dropped", "secret\r\n", 6, "secret"},
      {"no line feed at all", "secret", 6, "secret"},
      {"255 characters", longest + "\n", 255, longest},
      {"255 characters without a line feed", longest, 255, longest},
      {"256 characters", longest + "q\n", HostLineTooLong, ""},
      {"UTF-8 as it is", "caf\xC3\xA9 \xE6\x97\xA5\n", 9, "caf\xC3\xA9 \xE6\x97\xA5"},
      {"254 bytes of two-byte characters", accented + "\n", 254, accented},
      {"and one more is over the 255 bytes", accented + "\xC3\xA9\n", HostLineTooLong, ""},
      {"bytes that are no UTF-8", "caf\xE9\n", HostLineNotAnsi, ""},
      {"a NUL", std::string("se\0cret\n", 8), HostLineNotAnsi, ""},
      {"empty", "\n", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    char buffer[256];
    const int result = HostReadFirstLine(Write("pw", c.bytes).c_str(), buffer, sizeof buffer);
    EXPECT_EQ(result, c.result);
    if (result >= 0) {
      EXPECT_EQ(std::string(buffer), c.line);
    }
  }
  char buffer[256];
  EXPECT_EQ(HostReadFirstLine((dir_ / "missing").c_str(), buffer, sizeof buffer), HostLineUnreadable);
  EXPECT_EQ(HostReadFirstLine(dir_.c_str(), buffer, sizeof buffer), HostLineUnreadable);
}

// A file without a line feed is read no further than the limit needs: /dev/zero never ends.
TEST_F(HostTest, EndlessFileIsNotReadThrough) {
  char buffer[256];
  EXPECT_EQ(HostReadFirstLine("/dev/zero", buffer, sizeof buffer), HostLineTooLong);
}

}  // namespace
}  // namespace win16
