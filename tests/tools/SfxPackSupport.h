// What sfxpack's test programs share: a fake stub (a marker and a blank header) that stands in
// for sfxstub, finding the peers (unzip, 7-Zip, bsdtar, Python), running programs, and a
// fixture with a scratch folder and sfxpack run against the fake stub.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "E2eSupport.h"

namespace packtest {

using e2e::fs::path;

inline const std::string MarkerBytes("KVB\x01sfx\x02", 8);

inline std::string FakeStub() {
  return "#!fake stub\n" + std::string(300, 's') + MarkerBytes + std::string(22, '\0') +
         std::string(100, 't');
}

// The first of the names found in the usual folders, or "".
inline std::string Tool(const std::vector<std::string>& names) {
  for (const std::string& n : names) {
    for (const char* dir : {"/usr/bin/", "/usr/local/bin/", "/bin/"}) {
      if (access((dir + n).c_str(), X_OK) == 0) return dir + n;
    }
  }
  return "";
}

inline e2e::ProcessResult RunTool(std::vector<std::string> argv, const path& cwd = {},
                                  std::map<std::string, std::string> env = {}) {
  e2e::ProcessSpec run;
  run.argv = std::move(argv);
  run.cwd = cwd;
  run.env = std::move(env);
  return e2e::RunProcess(run);
}

class PackFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    stub_ = dir_ / "stub";
    e2e::WriteFile(stub_, FakeStub());
  }
  e2e::ProcessResult Pack(const path& out, std::vector<std::string> args) {
    std::vector<std::string> argv = {e2e::PackPath().string(), "--stub", stub_.string(), "-o",
                                     out.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunTool(argv, dir_.path());
  }
  e2e::ProcessResult Sfxpack(std::vector<std::string> args) {
    args.insert(args.begin(), e2e::PackPath().string());
    return RunTool(args, dir_.path());
  }
  e2e::ScratchDir dir_;
  path stub_;
};

}  // namespace packtest
