// The program's outcome for the host: the exit status of a dialog's runs, the --test run and
// its events (HostEvents), the progress of an unattended run on a terminal, and the last line
// of an unattended run that did not finish, which says why and which option helps. Reads the
// outcome fields of State (set by the main dialog, the walker and ReportFatal); writes the
// standard streams.
#include "SfxShared.h"
#include "cli/Cli.h"
#include "cli/CliInternal.h"
#include "image/Image.h"

#include "win16/host.h"

namespace sfx {

namespace {

constexpr UINT LineSize = HostLineSize;
constexpr int ProgressWidth = 70;

// The texts of the reasons; one %s, the entry's name where it has one.
const char* ReasonText(uint16_t reason) {
  switch (reason) {
    case StopFileExists:
      // The two options go with --target only: an unattended run without it names the three.
      return State.HostOptions ? "not finished: %s exists, and neither --overwrite nor --skip-existing was given"
                               : "not finished: %s exists (--target DIR with --overwrite or --skip-existing "
                                 "decides without asking)";
    case StopFileInUse:
      return "not finished: %s is in use by a running program";
    case StopNoPassword:
      return State.TestOnly ? "not tested: the archive is encrypted and no password was given "
                              "(--password-file FILE gives one)"
                            : "not extracted: the archive is encrypted and no password was given "
                              "(--password-file FILE gives one)";
    case StopLongNames:
      return "not extracted: the archive needs long file names, which this system does not "
             "offer (the dialog asks whether to go on all the same)";
    case StopDialogUnanswered:
      return "not extracted: the dialog had no one to answer it "
             "(--target DIR unzips without it)";
    default:
      return nullptr;
  }
}

}  // namespace

int DialogOutcome() {
  if (State.RunsEnded == 0) return StatusCancelled;
  // The run's abort code is 2 both after a fatal report and after Yes to "Abort unzip
  // operation?"; only the report notes a reason, and the user's Yes is a cancel.
  if (State.LastRunResult == AbortError && State.StopReason != StopFatal) return StatusCancelled;
  if (State.LastRunResult != 0) return State.LastRunResult;
  return State.CommandStatus;
}

void WriteStopLine(int status, bool byCommand) {
  EndHostProgress();
  if (status == StatusDone || !State.PlainOutput) return;
  char text[LineSize];
  char name[PathBufferSize];
  HostFormOf(State.EntryPath, name, sizeof name);
  uint16_t reason = State.StopReason;
  if (reason == StopFinished && status == StatusCancelled) reason = StopDialogUnanswered;
  if (byCommand) {
    // Any status, 1 and 2 included: the command's, never one of this program's reasons.
    wsnprintf(text, sizeof text, "the command run when done ended with status %d", status);
  } else if (const char* reasonText = ReasonText(reason)) {
    wsnprintf(text, sizeof text, reasonText, name);
  } else if (reason == StopFatal && State.TestOnly && State.DisplayPath[0] != '\0' &&
             !SameText(State.DisplayPath, State.LastPassedEntry)) {
    wsnprintf(text, sizeof text, "test failed at %s: %s", State.DisplayPath, State.StopText);
  } else if (reason == StopFatal && State.TestOnly) {
    wsnprintf(text, sizeof text, "test failed: %s", State.StopText);
  } else if (reason == StopFatal) {
    wsnprintf(text, sizeof text, "stopped: %s", State.StopText);
  } else if (State.CommandStatus != 0) {
    // The report before this line said why; this one says what is done and what helps.
    char folder[PathBufferSize];
    HostFormOf(State.TargetFolder, folder, sizeof folder);
    wsnprintf(text, sizeof text,
              "the files are unzipped into %s; the command run when done was not started "
              "(--no-run leaves it out)",
              folder);
  } else {
    wsnprintf(text, sizeof text, "stopped with status %d", status);
  }
  WriteProgramLine(text);
}

int TestArchive() {
  const uint16_t result = ExtractAll(HostEvents);
  EndHostProgress();
  // No password for an encrypted entry: a question nobody could answer, as under --target.
  if (result != 0 && State.StopReason == StopNoPassword) return StatusCancelled;
  if (result != 0) return result;
  if (!State.Quiet) {
    char line[LineSize];
    wsnprintf(line, sizeof line, "No errors detected in compressed data of %s.", ProgramAsTyped());
    HostWriteLine(HostOutput, line);
  }
  return StatusDone;
}

namespace {

// One line per entry a --test run passed (its EntryTested event).
void NoteEntryTested() {
  lstrcpy(State.LastPassedEntry, State.DisplayPath);  // of the same size
  if (State.Quiet) return;
  EndHostProgress();
  char line[LineSize];
  wsnprintf(line, sizeof line, "    testing: %s   OK", State.DisplayPath);
  HostWriteLine(HostOutput, line);
}

}  // namespace

void ShowHostProgress() {
  if (!State.Unattended || State.Quiet || !HostStreamIsTerminal(HostError)) return;
  const int percent = int(RunPercent());
  if (State.ProgressShown && percent == State.LastProgressPercent) return;
  State.LastProgressPercent = int16_t(percent);
  char name[PathBufferSize];
  HostFormOf(State.EntryPath, name, sizeof name);
  char line[LineSize];
  wsnprintf(line, sizeof line, "\r%3d%% %s", percent, name);
  // One terminal line: a long name is cut, a shorter line is padded over the last one.
  int length = lstrlen(line);
  if (length > ProgressWidth) length = ProgressWidth;
  while (length < ProgressWidth) line[length++] = ' ';
  line[length] = '\0';
  HostWriteText(HostError, line);
  State.ProgressShown = 1;
}

void EndHostProgress() {
  if (!State.ProgressShown) return;
  char blank[ProgressWidth + 3];
  blank[0] = '\r';
  for (int i = 1; i <= ProgressWidth; ++i) blank[i] = ' ';
  blank[ProgressWidth + 1] = '\r';
  blank[ProgressWidth + 2] = '\0';
  HostWriteText(HostError, blank);
  State.ProgressShown = 0;
  State.LastProgressPercent = -1;
}

void EchoCompletedRun(const char* text) {
  if (State.Quiet || !(State.HostOptions || State.AutoMode)) return;
  EndHostProgress();  // the progress line is not left under the count
  // Where the files went: the folder in its host form (as typed, for --target).
  char folder[PathBufferSize];
  HostFormOf(State.TargetFolder, folder, sizeof folder);
  char line[LineSize];
  wsnprintf(line, sizeof line, "%s into %s", text, folder);
  HostWriteLineAtEnd(HostOutput, line);
}

namespace {

// A --test run has no window: the queue is emptied and nothing in it can ask to abort (Ctrl+C
// ends the program through its signal).
bool DrainQueue() {
  MSG msg;
  while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
  return false;
}

void ShowBusyCursor(bool busy) { SetCursor(LoadCursor(0, busy ? IDC_WAIT : IDC_ARROW)); }

// Nobody answers a question here; a --test run asks none, since it makes no target paths.
int Unanswered(const char*) { return 0; }

}  // namespace

const RunEvents HostEvents = {
    ShowHostProgress,  // EntryBegun
    ShowHostProgress,  // OutputCounted
    DrainQueue,        // Pump
    ShowBusyCursor,    // Busy
    Unanswered,        // AskOverwrite
    Unanswered,        // AskInUse
    NoteEntryTested,   // EntryTested
};

}  // namespace sfx
