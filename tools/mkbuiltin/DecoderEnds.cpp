// The input and output ends the stub's decoder calls, as memory mode defines them, for
// mkbuiltin's self-check: the generator decodes its own compressed blocks with the stub's
// decoder and never reads a file or an archive. Called by sfx::Inflate (sfx_decoder).
#include <cstdio>
#include <cstdlib>

#include "SfxState.h"

namespace sfx {

// Memory mode: a built-in block has been used up, so there is no further input.
uint16_t RefillInput() {
  State.InputCount = 0;
  return 0;
}

// Memory mode: the output runs on into the caller's target; only the stage count restarts.
void FlushOutput() { State.OutputCount = 0; }

// The decoder reports a shortage of memory through ReportFatal: the generator stops the build.
void ReportFatal(const char* text) {
  std::fprintf(stderr, "mkbuiltin: decoder failed: %s\n", text);
  std::exit(1);
}

void ReportHeaderCorrupt() { ReportFatal("header corrupt"); }

void ReportReadError() { ReportFatal("read error"); }

// Nothing is read from a file in memory mode.
int16_t FileRead(uint16_t, void*, uint16_t) { return -1; }

}  // namespace sfx
