// Host mode's words: the program's name, host paths in place of DOS paths, and the message
// boxes of host mode as one line each ("setup: " and the text, as the host's own tools write
// them). Reads State's paths (EntryPath, DisplayPath, TargetFolder, ImagePath, HostTargetTyped,
// StopText) and keeps ProgramTyped; writes standard error. Called by the rest of cli/, and by
// the layer's message boxes through the writer StartHostMode hands it.
#include "SfxShared.h"
#include "cli/Cli.h"
#include "cli/CliInternal.h"

#include "win16/host.h"

namespace sfx {

void CopyText(char* dest, const char* src, size_t size) {
  const size_t n = Utf8Fit(src, size - 1);
  for (size_t i = 0; i < n; ++i) dest[i] = src[i];
  dest[n] = '\0';
}

namespace {

// Replaces the first copy of from in line (of size bytes) by to; the rest is cut when it no
// longer fits. False when from is not there.
bool ReplaceFirst(char* line, size_t size, const char* from, const char* to) {
  const size_t fromLength = size_t(lstrlen(from));
  if (fromLength == 0) return false;
  for (char* at = line; *at != '\0'; ++at) {
    if (CompareBytes(at, from, uint16_t(fromLength)) != 0) continue;
    char rest[HostLineSize];
    CopyText(rest, at + fromLength, sizeof rest);
    const size_t used = size_t(at - line);
    CopyText(at, to, size - used);
    const size_t toLength = size_t(lstrlen(at));
    CopyText(at + toLength, rest, size - used - toLength);
    return true;
  }
  return false;
}

// True when path (ANSI) is folder or lies inside it.
bool Inside(const char* path, const char* folder) {
  const int length = lstrlen(folder);
  if (length == 0 || CompareBytes(path, folder, uint16_t(length)) != 0) return false;
  const char next = path[length];
  return next == '\0' || next == '\\' || next == '/' || folder[length - 1] == '\\';
}

// A report of host mode (the layer answered it IDOK): one line on standard error. A question
// (answered 0) writes nothing: nobody is there to answer it, and the run's last line says which
// option does. A fatal report is that last line itself (WriteStopLine), so it is not written
// twice.
void WriteHostReport(LPCSTR text, int answer) {
  if (answer != IDOK) return;
  if (State.StopReason != StopFinished && SameText(text, State.StopText)) return;
  EndHostProgress();
  WriteProgramLine(text);
}

}  // namespace

const char* ProgramAsTyped() {
  char* typed = State.ProgramTyped;
  if (typed[0] == '\0') {
    const char* path = HostProgramPath();
    CopyText(typed, path != nullptr && *path != '\0' ? path : State.ImagePath,
             sizeof State.ProgramTyped);
  }
  return typed;
}

const char* ProgramName() {
  const char* name = BaseName(ProgramAsTyped());
  return *name != '\0' ? name : "sfx";
}

void HostFormOf(const char* dosOem, char* host, size_t size) {
  // Only a full DOS path has a host form of its own; an entry's name stays a name.
  const bool full = dosOem[0] != '\0' && dosOem[1] == ':';
  if (full && HostPathFromDos(dosOem, State.TargetFolder, State.HostTargetTyped, host, int(size))) return;
  OemToAnsi(dosOem, host);
}

void HostText(const char* text, char* line, size_t size) {
  CopyText(line, text, size);
  char folder[PathBufferSize];
  OemToAnsi(State.TargetFolder, folder);
  char shown[PathBufferSize];
  // The entry's full target path, then the folder alone (a report about the folder, or an
  // entry's path that is not the current one).
  if (Inside(State.DisplayPath, folder)) {
    char dos[PathBufferSize];
    AnsiToOem(State.DisplayPath, dos);
    HostFormOf(dos, shown, sizeof shown);
    ReplaceFirst(line, size, State.DisplayPath, shown);
  }
  if (folder[0] != '\0') {
    HostFormOf(State.TargetFolder, shown, sizeof shown);
    ReplaceFirst(line, size, folder, shown);
  }
  ReplaceFirst(line, size, State.ImagePath, ProgramAsTyped());
  // A report's own line breaks would split the line.
  for (char* p = line; *p != '\0'; ++p) {
    if (*p == '\n' || *p == '\r') *p = ' ';
  }
}

void WriteProgramLine(const char* text) {
  char line[HostLineSize];
  wsnprintf(line, sizeof line, "%s: ", ProgramName());
  const int used = lstrlen(line);
  HostText(text, line + used, sizeof line - size_t(used));
  HostWriteLine(HostError, line);
}

void StartHostMode() {
  State.PlainOutput = (State.HostOptions || State.Unattended) ? 1 : 0;
  if (State.PlainOutput) HostSetReportWriter(WriteHostReport);
}

void ShowHostStartupMessage(const char* text) {
  if (State.Quiet) return;
  HostWriteLine(HostOutput, text);
}

}  // namespace sfx
