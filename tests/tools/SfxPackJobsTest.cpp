// sfxpack on several threads and at the Zopfli levels: the file of --jobs N is the file of
// --jobs 1 byte for byte, a failure names the entry the serial run names and leaves no file,
// levels 1-9 are zlib's stream as a single deflate call writes it, and levels 10-12 decode
// through unzip and through the stub itself.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "SfxPackSupport.h"
#include "ZipReading.h"

namespace {

using namespace packtest;
namespace fs = std::filesystem;

// Text of words from a small vocabulary: matches at every distance up to the window, so a part
// primed with the wrong history would not decode to it.
std::string Words(size_t size, unsigned seed) {
  static const char* const Vocabulary[] = {"alpha ", "beta ", "gamma\n", "delta ", "extract ",
                                           "stub ", "window ", "deflate ", "archive\n", "folder "};
  std::mt19937 generator(seed);
  std::string text;
  while (text.size() < size) text += Vocabulary[generator() % std::size(Vocabulary)];
  text.resize(size);
  return text;
}

std::string RawDeflate(const std::string& data, int level) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&z, uLong(data.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = uInt(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = uInt(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

class SfxPackJobs : public PackFixture {
 protected:
  // The entries as the stub walks them; a walk that fails fails the test.
  std::vector<ziptest::LocalEntry> Entries(const path& file) {
    std::string bytes = e2e::ReadFile(file);
    std::string error;
    auto entries = ziptest::WalkLocalEntries(bytes, ziptest::ReadHeader(bytes), &error);
    EXPECT_EQ(error, "") << file;
    return entries;
  }
  bool NoFileLeft(const path& folder, const std::string& prefix) {
    for (const auto& f : fs::directory_iterator(folder)) {
      if (f.path().filename().string().rfind(prefix, 0) == 0) return false;
    }
    return true;
  }
};

struct TreeCase {
  const char* what;
  std::function<void(const path&)> make;
  std::vector<const char*> levels;
};

TEST_F(SfxPackJobs, EveryJobCountWritesTheSerialFile) {
  const std::vector<TreeCase> cases = {
      {"many small files",
       [](const path& t) {
         for (int i = 0; i < 240; ++i) {
           std::string name = std::string(i % 3 == 0 ? "docs/" : i % 3 == 1 ? "src/deep/" : "") +
                              "f" + std::to_string(i) + (i % 5 == 0 ? ".bin" : ".txt");
           size_t size = size_t(i * 37 % 3000);
           e2e::WriteFile(t / name, i % 5 == 0 ? e2e::NoiseBytes(size, unsigned(i)) : Words(size, unsigned(i)));
         }
       },
       {"1", "6", "9", "10"}},
      {"one large file",
       [](const path& t) { e2e::WriteFile(t / "large.txt", Words(3 << 20, 7) + e2e::NoiseBytes(300000)); },
       {"6", "9"}},
      {"one file in three Zopfli parts",
       [](const path& t) { e2e::WriteFile(t / "parts.txt", Words(600000, 8)); },
       {"10"}},
      {"empty files and folders",
       [](const path& t) {
         e2e::WriteFile(t / "empty.txt", "");
         e2e::WriteFile(t / "sub" / "also-empty", "");
         e2e::WriteFile(t / "sub" / "one", "1");
         fs::create_directories(t / "nothing" / "here");
       },
       {"6", "12"}},
      {"large files that do not compress, between small ones",
       [](const path& t) {
         e2e::WriteFile(t / "a.txt", Words(5000, 1));
         e2e::WriteFile(t / "b.bin", e2e::NoiseBytes(3 << 20, 2));
         e2e::WriteFile(t / "c.txt", Words(70000, 3));
         e2e::WriteFile(t / "d.bin", e2e::NoiseBytes(2 << 20, 4));
         e2e::WriteFile(t / "e.txt", Words(100, 5));
       },
       {"1", "9"}},
  };
  int n = 0;
  for (const TreeCase& c : cases) {
    path tree = dir_ / ("tree" + std::to_string(n++));
    c.make(tree);
    for (const char* level : c.levels) {
      SCOPED_TRACE(std::string(c.what) + ", level " + level);
      std::string serial;
      for (const char* jobs : {"1", "3", "16"}) {
        path out = dir_ / (std::string("out-") + jobs);
        auto packed = Pack(out, {"-q", "--level", level, "--jobs", jobs, tree.string()});
        ASSERT_EQ(packed.exitCode, 0) << packed.err;
        if (serial.empty()) {
          serial = e2e::ReadFile(out);
          auto test = RunTool({"/usr/bin/unzip", "-tqq", out.string()});
          EXPECT_EQ(test.exitCode, 0) << test.out << test.err;
          Entries(out);
        } else {
          EXPECT_TRUE(e2e::ReadFile(out) == serial) << "--jobs " << jobs << " wrote another file";
        }
      }
    }
  }
}

// Levels 1-9 write what zlib writes for the whole file in one call (raw deflate, 32 KiB window,
// memLevel 9), as sfxpack always has: files packed before keep their bytes.
TEST_F(SfxPackJobs, ZlibLevelsWriteZlibsOwnStream) {
  std::string text = Words(1 << 20, 11);
  e2e::WriteFile(dir_ / "tree" / "words.txt", text);
  for (int level : {1, 6, 9}) {
    path out = dir_ / "out";
    auto packed = Pack(out, {"-q", "--level", std::to_string(level), (dir_ / "tree").string()});
    ASSERT_EQ(packed.exitCode, 0) << packed.err;
    auto entries = Entries(out);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].Method, 8);
    EXPECT_TRUE(entries[0].Packed == RawDeflate(text, level)) << "level " << level;
  }
}

// Files that fail as they are read: a procfs file (empty by its status, some bytes when read:
// found by the writer, which stores empty files itself) and a sysfs file (4096 bytes by its
// status, a few when read: found by the thread compressing it). Whichever comes first in
// archive order is named, though a thread may fail on the other one sooner, and no file is left.
TEST_F(SfxPackJobs, AFailureNamesTheSerialRunsEntryAndLeavesNoFile) {
  const std::string proc = "/proc/version", sys = "/sys/devices/system/cpu/online";
  std::error_code ec;
  if (fs::file_size(proc, ec) != 0 || ec || e2e::ReadFile(proc).empty()) GTEST_SKIP() << "no procfs here";
  if (fs::file_size(sys, ec) <= e2e::ReadFile(sys).size() || ec) GTEST_SKIP() << "no sysfs here";
  e2e::WriteFile(dir_ / "before" / "quick.txt", Words(1000, 22));
  for (int i = 0; i < 40; ++i) {
    std::string name = "f";
    name += std::to_string(i);  // not "f" + ...: GCC 12 at -O3 warns falsely on that (-Wrestrict)
    e2e::WriteFile(dir_ / "between" / name, Words(20000, unsigned(i)));
  }
  for (const char* level : {"9", "12"}) {
    // Behind a file that takes a while to compress.
    e2e::WriteFile(dir_ / "before" / "slow.txt", Words(std::string(level) == "9" ? 4 << 20 : 150000, 21));
    for (const auto& [first, later] : {std::pair{proc, sys}, {sys, proc}}) {
      for (const char* jobs : {"1", "4", "16"}) {
        SCOPED_TRACE(std::string("level ") + level + ", " + first + " first, --jobs " + jobs);
        auto r = Pack(dir_ / "out.exe", {"--level", level, "--jobs", jobs, (dir_ / "before").string(), first,
                                         (dir_ / "between").string(), later});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, "sfxpack: " + first + ": changed while it was being packed\n");
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(NoFileLeft(dir_.path(), "out.exe"));
      }
    }
  }
}

// The Zopfli levels: smaller than zlib's best, one DEFLATE stream per file however many parts
// it was compressed in, stored where that is smaller, and read back by unzip and by the stub.
TEST_F(SfxPackJobs, ZopfliLevelsRoundTripThroughUnzipAndTheStub) {
  auto version = Sfxpack({"--version"});
  if (version.out.find("10-12 (Zopfli)") == std::string::npos) GTEST_SKIP() << "built without Zopfli";
  path tree = dir_ / "tree";
  e2e::WriteFile(tree / "two-parts.txt", Words(300000, 31));  // 256 KiB parts
  e2e::WriteFile(tree / "docs" / "small.txt", Words(3000, 32));
  e2e::WriteFile(tree / "noise.bin", e2e::NoiseBytes(5000));
  e2e::WriteFile(tree / "empty.txt", "");
  auto zlibBest = Pack(dir_ / "nine", {"-q", "--level", "9", tree.string()});
  ASSERT_EQ(zlibBest.exitCode, 0) << zlibBest.err;
  uint64_t nine = 0;
  for (const auto& e : Entries(dir_ / "nine")) nine += e.CompressedSize;

  for (const char* level : {"10", "11", "12"}) {
    SCOPED_TRACE(std::string("level ") + level);
    path out = dir_ / (std::string("setup-") + level);
    // The built-in stub, so that the file runs.
    auto packed = Sfxpack({"-q", "--level", level, "-o", out.string(), tree.string()});
    ASSERT_EQ(packed.exitCode, 0) << packed.err;
    uint64_t total = 0;
    for (const auto& e : Entries(out)) {
      total += e.CompressedSize;
      EXPECT_EQ(e.Method, e.Name == "noise.bin" || e.Name == "empty.txt" || e.Name == "docs/" ? 0 : 8) << e.Name;
    }
    EXPECT_LT(total, nine);

    path byUnzip = dir_ / (std::string("unzip-") + level);
    auto unzipped = RunTool({"/usr/bin/unzip", "-q", out.string(), "-d", byUnzip.string()});
    EXPECT_EQ(unzipped.exitCode, 0) << unzipped.out << unzipped.err;
    path byStub = dir_ / (std::string("stub-") + level);
    e2e::ProcessRequest run;
    run.argv = {out.string(), "-AUTO", e2e::DosPath(byStub)};
    run.env = {{"WIN16_DRIVER", "headless"}};
    auto ran = e2e::RunProcess(run);
    EXPECT_EQ(ran.exitCode, 0) << ran.err;
    for (const char* name : {"two-parts.txt", "docs/small.txt", "noise.bin", "empty.txt"}) {
      EXPECT_TRUE(e2e::ReadFile(byUnzip / name) == e2e::ReadFile(tree / name)) << "unzip: " << name;
      EXPECT_TRUE(e2e::ReadFile(byStub / name) == e2e::ReadFile(tree / name)) << "stub: " << name;
    }
  }
  // --best is the top level.
  auto best = Sfxpack({"-q", "--best", "-o", (dir_ / "best").string(), tree.string()});
  ASSERT_EQ(best.exitCode, 0) << best.err;
  EXPECT_TRUE(e2e::ReadFile(dir_ / "best") == e2e::ReadFile(dir_ / "setup-12"));
}

}  // namespace
