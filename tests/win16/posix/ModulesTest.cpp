// Modules and libraries: the executable's DOS path, GetModuleHandle of the executable and of
// shared objects mapped into the process, LoadLibrary/GetProcAddress/FreeLibrary.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>

#include "Scratch.h"
#include "posix/dos/DosHost.h"
#include "win16/kernel.h"
#include "win16/testing.h"

using namespace win16;

namespace {

// Converts a host path for the expectations below. It returns a string, so it can't use the
// ASSERT_ macros, which return nothing: a failed conversion is recorded with the path and the test
// runs on.
std::string DosOf(const std::string& host) {
  std::string dos;
  EXPECT_TRUE(dos::HostToDos(host, dos)) << host;
  return dos;
}

std::string SelfPath() {
  char buffer[PATH_MAX];
  // readlink adds no NUL, so one byte is kept back for it. A failure returns -1 and ends up as an
  // empty string.
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  buffer[n > 0 ? n : 0] = '\0';
  return buffer;
}

class Modules : public ::testing::Test {
 protected:
  // The variables go before the reload, so each test starts from the default drive map, whatever
  // the caller's environment held. Tests set WIN16_LIBPATH later without another reload and expect
  // it to count at once.
  void SetUp() override {
    unsetenv("WIN16_DRIVES");
    unsetenv("WIN16_LIBPATH");
    win16::testing::ReloadSettings();
    Folder = testsupport::MakeScratchFolder("win16-modules");
    ASSERT_FALSE(Folder.empty());
  }
  void TearDown() override {
    unsetenv("WIN16_LIBPATH");
    std::system(("rm -rf '" + Folder + "'").c_str());
  }
  // Puts a byte-for-byte copy of the built test library into the scratch folder under the name a
  // test wants. Both streams close on return, so the copy is complete before anything loads it.
  void CopyLibrary(const std::string& name) {
    std::ifstream in(TEST_LIBRARY_FILE, std::ios::binary);
    std::ofstream out(Folder + "/" + name, std::ios::binary);
    out << in.rdbuf();
  }
  std::string Folder;
};

TEST_F(Modules, ExecutableFileNameIsItsDosPath) {
  char buffer[261];
  int n = GetModuleFileName(0, buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer), DosOf(SelfPath()));
  EXPECT_EQ(n, int(std::string(buffer).size()));
  EXPECT_EQ(std::string(buffer, 3), "C:\\");
  // Cut to the buffer.
  char small[8];
  // Seven characters and the NUL fill the eight bytes; the count returned leaves out the NUL.
  EXPECT_EQ(GetModuleFileName(0, small, sizeof small), 7);
  EXPECT_EQ(std::string(small), std::string(buffer, 7));
}

TEST_F(Modules, ExecutableAndMappedLibrariesAreLoadedModules) {
  char self[261];
  GetModuleFileName(0, self, sizeof self);
  HMODULE program = GetModuleHandle(self);
  EXPECT_NE(program, 0);
  // Through another spelling of the same path: a detour through "..".
  std::string detour = self;
  size_t slash = detour.find_last_of('\\');
  // Goes up from the executable's folder and back into it: C:\a\b\prog becomes C:\a\b\..\b\prog.
  detour = detour.substr(0, slash) + "\\..\\" + detour.substr(detour.find_last_of('\\', slash - 1) + 1);
  EXPECT_EQ(GetModuleHandle(detour.c_str()), program);

  // The C library this test is linked to.
  Dl_info info{};
  ASSERT_NE(dladdr(reinterpret_cast<void*>(&std::printf), &info), 0);
  // Links are resolved first, because the name read back from the module is compared with this
  // path exactly. realpath allocates the result, hence the free.
  char* real = realpath(info.dli_fname, nullptr);
  ASSERT_NE(real, nullptr);
  std::string libc = DosOf(real);
  std::free(real);
  HMODULE module = GetModuleHandle(libc.c_str());
  ASSERT_NE(module, 0);
  EXPECT_NE(module, program);
  char name[261];
  GetModuleFileName(module, name, sizeof name);
  EXPECT_EQ(std::string(name), libc);

  // Files that exist but are not mapped, and files that do not exist.
  std::ofstream(Folder + "/plain.dll") << "x";
  EXPECT_EQ(GetModuleHandle(DosOf(Folder + "/plain.dll").c_str()), 0);
  EXPECT_EQ(GetModuleHandle(DosOf(Folder + "/missing.dll").c_str()), 0);
  EXPECT_EQ(GetModuleHandle("Q:\\X.DLL"), 0);
}

TEST_F(Modules, LoadLibraryByExactNameThroughTheLibraryPath) {
  CopyLibrary("CTL3DV2.DLL");
  // The missing first folder shows that the search moves on to the next entry.
  setenv("WIN16_LIBPATH", ("/nonexistent:" + Folder).c_str(), 1);
  EXPECT_EQ(LoadLibrary("ctl3dv2.dll"), 2);  // names are matched as given
  EXPECT_EQ(LoadLibrary("CTL3D.DLL"), 2);
  HINSTANCE library = LoadLibrary("CTL3DV2.DLL");
  ASSERT_GE(library, 32);
  auto reg = reinterpret_cast<int (*)(int)>(GetProcAddress(library, "Ctl3dRegister"));
  ASSERT_NE(reg, nullptr);
  // The test library's function adds one to its argument, so 42 proves that the pointer leads to
  // the real code.
  EXPECT_EQ(reg(41), 42);
  EXPECT_EQ(GetProcAddress(library, "Ctl3dAutoSubclass"), nullptr);
  EXPECT_EQ(GetProcAddress(library, MAKEINTRESOURCE(2)), nullptr);
  // While loaded it is a module of the process.
  std::string dos = DosOf(Folder + "/CTL3DV2.DLL");
  EXPECT_NE(GetModuleHandle(dos.c_str()), 0);
  // A second load shares the first; the library stays until both are freed.
  EXPECT_EQ(LoadLibrary("CTL3DV2.DLL"), library);
  EXPECT_EQ(FreeLibrary(library), TRUE);
  EXPECT_NE(GetProcAddress(library, "Ctl3dRegister"), nullptr);
  EXPECT_EQ(FreeLibrary(library), TRUE);
  EXPECT_EQ(GetProcAddress(library, "Ctl3dRegister"), nullptr);
  EXPECT_EQ(FreeLibrary(library), FALSE);
  // By DOS path.
  HINSTANCE byPath = LoadLibrary(dos.c_str());
  EXPECT_GE(byPath, 32);
  FreeLibrary(byPath);
}

TEST_F(Modules, LoadLibraryErrors) {
  setenv("WIN16_LIBPATH", Folder.c_str(), 1);
  std::ofstream(Folder + "/BROKEN.DLL") << "not a library";
  // A file that is found but can't be loaded gives 11, one that isn't found gives 2. An unmapped
  // drive also counts as not found here, while WinExec answers 3 for it.
  EXPECT_EQ(LoadLibrary("BROKEN.DLL"), 11);
  EXPECT_EQ(LoadLibrary("ABSENT.DLL"), 2);
  EXPECT_EQ(LoadLibrary(""), 2);
  EXPECT_EQ(LoadLibrary("Q:\\ABSENT.DLL"), 2);
}

TEST(System, VersionFromTheSetting) {
  struct Case {
    const char* Setting;
    WORD Expected;
  };
  // The major version is in the low byte and the minor in the high byte: 3.10 is 0x0A03, since 10
  // is 0x0A, and 3.95 is 0x5F03. A minor of "1" reads as 10, and an unset or unreadable setting
  // gives 3.95.
  static const Case Cases[] = {{nullptr, 0x5F03}, {"3.10", 0x0A03}, {"3.1", 0x0A03}, {"3.95", 0x5F03}, {"junk", 0x5F03}};
  for (const Case& c : Cases) {
    if (c.Setting != nullptr) setenv("WIN16_VERSION", c.Setting, 1);
    else unsetenv("WIN16_VERSION");
    win16::testing::ReloadSettings();
    EXPECT_EQ(LOWORD(GetVersion()), c.Expected) << (c.Setting ? c.Setting : "default");
  }
  unsetenv("WIN16_VERSION");
  win16::testing::ReloadSettings();
  // Each call returns the mode it replaces, so the first expects that nothing earlier in the
  // process left one set, and the second puts 0 back.
  EXPECT_EQ(SetErrorMode(0x8001), 0);
  EXPECT_EQ(SetErrorMode(0), 0x8001);
}

}  // namespace
