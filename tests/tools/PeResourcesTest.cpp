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
#include "PeResources.h"
#include "SfxPack.h"

namespace {

using sfxpack::Bytes;
namespace fs = std::filesystem;

// ---- Building icon files -------------------------------------------------------------------------

void Put16(Bytes& b, uint32_t v) { b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8)); }
void Put32(Bytes& b, uint32_t v) { Put16(b, v & 0xFFFF), Put16(b, v >> 16); }
void Put32Big(Bytes& b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
}

// A 32-bit bitmap image of one colour: header, pixels, AND mask.
Bytes BitmapImage(unsigned n, uint32_t bgra) {
  Bytes b;
  uint32_t pixels = n * n * 4, mask = (n + 31) / 32 * 4 * n;
  for (uint32_t v : {40u, n, 2 * n}) Put32(b, v);
  Put16(b, 1), Put16(b, 32);
  for (uint32_t v : {0u, pixels + mask, 0u, 0u, 0u, 0u}) Put32(b, v);
  for (unsigned i = 0; i < n * n; ++i) Put32(b, bgra);
  b.insert(b.end(), mask, 0);
  return b;
}

// A PNG image: the signature and an IHDR chunk are what the writer reads; the rest is a valid
// stream of one colour, so that icoutils can decode it too.
Bytes PngImage(unsigned n) {
  auto chunk = [](Bytes& out, const char* kind, const Bytes& body) {
    Put32Big(out, uint32_t(body.size()));
    Bytes typed(kind, kind + 4);
    typed.insert(typed.end(), body.begin(), body.end());
    out.insert(out.end(), typed.begin(), typed.end());
    Put32Big(out, sfxpack::Crc32(typed.data(), typed.size()));
  };
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, header, raw;
  Put32Big(header, n), Put32Big(header, n);
  for (uint8_t v : {8, 6, 0, 0, 0}) header.push_back(v);
  for (unsigned y = 0; y < n; ++y) {
    raw.push_back(0);
    for (unsigned x = 0; x < n; ++x) raw.insert(raw.end(), {0x20, 0x60, 0xC0, 0xFF});
  }
  Bytes deflated = sfxpack::DeflateRaw(raw.data(), raw.size(), 6), zlib = {0x78, 0x9C};
  zlib.insert(zlib.end(), deflated.begin(), deflated.end());
  uint32_t a = 1, b = 0;  // Adler-32 of the raw rows
  for (uint8_t c : raw) a = (a + c) % 65521, b = (b + a) % 65521;
  Put32Big(zlib, b << 16 | a);
  chunk(png, "IHDR", header);
  chunk(png, "IDAT", zlib);
  chunk(png, "IEND", {});
  return png;
}

struct Image {
  unsigned Size;
  Bytes Data;
};

Bytes IconFile(const std::vector<Image>& images) {
  Bytes f;
  Put16(f, 0), Put16(f, 1), Put16(f, uint16_t(images.size()));
  uint32_t at = uint32_t(6 + 16 * images.size());
  for (const Image& m : images) {
    f.push_back(uint8_t(m.Size)), f.push_back(uint8_t(m.Size)), f.push_back(0), f.push_back(0);
    Put16(f, 1), Put16(f, 32), Put32(f, uint32_t(m.Data.size())), Put32(f, at);
    at += uint32_t(m.Data.size());
  }
  for (const Image& m : images) f.insert(f.end(), m.Data.begin(), m.Data.end());
  return f;
}

Bytes PublisherIcon() {
  return IconFile({{16, BitmapImage(16, 0xFF0000FF)}, {24, BitmapImage(24, 0xFF0000FF)},
                   {32, BitmapImage(32, 0xFF0000FF)}, {48, BitmapImage(48, 0xFF0000FF)},
                   {256, PngImage(256)}});
}

// ---- An independent look at the PE image ----------------------------------------------------------
uint32_t U32(const Bytes& b, size_t at) { return sfxpack::GetU32(&b[at]); }
uint16_t U16(const Bytes& b, size_t at) { return sfxpack::GetU16(&b[at]); }

// What makes the image loadable, checked from the format: the sections in order of address
// and of file position, inside the file and without overlap, the file ending with the last
// one, the image size, and the resource and relocation directories inside their sections.
std::string PeProblem(const Bytes& f) {
  if (f.size() < 0x40 || U16(f, 0) != 0x5A4D) return "no MZ header";
  size_t pe = U32(f, 0x3C), optional = pe + 24;
  if (U32(f, pe) != 0x4550) return "no PE signature";
  size_t sections = U16(f, pe + 6), table = optional + U16(f, pe + 20);
  bool plus = U16(f, optional) == 0x20B;
  size_t directories = optional + (plus ? 112 : 96);
  uint32_t sectionAlign = U32(f, optional + 32), fileAlign = U32(f, optional + 36);
  uint32_t lastRva = 0, lastRaw = U32(f, optional + 60), imageEnd = 0;
  uint64_t fileEnd = lastRaw;
  for (size_t i = 0; i < sections; ++i) {
    size_t s = table + 40 * i;
    uint32_t virtualSize = U32(f, s + 8), rva = U32(f, s + 12), raw = U32(f, s + 16), rawAt = U32(f, s + 20);
    if (rva < lastRva || rva % sectionAlign != 0) return "section " + std::to_string(i) + " out of order";
    if (raw % fileAlign != 0) return "section " + std::to_string(i) + " not aligned in the file";
    if (raw != 0) {
      if (rawAt < lastRaw || uint64_t(rawAt) + raw > f.size()) return "section " + std::to_string(i) + " outside the file";
      lastRaw = rawAt + raw;
      fileEnd = lastRaw;
    }
    lastRva = rva + virtualSize;
    imageEnd = (lastRva + sectionAlign - 1) / sectionAlign * sectionAlign;
    for (size_t k : {2, 5}) {
      uint32_t at = U32(f, directories + 8 * k), size = U32(f, directories + 8 * k + 4);
      if (at >= rva && at < rva + sectionAlign && (at + size > rva + virtualSize)) {
        return "directory " + std::to_string(k) + " runs past its section";
      }
    }
  }
  if (U32(f, optional + 56) != imageEnd) return "SizeOfImage is not the end of the last section";
  if (fileEnd != f.size()) return "the file does not end with its last section";
  return "";
}

// ---- A small PE image of our own ---------------------------------------------------------------
// Built field by field, so that the writer is also tested where no Windows stub is built (the
// sanitizer builds): headers of a PE32+ image, a resource section with an icon, its group, the
// version information and a manifest, and base relocations behind it.

// A VS_VERSIONINFO node: length, value length, type, key, padding, value, padding, children.
Bytes VersionNode(const std::u16string& key, uint16_t type, const Bytes& value, const std::vector<Bytes>& children) {
  Bytes n;
  Put16(n, 0), Put16(n, uint16_t(type == 1 ? value.size() / 2 : value.size())), Put16(n, type);
  for (char16_t c : key) Put16(n, c);
  Put16(n, 0);
  while (n.size() % 4) n.push_back(0);
  n.insert(n.end(), value.begin(), value.end());
  for (const Bytes& c : children) {
    while (n.size() % 4) n.push_back(0);
    n.insert(n.end(), c.begin(), c.end());
  }
  n[0] = uint8_t(n.size()), n[1] = uint8_t(n.size() >> 8);
  return n;
}

Bytes Text16(const std::u16string& text) {
  Bytes b;
  for (char16_t c : text) Put16(b, c);
  Put16(b, 0);
  return b;
}

Bytes SmallVersionInfo() {
  Bytes fixed;
  for (uint32_t v : {0xFEEF04BDu, 0x10000u, 0x10000u, 0u, 0x10000u, 0u, 0x3Fu, 0u, 0x40004u, 1u, 0u, 0u, 0u}) Put32(fixed, v);
  Bytes table = VersionNode(u"040904B0", 1, {}, {VersionNode(u"ProductName", 1, Text16(u"Small"), {}),
                                                 VersionNode(u"FileVersion", 1, Text16(u"1.0"), {})});
  Bytes translation;
  Put16(translation, 0x409), Put16(translation, 1200);
  return VersionNode(u"VS_VERSION_INFO", 0, fixed,
                     {VersionNode(u"StringFileInfo", 1, {}, {table}),
                      VersionNode(u"VarFileInfo", 1, {}, {VersionNode(u"Translation", 0, translation, {})})});
}

// The resource tree of four types, one name and one language each: the directory tables,
// the data entries, then the data, 8-aligned.
Bytes SmallResources(uint32_t rva) {
  const Bytes icon = BitmapImage(16, 0xFF336699);
  Bytes group;
  Put16(group, 0), Put16(group, 1), Put16(group, 1);
  group.insert(group.end(), {16, 16, 0, 0}), Put16(group, 1), Put16(group, 32), Put32(group, uint32_t(icon.size()));
  Put16(group, 1);
  const std::string manifest =
      "<assembly><trustInfo><security><requestedPrivileges><requestedExecutionLevel level=\"asInvoker\" "
      "uiAccess=\"false\"/></requestedPrivileges></security></trustInfo></assembly>";
  const std::vector<std::pair<uint16_t, Bytes>> data = {
      {3, icon}, {14, group}, {16, SmallVersionInfo()}, {24, Bytes(manifest.begin(), manifest.end())}};
  Bytes t(16 + 8 * 4 + 2 * 4 * 24 + 16 * 4);
  auto at32 = [&](size_t at, uint32_t v) { sfxpack::SetU32(&t[at], v); };
  t[14] = 4;  // the root's ordinal entries
  for (size_t i = 0; i < 4; ++i) {
    size_t names = 48 + 24 * i, languages = 48 + 96 + 24 * i, entry = 240 + 16 * i;
    at32(16 + 8 * i, data[i].first), at32(20 + 8 * i, 0x80000000u | uint32_t(names));
    t[names + 14] = 1, at32(names + 16, 1), at32(names + 20, 0x80000000u | uint32_t(languages));
    t[languages + 14] = 1, at32(languages + 16, 0x409), at32(languages + 20, uint32_t(entry));
    while (t.size() % 8) t.push_back(0);
    at32(entry, rva + uint32_t(t.size())), at32(entry + 4, uint32_t(data[i].second.size()));
    t.insert(t.end(), data[i].second.begin(), data[i].second.end());
  }
  return t;
}

Bytes SmallPe() {
  constexpr uint32_t FileAlign = 0x200, SectionAlign = 0x1000, ResourcesAt = 0x1000;
  Bytes resources = SmallResources(ResourcesAt);
  uint32_t resourceSize = uint32_t(resources.size());
  resources.resize((resources.size() + FileAlign - 1) / FileAlign * FileAlign);
  uint32_t relocationsAt = ResourcesAt + (resourceSize + SectionAlign - 1) / SectionAlign * SectionAlign;
  Bytes relocations = {0x00, 0x10, 0, 0, 12, 0, 0, 0, 0x00, 0xA0, 0, 0};  // one block, one entry
  relocations.resize(FileAlign);
  Bytes f(FileAlign);
  f[0] = 'M', f[1] = 'Z';
  sfxpack::SetU32(&f[0x3C], 0x40);
  f[0x40] = 'P', f[0x41] = 'E';
  auto at16 = [&](size_t at, uint16_t v) { f[at] = uint8_t(v), f[at + 1] = uint8_t(v >> 8); };
  auto at32 = [&](size_t at, uint32_t v) { sfxpack::SetU32(&f[at], v); };
  at16(0x44, 0x8664), at16(0x46, 2), at16(0x54, 240), at16(0x56, 0x22);  // COFF: machine, sections, ...
  const size_t opt = 0x58;
  at16(opt, 0x20B), at32(opt + 32, SectionAlign), at32(opt + 36, FileAlign);
  at32(opt + 56, relocationsAt + SectionAlign), at32(opt + 60, FileAlign), at16(opt + 68, 2);
  at32(opt + 108, 16);
  at32(opt + 112 + 8 * 2, ResourcesAt), at32(opt + 112 + 8 * 2 + 4, resourceSize);
  at32(opt + 112 + 8 * 5, relocationsAt), at32(opt + 112 + 8 * 5 + 4, 12);
  const size_t table = opt + 240;
  const struct {
    const char* name;
    uint32_t virtualSize, rva, rawSize, rawAt;
  } sections[] = {{".rsrc", resourceSize, ResourcesAt, uint32_t(resources.size()), FileAlign},
                  {".reloc", 12, relocationsAt, FileAlign, FileAlign + uint32_t(resources.size())}};
  for (size_t i = 0; i < 2; ++i) {
    std::memcpy(&f[table + 40 * i], sections[i].name, std::strlen(sections[i].name));
    at32(table + 40 * i + 8, sections[i].virtualSize), at32(table + 40 * i + 12, sections[i].rva);
    at32(table + 40 * i + 16, sections[i].rawSize), at32(table + 40 * i + 20, sections[i].rawAt);
  }
  f.insert(f.end(), resources.begin(), resources.end());
  f.insert(f.end(), relocations.begin(), relocations.end());
  return f;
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
  e2e::ProcessSpec spec;
  spec.argv = std::move(argv);
  return e2e::RunProcess(spec);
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
  e2e::ProcessSpec pack;
  pack.argv = {e2e::PackPath().string(), "-w", "-q", "-o", exe, "--icon", (dir_ / "brand.ico").string(),
               "--version-string", "ProductName=My Tool", "--version-string", "CompanyName=Example Ltd",
               "--file-version", "1.2.3", "--product-version", "1.2", "--execution-level", "highestAvailable",
               (dir_ / "in").string()};
  auto r = e2e::RunProcess(pack);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out + r.err, "");
  e2e::ProcessSpec info;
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
