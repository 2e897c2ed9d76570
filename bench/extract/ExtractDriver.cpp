// One extraction run for the benchmark: extract_driver ARCHIVE FOLDER extracts the ZIP file
// ARCHIVE (walked from its first byte) into FOLDER with the stub's real extraction run, on the
// headless layer, overwriting silently, the way the Unzip command starts a run after start-up.
// Exit code: the run's result (0 done, 1 cancelled, 2 error).
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "SfxState.h"
#include "extract/Extract.h"
#include "fileio/FileServices.h"
#include "image/Image.h"
#include "ui/Ui.h"
#include "win16/headless.h"

using namespace sfx;

namespace {

std::string DosPath(const std::string& host) {
  std::string dos = "C:";
  for (char c : host) dos += (c == '/') ? '\\' : c;
  return dos;
}

std::string Absolute(const char* path) {
  if (path[0] == '/') return path;
  char* cwd = realpath(".", nullptr);
  std::string out = std::string(cwd) + "/" + path;
  free(cwd);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: extract_driver ARCHIVE FOLDER\n");
    return 64;
  }
  win16::headless::Start();
  ResetSfxState();
  State.DecoderWindow = static_cast<uint8_t*>(LocalAlloc(LMEM_ZEROINIT, DecoderWindowSize));
  State.InputBuffer = static_cast<uint8_t*>(LocalAlloc(LMEM_ZEROINIT, IoBufferSize));
  State.OutputBuffer = static_cast<uint8_t*>(LocalAlloc(LMEM_ZEROINIT, IoBufferSize));
  static char formatBuffer[FormatBufferSize];
  State.FormatBuffer = formatBuffer;
  LoadMessageTable();

  const std::string archive = DosPath(Absolute(argv[1]));
  const std::string folder = DosPath(Absolute(argv[2]));
  if (archive.size() >= PathBufferSize || folder.size() >= PathBufferSize) {
    std::fprintf(stderr, "extract_driver: path too long\n");
    return 64;
  }
  lstrcpy(State.ImagePath, archive.c_str());
  const int16_t handle = FileOpen(State.ImagePath, OpenBinary);
  if (handle == -1) {
    std::fprintf(stderr, "extract_driver: cannot open %s\n", argv[1]);
    return 66;
  }
  State.ArchiveHandle = static_cast<uint16_t>(handle);
  lstrcpy(State.TargetFolder, folder.c_str());
  State.OverwriteSilently = 1;
  return ExtractAll(DialogRunEvents);
}
