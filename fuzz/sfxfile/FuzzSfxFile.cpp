// libFuzzer target over whole self-extracting files: a fixed stub part followed by the fuzzed
// archive part, extracted by the real extraction run (ExtractAll) on the headless layer into a
// scratch folder. The first input byte chooses the run's options; the rest is the archive.
// After every run the target checks that nothing appeared outside the target folder (or, with
// an empty TargetFolder, outside the current folder), that no output file is left open, and
// that the run ended with one of its codes. Output files are capped by a file size limit, so a
// stream that would run on for ever ends with the disk-full message instead.
#include <fcntl.h>
#include <ftw.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "SfxState.h"
#include "extract/Extract.h"
#include "fileio/FileServices.h"
#include "FuzzLayer.h"
#include "image/Image.h"
#include "win16/testing.h"

using namespace sfx;

namespace {

constexpr size_t StubPartSize = 64;          // stands for the stub executable
constexpr rlim_t OutputLimit = 16 << 20;     // largest file a run may write
constexpr uint8_t OptEmptyTarget = 0x01;     // names count from the current folder
constexpr uint8_t OptOverwrite = 0x02;       // OverwriteSilently
constexpr uint8_t OptShortNames = 0x04;      // no long-name support: names are sanitised
constexpr uint8_t OptPassword = 0x08;        // a password is given
constexpr uint8_t OptNoTotal = 0x10;         // TotalSize 0
constexpr uint8_t OptMeter = 0x20;           // MeterVisible (no meter window exists)

std::string Root;      // scratch root: image file and the current folder below it
std::string Cwd;       // Root/1/2/.../8, the current folder during a run: a name that climbs
                       // eight levels or fewer out of it still lands below Root
std::string Target;    // Cwd/out
char Password[] = "12345";
char FormatBuffer[FormatBufferSize];

std::string DosPath(const std::string& host) {
  std::string dos = "C:";
  for (char c : host) dos += (c == '/') ? '\\' : c;
  return dos;
}

int RemoveOne(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

// Empties Cwd: removes it with everything in it and makes it anew.
void EmptyCwd() {
  nftw(Cwd.c_str(), RemoveOne, 16, FTW_DEPTH | FTW_PHYS);
  mkdir(Cwd.c_str(), 0700);
}

bool EmptyTargetRun = false;  // names count from Cwd
bool Escaped = false;
std::string EscapedPath;

bool Inside(const std::string& p, const std::string& folder) { return p == folder || p.starts_with(folder + "/"); }

// The scratch root may hold the image and the folders down to Cwd; everything else must lie in
// the target folder (in Cwd when TargetFolder is empty).
int CheckOne(const char* path, const struct stat*, int, struct FTW*) {
  const std::string p = path;
  const bool fixed = p == Root + "/image.exe" || (Inside(Cwd, p) && p.size() >= Root.size());
  if (!fixed && !Inside(p, EmptyTargetRun ? Cwd : Target)) {
    Escaped = true;
    EscapedPath = p;
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzlayer::StartHeadless();
  signal(SIGXFSZ, SIG_IGN);
  rlimit limit{OutputLimit, OutputLimit};
  setrlimit(RLIMIT_FSIZE, &limit);

  char pattern[] = "/tmp/fuzz-sfxfile-XXXXXX";
  if (mkdtemp(pattern) == nullptr) abort();
  Root = pattern;
  Cwd = Root;
  for (int level = 1; level <= 8; ++level) {
    Cwd += "/" + std::to_string(level);
    mkdir(Cwd.c_str(), 0700);
  }
  Target = Cwd + "/out";

  ResetSfxState();
  BuildCrcTable();
  State.DecoderWindow = static_cast<uint8_t*>(LocalAlloc(LMEM_ZEROINIT, DecoderWindowSize));
  State.InputBuffer = static_cast<uint8_t*>(LocalAlloc(LMEM_ZEROINIT, IoBufferSize));
  State.OutputBuffer = static_cast<uint8_t*>(LocalAlloc(LMEM_ZEROINIT, IoBufferSize));
  State.FormatBuffer = FormatBuffer;
  LoadMessageTable();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t options = data[0];
  const std::string image = Root + "/image.exe";
  FILE* out = fopen(image.c_str(), "wb");
  if (out == nullptr) abort();
  static const uint8_t stub[StubPartSize] = {'M', 'Z'};
  fwrite(stub, 1, sizeof stub, out);
  fwrite(data + 1, 1, size - 1, out);
  fclose(out);

  lstrcpy(State.ImagePath, DosPath(image).c_str());
  const int16_t handle = FileOpen(State.ImagePath, OpenBinary);
  if (handle == -1) abort();
  State.ArchiveHandle = static_cast<uint16_t>(handle);
  const uint32_t total = (options & OptNoTotal) ? 0 : 1 << 20;
  for (int i = 0; i < 4; ++i) {
    SfxHeader[12 + i] = static_cast<uint8_t>(StubPartSize >> (8 * i));
    SfxHeader[24 + i] = static_cast<uint8_t>(total >> (8 * i));
  }
  EmptyTargetRun = (options & OptEmptyTarget) != 0;
  lstrcpy(State.TargetFolder, EmptyTargetRun ? "" : DosPath(Target).c_str());
  State.OverwriteSilently = (options & OptOverwrite) ? 1 : 0;
  win16::testing::SetLongNames((options & OptShortNames) == 0);
  State.PasswordText = (options & OptPassword) ? Password : nullptr;
  State.MeterVisible = (options & OptMeter) ? 1 : 0;
  State.BytesDone = State.LastMeterMark = 0;
  State.FilesExtracted = 0;

  // The run has Cwd as its current folder; libFuzzer's own paths stay relative to the original.
  const int original = open(".", O_RDONLY | O_DIRECTORY);
  if (original < 0 || chdir(Cwd.c_str()) != 0) abort();
  const uint16_t code = ExtractAll();
  if (fchdir(original) != 0) abort();
  close(original);
  if (code > 2) abort();
  if (State.OutputHandle != 0 || State.RunInProgress != 0) abort();
  FileClose(State.ArchiveHandle);
  State.ArchiveHandle = 0;

  Escaped = false;
  nftw(Root.c_str(), CheckOne, 16, FTW_PHYS);
  if (Escaped) {
    fprintf(stderr, "fuzz_sfxfile: the run wrote outside its folder: %s\n", EscapedPath.c_str());
    abort();
  }
  EmptyCwd();
  return 0;
}
