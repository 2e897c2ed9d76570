// What sfxpack's test programs share: a fake stub (a marker and a blank header) that stands in
// for sfxstub, finding the peers (unzip, 7-Zip, bsdtar, Python), running programs (also on a
// pseudo-terminal), and a fixture with a scratch folder and sfxpack run against the fake stub.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <utility>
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
  e2e::ProcessRequest run;
  run.argv = std::move(argv);
  run.cwd = cwd;
  run.env = std::move(env);
  return e2e::RunProcess(run);
}

// Runs a program on a pseudo-terminal (Python's pty module): each prompt, once it has appeared,
// is answered with its reply and a line feed. out holds all the terminal showed, exitCode the
// program's status; a program that ends before a prompt appears fails with "ended early".
const char OnTerminalScript[] = R"(
import os, pty, sys
count = int(sys.argv[1])
answers = sys.argv[2:2 + 2 * count]
program = sys.argv[2 + 2 * count:]
pid, fd = pty.fork()
if pid == 0:
    os.execv(program[0], program)
seen = b''
def read_until(text):
    global seen
    while text not in seen:
        chunk = os.read(fd, 100)
        if not chunk: sys.exit('ended early: %r' % seen)
        seen += chunk
for prompt, reply in zip(answers[::2], answers[1::2]):
    read_until(prompt.encode())
    os.write(fd, reply.encode() + b'\n')
try:
    while True:
        chunk = os.read(fd, 4096)
        if not chunk: break
        seen += chunk
except OSError:
    pass
status = os.waitpid(pid, 0)[1]
sys.stdout.write(seen.decode('latin-1'))
sys.exit(os.waitstatus_to_exitcode(status))
)";

inline e2e::ProcessResult RunOnTerminal(const path& scratch, const std::vector<std::string>& argv,
                                        const std::vector<std::pair<std::string, std::string>>&
                                            answers = {}) {
  path script = scratch / "onterminal.py";
  e2e::WriteFile(script, OnTerminalScript);
  std::vector<std::string> run = {Tool({"python3"}), script.string(),
                                  std::to_string(answers.size())};
  for (const auto& [prompt, reply] : answers) {
    run.push_back(prompt);
    run.push_back(reply);
  }
  run.insert(run.end(), argv.begin(), argv.end());
  return RunTool(run);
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
