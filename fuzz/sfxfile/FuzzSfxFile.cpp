// libFuzzer target over whole self-extracting files: a fixed stub part followed by the fuzzed
// archive part, extracted by the real extraction run (ExtractAll) on the headless layer into a
// scratch folder. The first input byte chooses the run's options; the rest is the archive. With
// OptStartup the next 18 bytes are the header fields the packager patches (the archive, the
// configuration block and the end record offsets, the total size, the two flag bytes), the
// header goes into the stub part, and start-up's image steps run first (stub CRC, configuration
// block, end record), the run only when they pass.
// After every run the target checks that nothing appeared outside the target folder (or, with
// an empty TargetFolder, outside the current folder), that no output file is left open, and
// that the run ended with one of its codes. Output files are capped by the layer's file size
// hook (not the process's limit, which would cap libFuzzer's own logs and crash reports too),
// so a stream that would run on for ever ends with the disk-full message instead.
#include <fcntl.h>
#include <ftw.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "FuzzLayer.h"
#include "SfxState.h"
#include "extract/Extract.h"
#include "fileio/FileServices.h"
#include "image/Image.h"
#include "startup/Startup.h"
#include "ui/Ui.h"
#include "win16/testing.h"

using namespace sfx;

namespace {

constexpr size_t StubPartSize = 64;          // stands for the stub executable
constexpr uint64_t OutputLimit = 16 << 20;   // largest file a run may write
constexpr uint8_t OptEmptyTarget = 0x01;     // names count from the current folder
constexpr uint8_t OptOverwrite = 0x02;       // OverwriteSilently
constexpr uint8_t OptShortNames = 0x04;      // no long-name support: names are sanitised
constexpr uint8_t OptPassword = 0x08;        // a password is given
constexpr uint8_t OptNoTotal = 0x10;         // TotalSize 0
constexpr uint8_t OptMeter = 0x20;           // MeterVisible (no meter window exists)
constexpr uint8_t OptStartup = 0x40;         // header fields from the input, start-up's steps
constexpr uint8_t OptStubCrc = 0x80;         // with OptStartup: StubCrc is the image's own CRC

// Where the header sits in the stub part, and the header fields the input gives (in this order,
// little-endian: ArchiveOffset, ConfigOffset, EndRecordOffset, TotalSize, SfxFlags, SfxFlags2).
constexpr size_t HeaderAt = 16;
constexpr int FirstInputField = ArchiveOffsetField;
constexpr size_t InputFieldsSize = 18;
static_assert(FirstInputField + InputFieldsSize == SfxHeaderSize);
static_assert(HeaderAt + SfxHeaderSize <= StubPartSize);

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

void PutU32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// The buffers start-up allocates; they are made again when a failed start-up left them out.
void AllocateBuffers() {
  if (State.DecoderWindow == nullptr) State.DecoderWindow = static_cast<uint8_t*>(LocalAlloc(LMEM_ZEROINIT, DecoderWindowSize));
  if (State.InputBuffer == nullptr) State.InputBuffer = static_cast<uint8_t*>(LocalAlloc(LMEM_ZEROINIT, IoBufferSize));
  if (State.OutputBuffer == nullptr) State.OutputBuffer = static_cast<uint8_t*>(LocalAlloc(LMEM_ZEROINIT, IoBufferSize));
  if (State.MessageTable == nullptr) LoadMessageTable();
}

// Drops what start-up allocates, so that OpenAndVerifyImage allocates it afresh.
void FreeBuffers() {
  for (void* block : {static_cast<void*>(State.DecoderWindow), static_cast<void*>(State.InputBuffer),
                      static_cast<void*>(State.OutputBuffer), static_cast<void*>(State.MessageTable),
                      static_cast<void*>(State.StartupMessage)}) {
    if (block != nullptr) LocalFree(block);
  }
  State.DecoderWindow = State.InputBuffer = State.OutputBuffer = nullptr;
  State.MessageTable = State.StartupMessage = nullptr;
}

// The CRC-32 the stub check computes over the first length bytes of image (the four StubCrc
// bytes taken as zero); a length beyond the image counts what there is (the check then fails
// on its short read anyway).
uint32_t StubCrcOf(std::string image, uint32_t length) {
  for (int i = 0; i < 4; ++i) image[HeaderAt + StubCrcField + size_t(i)] = 0;
  CrcState crc;
  const size_t count = length < image.size() ? length : image.size();
  for (size_t done = 0; done < count;) {
    const uint16_t piece = static_cast<uint16_t>(count - done < 0xFFF0 ? count - done : 0xFFF0);
    UpdateCrc(crc, reinterpret_cast<const uint8_t*>(image.data()) + done, piece);
    done += piece;
  }
  return ~crc.Register;
}

// Start-up's image steps on the image file: open, stub check, buffers, message table,
// configuration block, end record. True when they all passed; the image stays open then.
bool StartUp() {
  FreeBuffers();
  const int code = Catch(State.CatchPoint, [] { OpenAndVerifyImage(); });
  if (code != 0 && State.ArchiveHandle != 0) {
    FileClose(State.ArchiveHandle);
    State.ArchiveHandle = 0;
  }
  AllocateBuffers();
  return code == 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzlayer::StartHeadless();
  win16::testing::SetFileSizeLimit(OutputLimit);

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
  State.FormatBuffer = FormatBuffer;
  AllocateBuffers();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t options = data[0];
  const bool startup = (options & OptStartup) != 0;
  if (startup && size < 1 + InputFieldsSize) return 0;
  const size_t archiveAt = startup ? 1 + InputFieldsSize : 1;

  for (int i = StubCrcField; i < SfxHeaderSize; ++i) SfxHeader[i] = 0;
  if (startup) {
    for (size_t i = 0; i < InputFieldsSize; ++i) SfxHeader[FirstInputField + i] = data[1 + i];
  } else {
    const uint32_t total = (options & OptNoTotal) ? 0 : 1 << 20;
    PutU32(SfxHeader + 12, StubPartSize);
    PutU32(SfxHeader + 24, total);
  }
  std::string image(StubPartSize, '\0');
  image[0] = 'M';
  image[1] = 'Z';
  image.append(reinterpret_cast<const char*>(data + archiveAt), size - archiveAt);
  if (startup && (options & OptStubCrc)) PutU32(SfxHeader + StubCrcField, 1);  // a nonzero placeholder
  std::memcpy(image.data() + HeaderAt, SfxHeader, SfxHeaderSize);
  if (startup && (options & OptStubCrc)) {
    PutU32(SfxHeader + StubCrcField, StubCrcOf(image, ReadSfxHeader().ArchiveOffset));
    std::memcpy(image.data() + HeaderAt, SfxHeader, SfxHeaderSize);
  }
  const std::string imagePath = Root + "/image.exe";
  FILE* out = fopen(imagePath.c_str(), "wb");
  if (out == nullptr) abort();
  fwrite(image.data(), 1, image.size(), out);
  fclose(out);

  lstrcpy(State.ImagePath, DosPath(imagePath).c_str());
  win16::testing::SetLongNames((options & OptShortNames) == 0);
  if (startup) {
    if (!StartUp()) return 0;
  } else {
    const int16_t handle = FileOpen(State.ImagePath, OpenBinary);
    if (handle == -1) abort();
    State.ArchiveHandle = static_cast<uint16_t>(handle);
  }
  EmptyTargetRun = (options & OptEmptyTarget) != 0;
  // The configuration block's folder was read and checked; the run goes into the scratch folder.
  lstrcpy(State.TargetFolder, EmptyTargetRun ? "" : DosPath(Target).c_str());
  State.OverwriteSilently = (options & OptOverwrite) ? 1 : 0;
  State.PasswordText = (options & OptPassword) ? Password : nullptr;
  State.MeterVisible = (options & OptMeter) ? 1 : 0;

  // The run has Cwd as its current folder; libFuzzer's own paths stay relative to the original.
  const int original = open(".", O_RDONLY | O_DIRECTORY);
  if (original < 0 || chdir(Cwd.c_str()) != 0) abort();
  const uint16_t code = ExtractAll(DialogRunEvents);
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
