// A Windows stub's resources replaced by sfxpack: the icon group (bitmaps and a PNG image),
// the version information and the manifest's execution level read back by our reader and by
// icoutils and objdump; the file a valid PE image with its archive still listed by the peers;
// bad icon files and version strings refused in one line; and a randomized run (fixed seed) of
// icon files and long version strings that either pack into a valid image or are refused.
// The writer's tests run on the Windows stub built into sfxpack and on a small PE image built
// here field by field (so that the sanitizer builds, which build no Windows stub, run them
// too); the tests of the stub itself skip without one.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "E2eSupport.h"
#include "PeImages.h"
#include "PeResources.h"
#include "SfxPack.h"

namespace {

using sfxpack::Bytes;
using namespace peimages;
namespace fs = std::filesystem;

Bytes PublisherIcon() {
  return IconFile({{16, BitmapImage(16, 0xFF0000FF)}, {24, BitmapImage(24, 0xFF0000FF)},
                   {32, BitmapImage(32, 0xFF0000FF)}, {48, BitmapImage(48, 0xFF0000FF)},
                   {256, PngImage(256)}});
}

const Bytes& WindowsStub() {
  static const Bytes stub = [] {
    std::string_view s = sfxpack::BuiltInStub("windows");
    return Bytes(s.begin(), s.end());
  }();
  return stub;
}

sfxpack::ResourceSummary Summary(const Bytes& f) {
  sfxpack::ResourceSummary summary;
  auto read = [&](uint64_t at, uint32_t size) {
    return at + size <= f.size() ? Bytes(f.begin() + at, f.begin() + at + size) : Bytes();
  };
  EXPECT_TRUE(sfxpack::SummarizeResources(f.data(), f.size(), read, &summary));
  return summary;
}

std::string StringOf(const sfxpack::ResourceSummary& s, const std::string& key) {
  for (const auto& [k, v] : s.Strings) {
    if (k == key) return v;
  }
  return "(none)";
}

// A tool of /usr/bin run with its arguments; exit status 127 when it is not installed.
e2e::ProcessResult RunTool(std::vector<std::string> argv) {
  argv[0] = "/usr/bin/" + argv[0];
  if (access(argv[0].c_str(), X_OK) != 0) return {127, false, "", ""};
  e2e::ProcessRequest request;
  request.argv = std::move(argv);
  return e2e::RunProcess(request);
}

class PeResources : public ::testing::Test {
 protected:
  void SetUp() override {
    if (WindowsStub().empty()) GTEST_SKIP() << "this sfxpack has no Windows stub built in (MinGW-w64 missing)";
  }
  e2e::ScratchDir dir_;
};

// The writer's tests run on the built-in Windows stub and on the small image above.
class PeResourcesOn : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    static const Bytes small = SmallPe();
    stub_ = std::string(GetParam()) == "small" ? &small : &WindowsStub();
    if (stub_->empty()) GTEST_SKIP() << "this sfxpack has no Windows stub built in (MinGW-w64 missing)";
  }
  const Bytes& Stub() const { return *stub_; }
  e2e::ScratchDir dir_;
  const Bytes* stub_ = nullptr;
};
INSTANTIATE_TEST_SUITE_P(Stubs, PeResourcesOn, ::testing::Values("builtin", "small"));

TEST_P(PeResourcesOn, EveryOptionReadsBackAndTheImageStaysValid) {
  const Bytes icon = PublisherIcon();
  e2e::WriteFile(dir_ / "brand.ico", std::string(icon.begin(), icon.end()));
  sfxpack::WindowsEdits e;
  e.IconFile = (dir_ / "brand.ico").string();
  const std::vector<std::pair<std::string, std::string>> strings = {
      {"ProductName", "My Tool"},          {"FileDescription", "My Tool Setup"},
      {"CompanyName", "Example Ltd"},      {"LegalCopyright", "\xC2\xA9 2027 Example Ltd"},
      {"OriginalFilename", "setup.exe"},   {"InternalName", "setup"},
      {"Comments", "Unpacks \xE6\x97\xA5\xE6\x9C\xAC and more"}};
  e.VersionStrings = strings;
  e.FileVersion = "2.3.4.5";
  e.ProductVersion = "2.3.0.0";
  e.ExecutionLevel = "requireAdministrator";
  Bytes f = Stub();
  sfxpack::EditStubResources(f, e, "stub");
  EXPECT_EQ(PeProblem(f), "");
  sfxpack::ResourceSummary s = Summary(f);
  for (const auto& [key, value] : strings) EXPECT_EQ(StringOf(s, key), value) << key;
  EXPECT_EQ(StringOf(s, "FileVersion"), "2.3.4.5");
  EXPECT_EQ(s.FileVersion, "2.3.4.5");
  EXPECT_EQ(s.ProductVersion, "2.3.0.0");
  EXPECT_EQ(s.ExecutionLevel, "requireAdministrator");
  EXPECT_EQ(s.Icons, (std::vector<std::string>{"16x16 32-bit", "24x24 32-bit", "32x32 32-bit", "48x48 32-bit",
                                               "256x256 PNG"}));
  // The header marker and everything before the resource section are where they were.
  EXPECT_EQ(sfxpack::FindMarker(f.data(), f.size()), sfxpack::FindMarker(Stub().data(), Stub().size()));

  // The same file seen by icoutils and objdump.
  e2e::WriteFile(dir_ / "edited.exe", std::string(f.begin(), f.end()));
  std::string exe = (dir_ / "edited.exe").string(), ico = (dir_ / "group.ico").string();
  if (access("/usr/bin/wrestool", X_OK) == 0 && access("/usr/bin/icotool", X_OK) == 0) {
    auto x = RunTool({"wrestool", "-x", "-t14", "-o", ico, exe});
    ASSERT_EQ(x.exitCode, 0) << x.err;
    auto l = RunTool({"icotool", "-l", ico});
    for (const char* size : {"--width=16 ", "--width=24 ", "--width=32 ", "--width=48 ", "--width=256 "}) {
      EXPECT_NE(l.out.find(size), std::string::npos) << size << " in " << l.out;
    }
    auto v = RunTool({"wrestool", "-x", "--raw", "-t24", exe});
    EXPECT_NE(v.out.find("level=\"requireAdministrator\""), std::string::npos) << v.out;
  }
  auto dump = RunTool({"x86_64-w64-mingw32-objdump", "-p", exe});
  if (dump.exitCode == 0) {
    EXPECT_NE(dump.out.find("Resource Directory [.rsrc]"), std::string::npos);
    EXPECT_NE(dump.out.find("Base Relocation Directory [.reloc]"), std::string::npos);
    // objdump walks the tree we wrote: four types, five icon images, the group, the version
    // information and the manifest.
    size_t leaves = 0;
    for (size_t at = dump.out.find("Leaf: "); at != std::string::npos; at = dump.out.find("Leaf: ", at + 1)) ++leaves;
    EXPECT_EQ(leaves, 8u);
    EXPECT_NE(dump.out.find("Type Table: Char: 0, Time: 00000000, Ver: 0/0, Num Names: 0, IDs: 4"), std::string::npos);
  }
}

// The stub as built looks like a native program: its version information names the product
// by the title its dialogs show, its icon has the sizes Windows shows, and its manifest asks
// for no elevation, declares DPI awareness and lists the systems from Vista to 11.
TEST_F(PeResources, TheStubsOwnResources) {
  sfxpack::ResourceSummary s = Summary(WindowsStub());
  EXPECT_EQ(StringOf(s, "ProductName"), "Tarnel Self-Extractor");
  EXPECT_EQ(StringOf(s, "FileDescription"), "Tarnel Self-Extractor");
  EXPECT_EQ(StringOf(s, "ProductVersion"), "1.0");
  EXPECT_EQ(s.FileVersion, "1.0.0.0");
  EXPECT_EQ(s.ExecutionLevel, "asInvoker");
  EXPECT_EQ(s.Icons, (std::vector<std::string>{"16x16 32-bit", "24x24 32-bit", "32x32 32-bit", "48x48 32-bit",
                                               "256x256 PNG"}));
  std::string image(WindowsStub().begin(), WindowsStub().end());
  for (const char* id : {"e2011457-1546-43c5-a5fe-008deee3d3f0", "35138b9a-5d96-4fbd-8e2d-a2440225f93a",
                         "4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38", "1f676c76-80e1-4239-95bb-83d0f6d0da78",
                         "8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a", ">true/pm</dpiAware>",
                         ">PerMonitorV2, PerMonitor</dpiAwareness>"}) {
    EXPECT_NE(image.find(id), std::string::npos) << id;
  }
}

// The whole file made by sfxpack -w with every option: the stub CRC and the end record check
// out, sfxpack info shows what was asked, and unzip, 7-Zip and Python's zipfile list the
// archive behind the rewritten stub.
TEST_F(PeResources, BrandedFileChecksItselfAndListsAsAZip) {
  const Bytes icon = PublisherIcon();
  e2e::WriteFile(dir_ / "brand.ico", std::string(icon.begin(), icon.end()));
  e2e::WriteFile(dir_ / "in" / "readme.txt", "read me\n");
  e2e::WriteFile(dir_ / "in" / "sub" / "data.bin", e2e::NoiseBytes(5000));
  std::string exe = (dir_ / "setup.exe").string();
  e2e::ProcessRequest pack;
  pack.argv = {e2e::PackPath().string(), "-w", "-q", "-o", exe, "--icon", (dir_ / "brand.ico").string(),
               "--version-string", "ProductName=My Tool", "--version-string", "CompanyName=Example Ltd",
               "--file-version", "1.2.3", "--product-version", "1.2", "--execution-level", "highestAvailable",
               (dir_ / "in").string()};
  auto r = e2e::RunProcess(pack);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out + r.err, "");
  e2e::ProcessRequest info;
  info.argv = {e2e::PackPath().string(), "info", exe};
  auto i = e2e::RunProcess(info);
  EXPECT_EQ(i.exitCode, 0) << i.out;
  for (const char* line : {"version-string: ProductName=My Tool\n", "version-string: CompanyName=Example Ltd\n",
                           "file-version: 1.2.3.0\n", "product-version: 1.2.0.0\n",
                           "execution-level: highestAvailable\n",
                           "icons: 16x16 32-bit, 24x24 32-bit, 32x32 32-bit, 48x48 32-bit, 256x256 PNG\n",
                           "stub-crc-check: ok\n", "end-record-check: ok\n"}) {
    EXPECT_NE(i.out.find(line), std::string::npos) << line << i.out;
  }
  const std::vector<std::pair<std::vector<std::string>, const char*>> peers = {
      {{"unzip", "-l", exe}, "sub/data.bin"},
      {{"7zz", "l", exe}, "sub/data.bin"},
      {{"python3", "-c", "import sys, zipfile; print(zipfile.ZipFile(sys.argv[1]).namelist())", exe},
       "['readme.txt', 'sub/', 'sub/data.bin']"}};
  for (const auto& [argv, expected] : peers) {
    auto p = RunTool(argv);
    if (p.exitCode == 127) continue;
    EXPECT_EQ(p.exitCode, 0) << argv[0] << ": " << p.out << p.err;
    EXPECT_NE(p.out.find(expected), std::string::npos) << argv[0] << ": " << p.out;
  }
}

TEST_P(PeResourcesOn, BadInputsAreRefusedInOneLine) {
  Bytes good = PublisherIcon();
  Bytes outside = good;
  sfxpack::SetU32(&outside[6 + 12], 1u << 30);  // the first image's offset
  Bytes wrongSize = IconFile({{32, BitmapImage(16, 0)}});
  Bytes pngMismatch = IconFile({{48, PngImage(64)}});
  Bytes compressed = IconFile({{16, BitmapImage(16, 0)}});
  compressed[6 + 16 + 16] = 1;  // biCompression
  const Bytes bitmap = BitmapImage(32, 0);
  Bytes shortBitmap = IconFile({{32, Bytes(bitmap.begin(), bitmap.begin() + 200)}});
  struct Case {
    const char* what;
    Bytes icon;
    std::vector<std::pair<std::string, std::string>> strings;
    const char* problem;
  } cases[] = {
      {"not an icon", Bytes{'G', 'I', 'F', '8', '9', 'a', 0, 0}, {}, "not an icon file"},
      {"no images", IconFile({}), {}, "an icon file without images"},
      {"directory cut short", Bytes(good.begin(), good.begin() + 30), {}, "the icon directory is cut short"},
      {"data outside", outside, {}, "its data lies outside the file"},
      {"bitmap of another size", wrongSize, {}, "a bitmap whose size differs from its directory entry"},
      {"PNG of another size", pngMismatch, {}, "a PNG image whose size differs from its directory entry"},
      {"compressed bitmap", compressed, {}, "a compressed bitmap"},
      {"bitmap cut short", shortBitmap, {}, "a bitmap shorter than its pixels"},
      {"control character", {}, {{"Comments", "a\x1b[2Jb"}}, "--version-string Comments: holds a control character"},
      {"not UTF-8", {}, {{"CompanyName", "caf\xE9"}}, "--version-string CompanyName: not UTF-8"},
      {"too long", {}, {{"Comments", std::string(5000, 'x')}}, "longer than 4096 characters"},
      {"over 64 KiB together", {}, {{"Comments", std::string(4000, 'x')}, {"ProductName", std::string(4000, 'y')},
                                    {"CompanyName", std::string(4000, 'z')}, {"FileDescription", std::string(4000, 'w')},
                                    {"LegalCopyright", std::string(4000, 'v')}, {"InternalName", std::string(4000, 'u')},
                                    {"OriginalFilename", std::string(4000, 't')}, {"LegalTrademarks", std::string(4000, 's')},
                                    {"PrivateBuild", std::string(4000, 'r')}}, "larger than 64 KiB"},
  };
  for (const Case& c : cases) {
    sfxpack::WindowsEdits e;
    if (!c.icon.empty()) {
      e2e::WriteFile(dir_ / "bad.ico", std::string(c.icon.begin(), c.icon.end()));
      e.IconFile = (dir_ / "bad.ico").string();
    }
    e.VersionStrings = c.strings;
    Bytes f = Stub();
    try {
      sfxpack::EditStubResources(f, e, "stub");
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const sfxpack::Failure& failure) {
      std::string message = failure.what();
      EXPECT_NE(message.find(c.problem), std::string::npos) << c.what << ": " << message;
      EXPECT_EQ(message.find('\n'), std::string::npos) << c.what;
    }
  }
}

// Random icon files (valid images, some of their bytes changed, directories with random
// fields) and long version strings: each either packs into a valid image whose resources read
// back as given, or is refused with one line.
TEST_P(PeResourcesOn, RandomIconsAndStringsPackOrAreRefused) {
  std::mt19937 random(20270104);
  auto pick = [&](unsigned n) { return unsigned(random() % n); };
  int packed = 0, refused = 0;
  for (int round = 0; round < 150; ++round) {
    std::vector<Image> images;
    unsigned count = 1 + pick(6);
    for (unsigned i = 0; i < count; ++i) {
      static const unsigned Sizes[] = {16, 24, 32, 48, 64, 256};
      unsigned n = Sizes[pick(6)];
      images.push_back({n, n == 256 && pick(2) ? PngImage(256) : BitmapImage(n, random())});
    }
    Bytes icon = IconFile(images);
    for (unsigned k = pick(3) == 0 ? pick(8) : 0; k > 0; --k) icon[pick(unsigned(icon.size()))] = uint8_t(random());
    if (pick(10) == 0) icon.resize(pick(unsigned(icon.size())));
    sfxpack::WindowsEdits e;
    e2e::WriteFile(dir_ / "random.ico", std::string(icon.begin(), icon.end()));
    e.IconFile = (dir_ / "random.ico").string();
    e.VersionStrings = {{"ProductName", std::string(pick(5000), char('a' + pick(26)))},
                        {"Comments", std::string(pick(3000), 'c') + "\xC3\xA9"}};
    Bytes f = Stub();
    try {
      sfxpack::EditStubResources(f, e, "stub");
    } catch (const sfxpack::Failure& failure) {
      EXPECT_EQ(std::string(failure.what()).find('\n'), std::string::npos);
      EXPECT_EQ(f, Stub()) << "a refused edit left the stub changed";
      ++refused;
      continue;
    }
    ++packed;
    ASSERT_EQ(PeProblem(f), "") << "round " << round;
    sfxpack::ResourceSummary s = Summary(f);
    EXPECT_EQ(s.Icons.size(), sfxpack::GetU16(&icon[4])) << "round " << round;
    EXPECT_EQ(StringOf(s, "ProductName"), e.VersionStrings[0].second) << "round " << round;
    EXPECT_EQ(StringOf(s, "Comments"), e.VersionStrings[1].second) << "round " << round;
  }
  std::printf("random icons and strings: %d packed, %d refused\n", packed, refused);
  EXPECT_GT(packed, 20);
  EXPECT_GT(refused, 20);
}

}  // namespace
