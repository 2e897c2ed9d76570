// Helpers of the end-to-end tests: scratch folders, files, and running the real sfxpack and
// sfxstub binaries as child processes with their own environment, working folder and time
// limit, standard output and error captured.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace e2e {

namespace fs = std::filesystem;

// A folder of its own under the host's temporary folder, removed with everything in it.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

void WriteFile(const fs::path& path, const std::string& contents);
std::string ReadFile(const fs::path& path);
// Replaces every copy of from in the file (an entry's local header and central directory
// record alike) by to, of the same length.
void Patch(const fs::path& file, const std::string& from, const std::string& to);
// The name length of the file's last central directory record made 0xFFFF, too long to read;
// false when the file holds no central directory record.
bool DamageLastCentralName(const fs::path& file);
// A file of size bytes that compresses poorly (a fixed pseudo-random sequence).
std::string NoiseBytes(size_t size, unsigned seed = 1);

struct ProcessResult {
  int exitCode = -1;       // -1 when killed or not started
  bool timedOut = false;
  std::string out;
  std::string err;
};

struct ProcessRequest {
  std::vector<std::string> argv;         // argv[0] is the program's path
  std::map<std::string, std::string> env;  // added to (or replacing in) the parent's environment
  std::vector<std::string> unset;        // removed from the environment
  fs::path cwd;                          // empty: the parent's
  int timeoutSeconds = 60;
};

ProcessResult RunProcess(const ProcessRequest& run);

// The binaries under test (set by the build).
fs::path StubPath();
fs::path PackPath();

// The DOS form of a host path on the default drive map (C: is the host's root):
// "/tmp/x/y" becomes "C:\\tmp\\x\\y".
std::string DosPath(const fs::path& host);

// True when the words of text appear in the screen dump in their order, however a message box
// wrapped its lines.
bool ShowsText(const std::string& dump, const std::string& text);

// Runs sfxpack with --stub set to the stub under test and the given further arguments
// (options, then the paths or --zip). Returns its result; the output file is `output`.
ProcessResult Pack(const fs::path& output, const std::vector<std::string>& arguments);

// Expects a run that ended by itself (not by the time limit) with status (0 done, 1 closed
// before anything was extracted, 2 an error), the whole script carried out and no question left
// unanswered.
void ExpectCleanRun(const ProcessResult& run, int status = 0);

}  // namespace e2e

namespace e2e {

// One self-extractor scenario: a scratch folder holding the files to pack (payload/), a Windows
// directory of its own (windows/, with WIN.INI when a test writes one), a TEMP folder (temp/),
// and the self-extractor built from payload/.
class SfxScenario {
 public:
  SfxScenario();
  fs::path root() const { return scratch_.path(); }
  fs::path payload() const { return scratch_ / "payload"; }
  fs::path windows() const { return scratch_ / "windows"; }
  fs::path temp() const { return scratch_ / "temp"; }
  fs::path exe() const { return scratch_ / "setup.exe"; }

  // Adds a file under payload/.
  void AddFile(const std::string& name, const std::string& contents);
  // Packs payload/ with the given sfxpack options into exe(); fails the test on an error.
  void Build(const std::vector<std::string>& options = {});

  // Runs exe() on the headless driver with the given arguments. A non-empty script is the
  // driver's input; without one the run is unattended. env adds or replaces variables.
  ProcessResult Run(const std::vector<std::string>& arguments = {}, const std::string& script = "",
                    const std::map<std::string, std::string>& env = {});
  // The program's name as the runs give it (argv[0]); empty, the default: exe()'s full path.
  // "./setup.exe" runs it from the scenario's folder, where every run starts.
  std::string program;

 private:
  ScratchDir scratch_;
};

}  // namespace e2e
