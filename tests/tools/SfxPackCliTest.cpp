// sfxpack as a Unix tool: usage errors in one line with a hint, --version, the summary line,
// control characters kept away from the terminal, the installed sfxpack working on its own
// from another folder with its built-in stub, and memory that stays bounded however large the
// input is (a large sparse input packed under an address-space limit).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <cstdio>
#include <string>
#include <vector>

#include "SfxPackSupport.h"
#include "ZipReading.h"

namespace {

using namespace packtest;
namespace fs = std::filesystem;


struct UsageCase {
  const char* what;
  std::vector<std::string> args;
  const char* problem;  // the first line's text after "sfxpack: "
};

TEST_F(PackFixture, UsageErrorsAreOneLineAndAHint) {
  e2e::WriteFile(dir_ / "a.txt", "a");
  const std::vector<UsageCase> cases = {
      {"nothing at all", {}, "-o OUT is required"},
      {"unknown option", {"-o", "x", "--frobnicate", "a.txt"}, "unknown option --frobnicate"},
      {"missing value", {"a.txt", "-o"}, "-o needs a value"},
      {"bad level", {"-o", "x", "--level", "13", "a.txt"}, "--level takes 0 to 12, not '13'"},
      {"no jobs", {"-o", "x", "--jobs", "0", "a.txt"}, "--jobs takes 1 to 1024, not '0'"},
      {"zip and paths", {"-o", "x", "--zip", "z.zip", "a.txt"}, "give --zip or paths, not both"},
      {"nothing to pack", {"-o", "x"}, "nothing to pack: give --zip or paths"},
      {"two passwords", {"-o", "x", "--encrypt", "--password-file", "p", "a.txt"},
       "give --encrypt or --password-file, not both"},
      {"info without a file", {"info"}, "info takes one file"},
      {"an option holding ESC", {"-o", "x", "--bad\x1b[2J", "a.txt"}, "unknown option --bad^[[2J"},
      {"an option holding CSI (U+009B)", {"-o", "x", "--bad\xC2\x9B" "2J", "a.txt"}, "unknown option --bad\\x9B2J"},
      {"an icon for the Linux stub", {"-o", "x", "--icon", "a.ico", "a.txt"},
       "--icon and the version options are for a Windows stub: add -w"},
      {"a version string without =", {"-o", "x", "-w", "--version-string", "ProductName", "a.txt"},
       "--version-string takes KEY=VALUE, not 'ProductName'"},
      {"an unknown version key", {"-o", "x", "-w", "--version-string", "Colour=red", "a.txt"},
       "--version-string: unknown key 'Colour'"},
      {"a version of five numbers", {"-o", "x", "-w", "--file-version", "1.2.3.4.5", "a.txt"},
       "--file-version takes A.B.C.D (numbers up to 65535), not '1.2.3.4.5'"},
      {"a version number over 16 bits", {"-o", "x", "-w", "--product-version", "1.65536", "a.txt"},
       "--product-version takes A.B.C.D (numbers up to 65535), not '1.65536'"},
      {"an unknown level", {"-o", "x", "-w", "--execution-level", "admin", "a.txt"},
       "--execution-level takes asInvoker, highestAvailable or requireAdministrator, not 'admin'"},
  };
  for (const UsageCase& c : cases) {
    auto r = Sfxpack(c.args);
    EXPECT_EQ(r.exitCode, 2) << c.what;
    EXPECT_EQ(r.err, std::string("sfxpack: ") + c.problem + "\nTry 'sfxpack --help'.\n") << c.what;
    EXPECT_EQ(r.out, "") << c.what;
  }
  EXPECT_FALSE(fs::exists(dir_ / "x"));
  // A stub given by file is looked at first: one that is not a Windows program is refused.
  auto r = Pack(dir_ / "x", {"--execution-level", "requireAdministrator", "a.txt"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "sfxpack: " + stub_.string() + ": --icon, --version-string, --file-version, "
            "--product-version and --execution-level need a Windows stub\n");
  EXPECT_FALSE(fs::exists(dir_ / "x"));
}

TEST_F(PackFixture, VersionAndHelp) {
  auto version = Sfxpack({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  unsigned major = 0, minor = 0, patch = 0;
  char end = 0;
  EXPECT_EQ(std::sscanf(version.out.c_str(), "sfxpack %u.%u.%u%c", &major, &minor, &patch, &end), 4)
      << version.out;
  EXPECT_EQ(end, '\n');
  EXPECT_NE(version.out.find("built-in stubs: linux"), std::string::npos) << version.out;
  EXPECT_EQ(version.err, "");
  auto help = Sfxpack({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.out.rfind("usage: sfxpack -o OUT", 0), 0u) << help.out;
  EXPECT_NE(help.out.find("--version"), std::string::npos);
}

// One line on standard output whose figures are those of the file written; nothing with -q.
TEST_F(PackFixture, SummaryLineTellsWhatWasWritten) {
  e2e::WriteFile(dir_ / "tree" / "text.txt", std::string(20000, 'x'));
  e2e::WriteFile(dir_ / "tree" / "noise.bin", e2e::NoiseBytes(3000));
  e2e::WriteFile(dir_ / "tree" / "sub" / "b.txt", "bee\n");
  path out = dir_ / "setup";
  auto r = Pack(out, {"--folder", "C:\\demo", (dir_ / "tree").string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  char name[512] = {};
  unsigned long entryCount = 0;
  unsigned long long in = 0, outBytes = 0, fileSize = 0;
  double ratio = 0;
  int consumed = 0;
  ASSERT_EQ(std::sscanf(r.out.c_str(), "sfxpack: %511[^:]: %lu entries, %llu bytes in, %llu bytes "
                        "out (ratio %lf%%), file of %llu bytes\n%n", name, &entryCount, &in,
                        &outBytes, &ratio, &fileSize, &consumed), 6) << r.out;
  EXPECT_EQ(size_t(consumed), r.out.size()) << r.out;
  std::string file = e2e::ReadFile(out);
  std::string error;
  auto entries = ziptest::WalkLocalEntries(file, ziptest::ReadHeader(file), &error);
  ASSERT_EQ(error, "");
  uint64_t packed = 0;
  for (const auto& e : entries) packed += e.CompressedSize;
  EXPECT_EQ(name, out.string());
  EXPECT_EQ(entryCount, entries.size());  // two files, a folder and its file
  EXPECT_EQ(in, 20000u + 3000u + 4u);
  EXPECT_EQ(outBytes, packed);
  EXPECT_NEAR(ratio, 100.0 * double(packed) / 23004.0, 0.06);
  EXPECT_EQ(fileSize, file.size());

  auto quiet = Pack(dir_ / "quiet", {"-q", (dir_ / "tree").string()});
  EXPECT_EQ(quiet.exitCode, 0);
  EXPECT_EQ(quiet.out + quiet.err, "");
}

// Warnings, one line each (none with -q): no --folder, and a --run program that is neither an
// executable entry nor on PATH; a --folder that begins with '~' is refused.
TEST_F(PackFixture, WarnsAboutFolderAndCommand) {
  e2e::WriteFile(dir_ / "tree" / "README.TXT", "read me\n");
  e2e::WriteFile(dir_ / "tree" / "bin" / "go.sh", "#!/bin/sh\n");
  std::filesystem::permissions(dir_ / "tree" / "bin" / "go.sh", std::filesystem::perms::owner_all);
  const std::string tree = (dir_ / "tree").string();
  const std::string noFolder =
      "sfxpack: warning: no --folder: the self-extractor proposes (and with --auto unzips into) "
      "the user's TEMP folder\n";
  const std::string document =
      "sfxpack: warning: --run README.TXT is neither a program in the archive (a file with its "
      "execute bit) nor on this system's PATH: the self-extractor may not be able to start it\n";
  struct Case {
    std::vector<std::string> options;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{}, noFolder},
      {{"--folder", "C:\\x", "--run", "README.TXT"}, document},
      {{"--run", "README.TXT"}, noFolder + document},
      {{"--folder", "C:\\x", "--run", "./bin/go.sh --all"}, ""},
      {{"--folder", "C:\\x", "--run", "bin\\go.sh"}, ""},
      {{"--folder", "C:\\x", "--run", "sh install.sh"}, ""},  // on PATH
      {{"--folder", "C:\\x", "--run", "/tmp"},  // a folder is no program
       "sfxpack: warning: --run /tmp is neither a program in the archive (a file with its execute bit) nor "
       "on this system's PATH: the self-extractor may not be able to start it\n"},
      {{"-q", "--run", "README.TXT"}, ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = c.options;
    arguments.push_back(tree);
    auto r = Pack(dir_ / "setup", arguments);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, c.err) << arguments[0];
  }
  auto tilde = Pack(dir_ / "setup", {"--folder", "~/app", tree});
  EXPECT_EQ(tilde.exitCode, 2);
  EXPECT_EQ(tilde.err.rfind("sfxpack: --folder ~/app: '~' is not expanded here; give a full path", 0), 0u)
      << tilde.err;
}

// Texts that come from outside reach the terminal escaped, and options that would carry control
// characters into the self-extractor are refused (a line feed in the message is allowed).
TEST_F(PackFixture, ControlCharactersNeverReachTheTerminal) {
  e2e::WriteFile(dir_ / "tree" / "AQB.TXT", "a");
  std::string tree = (dir_ / "tree").string();
  struct Case {
    const char* option;
    std::string value;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"--message", "line one\nline two", true},
      {"--message", "clear\x1b[2J", false},
      {"--message", "bell\a", false},
      {"--message", "dos\r\n", false},
      {"--run", "setup.exe\targ", false},
      {"--run", "setup.exe\n", false},
      {"--folder", "C:\\tools\tnew", false},
      {"--folder", "C:\\x\x1b[2J", false},
      {"--folder", "C:\\Program Files\\Tool", true},
  };
  for (const Case& c : cases) {
    path out = dir_ / "out";
    fs::remove(out);
    auto r = Pack(out, {c.option, c.value, tree});
    EXPECT_EQ(r.exitCode == 0, c.accepted) << c.option << " " << ::testing::PrintToString(c.value);
    EXPECT_EQ(fs::exists(out), c.accepted);
    if (!c.accepted) {
      EXPECT_EQ(r.err, std::string("sfxpack: ") + c.option + ": holds a control character" +
                           (std::string(c.option) == "--message" ? " (only line feeds are allowed)" : "") +
                           "\n");
    }
  }

  // An entry name with ESC (put there behind sfxpack's back) is shown as ^[ by info.
  path out = dir_ / "named";
  ASSERT_EQ(Pack(out, {"--message", "two\nlines", tree}).exitCode, 0);
  std::string file = e2e::ReadFile(out);
  for (size_t p = 0; (p = file.find("AQB.TXT", p)) != std::string::npos;) file[p + 1] = '\x1b';
  e2e::WriteFile(out, file);
  auto info = Sfxpack({"info", out.string()});
  EXPECT_NE(info.out.find("A^[B.TXT\n"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("message: two\\nlines\n"), std::string::npos) << info.out;
  EXPECT_EQ(info.out.find('\x1b'), std::string::npos);
}

// On a terminal a run that lasts more than a moment shows its progress on standard error and
// erases it at the end; the summary follows on a clean line.
TEST_F(PackFixture, ProgressOnATerminalForLongRuns) {
  {
    std::ofstream(dir_ / "big.bin").put('b');
    fs::resize_file(dir_ / "big.bin", 900ull << 20);  // sparse; about 3 seconds at level 1
  }
  auto r = RunOnTerminal(dir_.path(), {e2e::PackPath().string(), "--stub", stub_.string(),
                                        "--level", "1", "--folder", "C:\\big", "-o", (dir_ / "out").string(),
                                        (dir_ / "big.bin").string()});
  fs::remove(dir_ / "big.bin");
  ASSERT_EQ(r.exitCode, 0) << r.out;
  size_t shown = r.out.find("\rsfxpack: ");
  ASSERT_NE(shown, std::string::npos) << ::testing::PrintToString(r.out);
  unsigned percent = 101, mib = 0;
  EXPECT_EQ(std::sscanf(r.out.c_str() + shown, "\rsfxpack: %u%%  %u of 900 MiB", &percent, &mib), 2)
      << ::testing::PrintToString(r.out.substr(shown, 40));
  EXPECT_LE(percent, 100u);
  size_t erased = r.out.rfind("\r\x1b[K");
  ASSERT_NE(erased, std::string::npos);
  EXPECT_EQ(r.out.substr(erased + 4, 14), "sfxpack: " + (dir_ / "out").string().substr(0, 5));
}

// cmake --install puts sfxpack and its man page under a prefix; run from an unrelated folder,
// with no stub beside it, it packs with its built-in stub, and the result runs.
TEST(SfxPackInstalled, WorksFromAnotherFolderWithItsBuiltInStub) {
  e2e::ScratchDir dir;
  path prefix = dir / "prefix";
  auto installed = RunTool({CMAKE_COMMAND_PATH, "--install", SFX_BUILD_DIR, "--prefix", prefix.string()});
  ASSERT_EQ(installed.exitCode, 0) << installed.out << installed.err;
  path pack = prefix / "bin" / "sfxpack";
  ASSERT_TRUE(fs::exists(pack));
  EXPECT_TRUE(fs::exists(prefix / "share" / "man" / "man1" / "sfxpack.1"));

  e2e::WriteFile(dir / "work" / "payload" / "hello.txt", "hello from the installed packer\n");
  path out = dir / "work" / "setup";
  auto packed = RunTool({pack.string(), "-q", "-o", "setup", "payload"}, dir / "work");
  ASSERT_EQ(packed.exitCode, 0) << packed.err;
  // The stub part is the stub this sfxpack carries (that of this build, stripped in a release
  // build), byte for byte apart from the header.
  std::string file = e2e::ReadFile(out), stub = e2e::ReadFile(SFXPACK_EMBEDDED_STUB);
  ziptest::Header h = ziptest::ReadHeader(file);
  ASSERT_GE(h.MarkerAt, 0);
  EXPECT_EQ(h.ArchiveOffset, stub.size());
  EXPECT_EQ(file.substr(0, size_t(h.MarkerAt)), stub.substr(0, size_t(h.MarkerAt)));

  e2e::ProcessRequest run;
  run.argv = {out.string(), "-AUTO", e2e::DosPath(dir / "unpacked")};
  run.env = {{"WIN16_DRIVER", "headless"}};
  auto ran = e2e::RunProcess(run);
  EXPECT_EQ(ran.exitCode, 0) << ran.err;
  EXPECT_EQ(e2e::ReadFile(dir / "unpacked" / "hello.txt"), "hello from the installed packer\n");
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SFX_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define SFX_UNDER_ASAN 1
#endif
#endif

// Packing more than 2 GiB, four files of 300 MiB on every core, and repacking a 300 MiB stored
// archive, each under a 96 MiB limit on the address space (sfxpack with its built-in stub maps
// about 30 MiB): the data is streamed. Also shows that sizes past 2 GiB are sizes, not errors.
TEST(SfxPackMemory, LargeInputsPackUnderAnAddressSpaceLimit) {
#ifdef SFX_UNDER_ASAN
  GTEST_SKIP() << "the sanitizers reserve more address space than the limit allows";
#endif
  e2e::ScratchDir dir;
  const uint64_t large = (2ull << 30) + (64ull << 20);
  {
    std::ofstream(dir / "large.bin").put('\0');
    fs::resize_file(dir / "large.bin", large);  // sparse: no disk, read as zeros
  }
  auto limited = [&](std::vector<std::string> args) {
    std::vector<std::string> argv = {"/bin/sh", "-c", "ulimit -v 98304 && exec \"$@\"", "sh",
                                     e2e::PackPath().string(), "-q"};
    argv.insert(argv.end(), args.begin(), args.end());
    e2e::ProcessRequest run;
    run.argv = argv;
    run.cwd = dir.path();
    run.timeoutSeconds = 300;
    return e2e::RunProcess(run);
  };
  auto packed = limited({"--level", "1", "-o", "large.exe", "large.bin"});
  ASSERT_EQ(packed.exitCode, 0) << packed.err;
  auto info = RunTool({e2e::PackPath().string(), "info", (dir / "large.exe").string()});
  EXPECT_EQ(info.exitCode, 0) << info.out;
  EXPECT_NE(info.out.find("total-size: " + std::to_string(large) + "\n"), std::string::npos) << info.out;
  fs::remove(dir / "large.bin");

  // Several large files on every core: the threads' output waiting to be written is bounded
  // too, and the file is the serial one.
  fs::create_directories(dir / "many");
  for (int i = 0; i < 4; ++i) {
    std::string name = "f";
    name += std::to_string(i);  // not "f" + ...: GCC 12 at -O3 warns falsely on that (-Wrestrict)
    std::ofstream(dir / "many" / name).put('m');
    fs::resize_file(dir / "many" / name, 300ull << 20);
  }
  auto parallel = limited({"--level", "1", "-o", "many.exe", "many"});
  ASSERT_EQ(parallel.exitCode, 0) << parallel.err;
  auto serial = limited({"--level", "1", "--jobs", "1", "-o", "many1.exe", "many"});
  ASSERT_EQ(serial.exitCode, 0) << serial.err;
  EXPECT_TRUE(e2e::ReadFile(dir / "many.exe") == e2e::ReadFile(dir / "many1.exe"));
  fs::remove_all(dir / "many");

  {
    std::ofstream(dir / "stored.bin").put('s');
    fs::resize_file(dir / "stored.bin", 300ull << 20);
  }
  ASSERT_EQ(RunTool({e2e::PackPath().string(), "-q", "--level", "0", "-o",
                     (dir / "stored.zip").string(), (dir / "stored.bin").string()}).exitCode, 0);
  fs::remove(dir / "stored.bin");
  auto repacked = limited({"-o", "again.exe", "--zip", "stored.zip"});
  ASSERT_EQ(repacked.exitCode, 0) << repacked.err;
  fs::remove(dir / "stored.zip");
  auto tested = RunTool({"/usr/bin/unzip", "-tq", (dir / "again.exe").string()});
  EXPECT_EQ(tested.exitCode, 0) << tested.out << tested.err;
}

}  // namespace
