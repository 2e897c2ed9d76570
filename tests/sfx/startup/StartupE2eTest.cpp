// Start-up of the real sfxstub on files made by the real sfxpack and then damaged, run
// headless without a script: message boxes go to standard error, a question nobody answers is
// not approved, and the program always ends with exit code 0. Files packaged with --auto and a
// default folder unzip at once, so a folder left empty shows that no dialog ever ran.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <filesystem>
#include <functional>
#include <string>

#include "E2eSupport.h"

namespace {

namespace fs = std::filesystem;

const std::string Marker("KVB\x01sfx\x02", 8);
const char HeaderCorrupt[] =
    "Tarnel Self-Extractor header corrupt.  Possible cause:  bad disk or file transfer error";
const char Message33[] =
    "Zip file is damaged, truncated, or has been changed since it was created.   If you "
    "downloaded this file, try downloading again.";

constexpr size_t StubCrcField = 8, ArchiveOffsetField = 12, ConfigOffsetField = 16,
                 EndRecordOffsetField = 20;

uint32_t Get32(const std::string& s, size_t p) {
  return uint32_t(uint8_t(s[p])) | uint32_t(uint8_t(s[p + 1])) << 8 |
         uint32_t(uint8_t(s[p + 2])) << 16 | uint32_t(uint8_t(s[p + 3])) << 24;
}
void Set32(std::string& s, size_t p, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[p + size_t(i)] = char(v >> (8 * i));
}

// A packaged file held in memory, with its header found the way the stub finds it.
struct Image {
  std::string Bytes;
  size_t Header = 0;
  uint32_t Field(size_t offset) const { return Get32(Bytes, Header + offset); }
  void SetField(size_t offset, uint32_t v) { Set32(Bytes, Header + offset, v); }
  // Writes StubCrc anew for the current bytes, as the packager does last.
  void Reseal() {
    SetField(StubCrcField, 0);
    uint32_t length = Field(ArchiveOffsetField);
    SetField(StubCrcField, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(Bytes.data()), length)));
  }
  // A byte of the ELF section header table: part of the stub, never read by the loader.
  size_t HarmlessStubByte() const { return size_t(Get32(Bytes, 0x28)) + 2; }
};

std::string DosPath(const fs::path& host) {
  std::string dos = "C:" + host.string();
  for (char& c : dos) {
    if (c == '/') c = '\\';
  }
  return dos;
}

class Startup : public ::testing::Test {
 protected:
  void SetUp() override {
    tree_ = dir_ / "tree";
    e2e::WriteFile(tree_ / "README.TXT", "read me\n");
    e2e::WriteFile(tree_ / "SUB" / "DATA.TXT", std::string(4000, 'd'));
    target_ = dir_ / "target";
    fs::create_directories(target_);
  }
  // Packs the tree with automatic mode and the target as the default folder.
  Image Packed(std::vector<std::string> options = {}) {
    std::vector<std::string> args = {"--auto", "--folder", DosPath(target_)};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(tree_.string());
    auto result = e2e::Pack(dir_ / "packed.exe", args);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    Image image;
    image.Bytes = e2e::ReadFile(dir_ / "packed.exe");
    image.Header = image.Bytes.find(Marker);
    return image;
  }
  e2e::ProcessResult RunImage(const Image& image, std::map<std::string, std::string> env = {},
                              std::vector<std::string> args = {}) {
    fs::path file = dir_ / "run.exe";
    e2e::WriteFile(file, image.Bytes);
    fs::permissions(file, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    e2e::ProcessRequest run;
    run.argv = {file.string()};
    run.argv.insert(run.argv.end(), args.begin(), args.end());
    run.env = std::move(env);
    run.env["WIN16_DRIVER"] = "headless";
    run.unset = {"WIN16_SCRIPT"};
    run.cwd = dir_.path();
    return e2e::RunProcess(run);
  }
  bool Unzipped() const { return fs::exists(target_ / "README.TXT"); }
  e2e::ScratchDir dir_;
  fs::path tree_, target_;
};

// The stub holds the marker exactly once, in its header: no literal, table or generated data
// may put a copy in front of it.
TEST(StubBinary, HoldsTheMarkerOnce) {
  std::string stub = e2e::ReadFile(e2e::StubPath());
  ASSERT_FALSE(stub.empty());
  size_t first = stub.find(Marker);
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(stub.find(Marker, first + 1), std::string::npos);
  EXPECT_EQ(stub.substr(first + 8, 22), std::string(22, '\0'));  // fields still blank
}

TEST_F(Startup, SoundFileStartsAndUnzips) {
  auto run = RunImage(Packed());
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.err.find(HeaderCorrupt), std::string::npos) << run.err;
  EXPECT_TRUE(Unzipped()) << run.err;
  EXPECT_EQ(e2e::ReadFile(target_ / "SUB" / "DATA.TXT"), std::string(4000, 'd'));
}

struct FailureRow {
  const char* condition;
  std::function<void(Image&)> damage;
  std::map<std::string, std::string> env;
  const char* reported;
};

// The rows of start-up's failure table that a file can show (the allocation rows are run in
// process, where allocations can be made to fail).
TEST_F(Startup, FailureTableOnDamagedFiles) {
  const std::vector<FailureRow> rows = {
      {"own file cannot be opened", [](Image&) {}, {{"WIN16_DRIVES", "C=/nonexistent-drive"}},
       HeaderCorrupt},
      {"ArchiveOffset 0 with StubCrc set", [](Image& i) { i.SetField(ArchiveOffsetField, 0); }, {},
       HeaderCorrupt},
      {"short read of the stub part",
       [](Image& i) { i.SetField(ArchiveOffsetField, uint32_t(i.Bytes.size() + 100)); }, {},
       HeaderCorrupt},
      {"marker not in the stub part",
       [](Image& i) { i.SetField(ArchiveOffsetField, uint32_t(i.Header + 7)); }, {}, HeaderCorrupt},
      {"a stub byte changed", [](Image& i) { i.Bytes[i.HarmlessStubByte()] ^= 0x5A; }, {},
       HeaderCorrupt},
      {"a configuration byte changed",
       [](Image& i) { i.Bytes[i.Field(ConfigOffsetField) + 2] ^= 0x01; }, {}, HeaderCorrupt},
      {"StubCrc changed", [](Image& i) { i.SetField(StubCrcField, i.Field(StubCrcField) ^ 0x80); },
       {}, HeaderCorrupt},
      {"truncated inside the archive",
       [](Image& i) { i.Bytes.resize(i.Field(ArchiveOffsetField) + 100); }, {}, Message33},
      {"EndRecordOffset elsewhere",
       [](Image& i) {
         i.SetField(EndRecordOffsetField, i.Field(EndRecordOffsetField) - 1);
         i.Reseal();
       },
       {}, Message33},
      {"configuration block that decodes to garbage (no stub check)",
       [](Image& i) {
         for (uint32_t p = i.Field(ConfigOffsetField); p < i.Field(ArchiveOffsetField); ++p) {
           i.Bytes[p] = char(0xFF);
         }
         i.SetField(StubCrcField, 0);
       },
       {}, HeaderCorrupt},
      {"configuration block over 1000 bytes (no stub check)",
       [](Image& i) {
         i.SetField(ConfigOffsetField, i.Field(ArchiveOffsetField) - 1001);
         i.SetField(StubCrcField, 0);
       },
       {}, HeaderCorrupt},
  };
  for (const FailureRow& row : rows) {
    Image image = Packed();
    row.damage(image);
    auto run = RunImage(image, row.env);
    EXPECT_EQ(run.exitCode, 2) << row.condition;  // an error
    EXPECT_NE(run.err.find(row.reported), std::string::npos) << row.condition << ": " << run.err;
    EXPECT_FALSE(Unzipped()) << row.condition;
    fs::remove_all(target_);
    fs::create_directories(target_);
  }
}

TEST_F(Startup, StubCrcZeroStartsAnAlteredStub) {
  Image image = Packed({"--no-crc"});
  image.Bytes[image.HarmlessStubByte()] ^= 0x5A;
  auto run = RunImage(image);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.err.find(HeaderCorrupt), std::string::npos) << run.err;
  EXPECT_TRUE(Unzipped()) << run.err;
}

TEST_F(Startup, EndRecordOffsetZeroSkipsTheTest) {
  Image image = Packed();
  image.SetField(EndRecordOffsetField, 0);
  image.Reseal();
  image.Bytes.resize(image.Bytes.size() - 30);
  auto run = RunImage(image);
  EXPECT_EQ(run.exitCode, 2);  // the run then finds the archive cut short
  EXPECT_EQ(run.err.find(Message33), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find(HeaderCorrupt), std::string::npos) << run.err;
}

// The startup message comes first, before the long-name warning; both come before the dialog,
// also in automatic mode. Unattended, the warning is not approved and the program ends there.
TEST_F(Startup, StartupMessageThenLongNameWarningThenDialog) {
  Image image = Packed({"--message", "Words shown at start", "--long-names"});
  auto noLongNames = RunImage(image, {{"WIN16_LFN", "0"}});
  // Unattended, the message is plain text on standard output and the warning a question that
  // nobody answers: the last line says so.
  EXPECT_EQ(noLongNames.exitCode, 1);  // not approved: cancelled
  EXPECT_EQ(noLongNames.out, "Words shown at start\n");
  EXPECT_NE(noLongNames.err.find("needs long file names"), std::string::npos) << noLongNames.err;
  EXPECT_FALSE(Unzipped());

  auto withLongNames = RunImage(image);
  EXPECT_EQ(withLongNames.exitCode, 0);
  EXPECT_EQ(withLongNames.out.rfind("Words shown at start\n", 0), 0u) << withLongNames.out;
  EXPECT_EQ(withLongNames.err.find("long file names"), std::string::npos) << withLongNames.err;
  EXPECT_TRUE(Unzipped()) << withLongNames.err;
}

// The same order seen on the screen, answered through the headless driver's script: a dump at
// each wait shows the startup message, then the long-name warning (answered Yes), then the
// main dialog; with -AUTO on the command line the first two come in the same order.
TEST_F(Startup, StartupOrderOnTheScreen) {
  Image image = Packed({"--message", "Words shown at start", "--long-names"});
  image.Bytes[image.Header + 29] = 0;  // SfxFlags2: no automatic mode from the header
  image.Reseal();
  for (bool automatic : {false, true}) {
    fs::path a = dir_ / "a.txt", b = dir_ / "b.txt", c = dir_ / "c.txt";
    std::string script = "dump " + a.string() + "; key Enter; dump " + b.string() +
                         "; key Enter; dump " + c.string() + "; key Esc";
    auto run = RunImage(image, {{"WIN16_LFN", "0"}, {"WIN16_SCRIPT_TEXT", script}},
                        automatic ? std::vector<std::string>{"-AUTO", DosPath(target_)}
                                  : std::vector<std::string>{});
    // Closed with Esc before any run, or automatic and done.
    EXPECT_EQ(run.exitCode, automatic ? 0 : 1);
    EXPECT_NE(e2e::ReadFile(a).find("Words shown at start"), std::string::npos) << run.err;
    EXPECT_NE(e2e::ReadFile(b).find("intended for use under Windows 95"), std::string::npos)
        << e2e::ReadFile(b);
    if (!automatic) {
      EXPECT_NE(e2e::ReadFile(c).find("Unzip To Folder:"), std::string::npos) << e2e::ReadFile(c);
    }
    fs::remove(a);
    fs::remove(b);
    fs::remove(c);
  }
}

// The command line's -NOAUTO turns the header's automatic mode off: the dialog waits, and
// unattended it ends as Esc would, without unzipping.
TEST_F(Startup, NoAutoOnTheCommandLine) {
  Image image = Packed();
  auto run = RunImage(image, {}, {"-noauto"});
  EXPECT_EQ(run.exitCode, 1);  // nothing extracted: nobody answered the dialog
  EXPECT_FALSE(Unzipped()) << run.err;
}

// The 3-D controls library is connected at start and let go at the end, unless the platform
// reports version 3.95.
TEST_F(Startup, ThreeDControlsByVersion) {
  Image image = Packed({"--3d"});
  fs::path log = dir_ / "ctl3d.log";
  std::map<std::string, std::string> env = {{"WIN16_LIBPATH", CTL3D_V2_DIR},
                                             {"CTL3D_TEST_LOG", log.string()}};
  env["WIN16_VERSION"] = "3.10";
  auto run = RunImage(image, env);
  EXPECT_EQ(run.exitCode, 0);
  std::string calls = e2e::ReadFile(log);
  size_t reg = calls.find("v2 Ctl3dRegister"), sub = calls.find("v2 Ctl3dAutoSubclass"),
         unreg = calls.find("v2 Ctl3dUnregister");
  ASSERT_NE(reg, std::string::npos) << calls;
  ASSERT_NE(sub, std::string::npos) << calls;
  ASSERT_NE(unreg, std::string::npos) << calls;
  EXPECT_LT(reg, sub);
  EXPECT_LT(sub, unreg);

  fs::remove(log);
  fs::remove_all(target_);
  fs::create_directories(target_);
  env["WIN16_VERSION"] = "3.95";
  EXPECT_EQ(RunImage(image, env).exitCode, 0);
  EXPECT_EQ(e2e::ReadFile(log), "");
  EXPECT_TRUE(Unzipped());
}

}  // namespace
