// Child processes for the end-to-end tests: fork, set the environment and folder, exec; the
// parent waits with a time limit and kills the child's process group when it is exceeded.
#include "E2eSupport.h"

#include "Scratch.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

// Builds a self-extractor in a scratch folder, runs it as a child process and hands its exit
// status and output to a test. In a scenario, AddFile comes before Build, which packs payload/ as
// it stands at that moment, and Run comes after Build. Build (through Pack) and Run each fill a
// ProcessRequest that RunProcess carries out. The scenario's folders last across its runs, so a
// later run finds what an earlier one left there.
extern char** environ;

namespace e2e {

ScratchDir::ScratchDir() {
  path_ = testsupport::MakeScratchFolder("sfx-e2e");
  if (path_.empty()) throw std::runtime_error("mkdtemp failed");
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

// Truncates an existing file in place, so its mode stays: a setup.exe rewritten by Patch can still
// be executed.
void WriteFile(const fs::path& path, const std::string& contents) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(contents.data(), std::streamsize(contents.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A missing file reads like an empty one; a test that must tell them apart checks fs::exists.
  if (!in) return {};
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

// Equal lengths keep every offset and size stored in the archive valid. When from does not occur,
// the file is written back unchanged and nothing is reported.
void Patch(const fs::path& file, const std::string& from, const std::string& to) {
  std::string bytes = ReadFile(file);
  for (size_t at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + 1))
    bytes.replace(at, to.size(), to);
  WriteFile(file, bytes);
}

bool DamageLastCentralName(const fs::path& file) {
  std::string bytes = ReadFile(file);
  const size_t record = bytes.rfind(std::string("PK\x01\x02", 4));
  // Bytes 28 and 29 are written below, so at least 30 must remain from the record's start.
  if (record == std::string::npos || bytes.size() - record < 30) return false;
  bytes[record + 28] = '\xFF';  // the name length, at 28 in the record
  bytes[record + 29] = '\xFF';
  WriteFile(file, bytes);
  return true;
}

std::string NoiseBytes(size_t size, unsigned seed) {
  // The standard fixes the sequence of mt19937, so a seed gives the same bytes on every host.
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (auto& b : bytes) b = char(generator() & 0xFF);
  return bytes;
}

namespace {

std::vector<std::string> BuildEnvironment(const ProcessRequest& run) {
  std::map<std::string, std::string> merged;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    size_t eq = entry.find('=');
    if (eq == std::string::npos) continue;
    merged[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  // Removal comes before the additions, so a name in both unset and env ends up set.
  // SfxScenario::Run relies on this for its own WIN16_ variables.
  for (const auto& name : run.unset) merged.erase(name);
  for (const auto& [name, value] : run.env) merged[name] = value;
  std::vector<std::string> result;
  for (const auto& [name, value] : merged) result.push_back(name + "=" + value);
  return result;
}

}  // namespace

ProcessResult RunProcess(const ProcessRequest& run) {
  ProcessResult result;
  ScratchDir capture;
  fs::path outPath = capture / "stdout";
  fs::path errPath = capture / "stderr";
  std::vector<std::string> envStrings = BuildEnvironment(run);
  std::vector<char*> envp;
  // These pointers lead into envStrings, which must stay unchanged until execve.
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = run.argv;
  std::vector<char*> argv;
  for (auto& s : args) argv.push_back(s.data());
  argv.push_back(nullptr);

  pid_t child = fork();
  if (child < 0) return result;
  if (child == 0) {
    // Parent and child both set the group, so it exists whichever runs first and kill(-child)
    // finds it.
    setpgid(0, 0);
    int in = open("/dev/null", O_RDONLY);
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // _exit skips the exit handlers and the buffered output copied from the test process.
    if (in < 0 || out < 0 || err < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    // The folder changes before execve, so a relative argv[0] such as "./setup.exe" is looked up
    // in run.cwd.
    if (!run.cwd.empty() && chdir(run.cwd.c_str()) != 0) _exit(126);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  setpgid(child, child);

  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(run.timeoutSeconds);
  int status = 0;
  for (;;) {
    pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child) break;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(-child, SIGKILL);
      waitpid(child, &status, 0);
      result.timedOut = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!result.timedOut && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  // Capture in files rather than pipes means that a full pipe cannot block the child, and a
  // program it leaves running does not hold up the parent.
  result.out = ReadFile(outPath);
  result.err = ReadFile(errPath);
  return result;
}

fs::path StubPath() { return SFX_E2E_STUB; }
fs::path PackPath() { return SFX_E2E_PACK; }

// A trailing slash is dropped except for the root: "/tmp/x/" gives "C:\tmp\x", while "/" gives
// "C:\".
std::string DosPath(const fs::path& host) {
  std::string text = fs::absolute(host).lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  for (auto& c : text) {
    if (c == '/') c = '\\';
  }
  return "C:" + text;
}

// Words match as substrings with anything between them, so "no file" is found in "not in profile";
// a text without words is always shown.
bool ShowsText(const std::string& dump, const std::string& text) {
  std::istringstream words(text);
  std::string word;
  size_t at = 0;
  while (words >> word) {
    at = dump.find(word, at);
    if (at == std::string::npos) return false;
    at += word.size();
  }
  return true;
}

ProcessResult Pack(const fs::path& output, const std::vector<std::string>& arguments) {
  ProcessRequest run;
  run.argv = {PackPath().string(), "--stub", StubPath().string(), "-o", output.string()};
  run.argv.insert(run.argv.end(), arguments.begin(), arguments.end());
  return RunProcess(run);
}

}  // namespace e2e

#include <gtest/gtest.h>

namespace e2e {

// The headless driver's script file setting.
constexpr const char* ScriptVariable = "WIN16_SCRIPT";

SfxScenario::SfxScenario() {
  fs::create_directories(payload());
  fs::create_directories(windows());
  fs::create_directories(temp());
}

void SfxScenario::AddFile(const std::string& name, const std::string& contents) {
  WriteFile(payload() / name, contents);
}

void SfxScenario::Build(const std::vector<std::string>& options) {
  std::vector<std::string> arguments = options;
  arguments.push_back(payload().string());
  ProcessResult packed = Pack(exe(), arguments);
  // A failed assertion leaves only Build; the calling test goes on.
  ASSERT_EQ(packed.exitCode, 0) << packed.err;
}

ProcessResult SfxScenario::Run(const std::vector<std::string>& arguments, const std::string& script,
                               const std::map<std::string, std::string>& env) {
  ProcessRequest run;
  run.argv.push_back(program.empty() ? exe().string() : program);
  run.argv.insert(run.argv.end(), arguments.begin(), arguments.end());
  run.env = {{"WIN16_DRIVER", "headless"},
              {"WIN16_WINDIR", DosPath(windows())},
              {"TEMP", DosPath(temp())},
              {"HOME", root().string()}};
  if (!script.empty()) {
    fs::path scriptPath = root() / "input.script";
    WriteFile(scriptPath, script);
    run.env[ScriptVariable] = scriptPath.string();
  }
  // The caller's variables come last and so replace the defaults above.
  for (const auto& [name, value] : env) run.env[name] = value;
  // Nothing of the layer's settings leaks in from the environment the tests run in.
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    if (entry.rfind("WIN16_", 0) == 0) run.unset.push_back(entry.substr(0, entry.find('=')));
  }
  run.unset.push_back("TMP");
  run.cwd = root();
  return RunProcess(run);
}

void ExpectCleanRun(const ProcessResult& run, int status) {
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, status);
  // Script trouble and unanswered questions are recognised only by these texts in the error
  // output, so they must follow the driver's wording.
  EXPECT_EQ(run.err.find("win16 script"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("(unattended)"), std::string::npos) << run.err;
}

}  // namespace e2e
