// The run's settings: the folder to unzip to, the command run when done, the startup message and
// the overwrite choice. First from the header and the configuration block, then from the
// command line, the host options and the main dialog. Owns TargetFolder, CommandToRun,
// StartupMessage and OverwriteSilently: every other part changes them through these setters.
#include "image/Image.h"

namespace sfx {

namespace {

// Copies at most size - 1 characters of text and a NUL: a longer text is cut.
void CopyCut(char* dest, const char* text, UINT size) {
  UINT i = 0;
  for (; text[i] != '\0' && i + 1 < size; ++i) dest[i] = text[i];
  dest[i] = '\0';
}

}  // namespace

void SetTargetFolder(const char* folder) { CopyCut(State.TargetFolder, folder, PathBufferSize); }

void SetCommandToRun(const char* command) { CopyCut(State.CommandToRun, command, CommandBufferSize); }

void SetOverwriteSilently(bool on) { State.OverwriteSilently = on ? 1 : 0; }

void KeepStartupMessage(const char* text) {
  DropStartupMessage();
  State.StartupMessage = static_cast<char*>(LocalAlloc(LMEM_ZEROINIT, StartupMessageBlockSize));
  if (State.StartupMessage != nullptr) CopyCut(State.StartupMessage, text, StartupMessageBlockSize);
}

void DropStartupMessage() {
  if (State.StartupMessage == nullptr) return;
  LocalFree(State.StartupMessage);
  State.StartupMessage = nullptr;
}

}  // namespace sfx
