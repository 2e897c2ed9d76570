// The reader that threads beside the program's own use: reads at any offset, exactly what is
// asked or false, while the file's other handles keep their own positions; and the cores.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "win16/host.h"

namespace win16 {
namespace {

namespace fs = std::filesystem;

TEST(HostReader, ReadsExactlyWhatIsAskedAtAnyOffset) {
  const fs::path path = fs::temp_directory_path() / ("host-reader-" + std::to_string(getpid()));
  std::string bytes;
  for (int i = 0; i < 100000; ++i) bytes += static_cast<char>(i * 7 + i / 256);
  std::ofstream(path, std::ios::binary) << bytes;
  const std::string dos = "C:" + path.string();  // the default drive map: C: is the root

  EXPECT_EQ(HostOpenReader(("C:" + (path.string() + ".missing")).c_str()), nullptr);
  HostReader* reader = HostOpenReader(dos.c_str());
  ASSERT_NE(reader, nullptr);
  const struct {
    uint64_t offset;
    size_t size;
    bool whole;  // all of it is in the file
  } cases[] = {
      {0, 30, true},      {65536, 4096, true}, {99999, 1, true},   {100000, 0, true},
      {99990, 11, false}, {100000, 1, false},  {1u << 31, 8, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.offset) + "+" + std::to_string(c.size));
    std::vector<char> got(c.size + 1, '?');
    ASSERT_EQ(HostReadAt(reader, c.offset, got.data(), c.size), c.whole);
    if (c.whole) {
      EXPECT_EQ(std::string(got.data(), c.size), bytes.substr(c.offset, c.size));
    }
  }
  // Threads reading at once each get their own bytes.
  std::vector<std::thread> threads;
  std::vector<char> right(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      bool all = true;
      for (int k = 0; k < 200; ++k) {
        const uint64_t at = uint64_t(t * 11111 + k * 37) % 90000;
        char got[1000];
        all = all && HostReadAt(reader, at, got, sizeof got) && std::string(got, sizeof got) == bytes.substr(at, sizeof got);
      }
      right[t] = all;
    });
  }
  for (std::thread& t : threads) t.join();
  for (int t = 0; t < 8; ++t) EXPECT_TRUE(right[t]) << "thread " << t;
  HostCloseReader(reader);
  HostCloseReader(nullptr);
  fs::remove(path);

  EXPECT_GE(HostCoreCount(), 1u);
  EXPECT_LE(HostCoreCount(), 64u);
}

}  // namespace
}  // namespace win16
