// Use3dControls against stand-in libraries found through WIN16_LIBPATH: the first library
// that loads is used when it has all three entries, registration calls Ctl3dRegister then
// Ctl3dAutoSubclass, the end calls Ctl3dUnregister, and nothing happens while Ctl3dSkip is set.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "Scratch.h"
#include "StubSupport.h"
#include "win16/testing.h"

namespace {

struct Ctl3dCase {
  const char* what;
  std::string libPath;    // folders searched
  uint16_t skip;          // Ctl3dSkip
  bool registered;        // Ctl3dRegistered afterwards
  bool library;           // Ctl3dLibrary holds a handle
  std::string log;        // calls recorded by the stand-ins, start and end
};

class Ctl3d : public startuptest::StubFixture {
 protected:
  void SetUp() override {
    StubFixture::SetUp();
    log_ = testsupport::ScratchBase() + "/ctl3d-log-" + std::to_string(getpid()) + ".txt";
    setenv("CTL3D_TEST_LOG", log_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("WIN16_LIBPATH");
    win16::testing::ReloadSettings();
    std::remove(log_.c_str());
    StubFixture::TearDown();
  }
  std::string TakeLog() {
    std::ifstream in(log_);
    std::stringstream all;
    all << in.rdbuf();
    std::remove(log_.c_str());
    return all.str();
  }
  std::string log_;
};

TEST_F(Ctl3d, LibrariesAndEntries) {
  const std::string v2 = CTL3D_V2_DIR, v1 = CTL3D_V1_DIR, lacking = CTL3D_LACKING_DIR;
  const Ctl3dCase cases[] = {
      {"CTL3DV2.DLL is preferred", v1 + ":" + v2, 0, true, true,
       "v2 Ctl3dRegister 7\nv2 Ctl3dAutoSubclass 7\nv2 Ctl3dUnregister 7\n"},
      {"only CTL3D.DLL", v1, 0, true, true,
       "v1 Ctl3dRegister 7\nv1 Ctl3dAutoSubclass 7\nv1 Ctl3dUnregister 7\n"},
      {"a library that lacks an entry is dropped", lacking + ":" + v1, 0, false, false, ""},
      {"neither library", "/nonexistent", 0, false, false, ""},
      {"version 3.95 leaves the library alone", v2, 1, false, false, ""},
  };
  for (const auto& c : cases) {
    setenv("WIN16_LIBPATH", c.libPath.c_str(), 1);
    win16::testing::ReloadSettings();
    sfx::State.Ctl3dSkip = c.skip;
    sfx::State.Ctl3dRegistered = 0;
    sfx::State.Ctl3dLibrary = 0;
    sfx::Use3dControls(1, 7);
    EXPECT_EQ(sfx::State.Ctl3dRegistered != 0, c.registered) << c.what;
    EXPECT_EQ(sfx::State.Ctl3dLibrary >= 32, c.library) << c.what;
    sfx::Use3dControls(0, 7);
    EXPECT_EQ(TakeLog(), c.log) << c.what;
  }
}

}  // namespace
