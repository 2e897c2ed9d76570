// The stub's entry function and its lifetime: preparation, the start-up catch point, image
// verification and options, the startup message, the command line, the long-name warning, the
// main dialog, and the clean-up; chooses the front end (the dialog of ui/, the host command
// line of cli/) and hands a dialog run the events of both. Calls the rest of startup/, image/,
// fileio/, cli/ and ui/; called by the platform layer's LayerMain.
#include "SfxState.h"
#include "SfxShared.h"
#include "fileio/FileServices.h"
#include "cli/Cli.h"
#include "image/Image.h"
#include "startup/Startup.h"
#include "ui/Ui.h"
#include "win16/host.h"

namespace sfx {

namespace {

constexpr WORD VersionWithOwn3dLook = 0x5F03;  // 3.95: the system draws 3-D controls itself

// What start-up needs before anything can be reported: the instance, the error mode, the
// version word, FormatBuffer, ImagePath (the long form) and the run's threads. Nothing here can abort. Returns the low word of the version.
WORD PrepareState(HINSTANCE instance) {
  State.Instance = instance;
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  WORD version = LOWORD(GetVersion());
  HGLOBAL format = GlobalAlloc(GMEM_ZEROINIT, FormatBufferSize);
  State.FormatBuffer = format != 0 ? static_cast<char*>(GlobalLock(format)) : nullptr;
  char modulePath[PathBufferSize];  // OEM
  GetModuleFileName(instance, modulePath, PathBufferSize);
  SetImagePath(modulePath);
  SetExtractJobs(DefaultExtractJobs());  // every run on every core, unless --jobs says otherwise
  return version;
}

// The startup message, shown once before anything else, also in automatic mode; in host mode
// as plain text.
void ShowStartupMessage() {
  if (State.StartupMessage == nullptr) return;
  if (State.PlainOutput) {
    ShowHostStartupMessage(State.StartupMessage);
  } else {
    MessageBox(0, State.StartupMessage, ProductTitle, MB_OK);
  }
  DropStartupMessage();
}

// The host options where start-up reads the command line: the --target folder is used as given,
// also where the header asks for automatic mode with silent overwriting (which would otherwise
// leave the folder to TEMP), and unzips in automatic mode; without --target the header decides,
// as it does without a command line. The options answer the overwrite question; without them
// the header's choice stands. --list and --test run no dialog.
void ApplyHostOptions() {
  if (State.HostTarget[0] != '\0') {
    SetTargetFolder(State.HostTarget);
    State.AutoMode = 1;
  }
  if (State.ForceOverwrite) SetOverwriteSilently(true);
  if (State.SkipExisting) SetOverwriteSilently(false);
  if (State.TestOnly || State.ListOnly) State.AutoMode = 0;
}

// Automatic mode from the header, then the command line. When automatic mode stays on
// with silent overwriting, the folder is left to the main dialog. Host options have been read
// before; a --target folder is kept.
void ReadOptions(const SfxHeaderFields& header, char* commandLine) {
  if (State.HostOptions) {
    if (State.HostTarget[0] == '\0' && (header.SfxFlags2 & FlagAutoMode)) {
      State.AutoMode = 1;
      if (State.OverwriteSilently) SetTargetFolder("");
    }
    ApplyHostOptions();
    return;
  }
  if (header.SfxFlags2 & FlagAutoMode) {
    State.AutoMode = 1;
    ParseCommandLine(commandLine);
    if (State.AutoMode && State.OverwriteSilently) SetTargetFolder("");
  } else {
    ParseCommandLine(commandLine);
  }
}

// True when the program may go on (long names are there, not needed, or the user
// said Yes to the warning).
bool AcceptLongNameWarning(const SfxHeaderFields& header) {
  if (HasLongNameSupport() || !(header.SfxFlags & FlagLongNames)) return true;
  return MessageBox(0, MessageText(MessageLongNameWarning), ProductTitle, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

// The events of a dialog's run in a program that may have nobody at its screen: the dialog's,
// and the progress line of an unattended run on a terminal (ShowHostProgress and
// EndHostProgress do nothing where there is none).
void EntryBegunInDialog() {
  DialogRunEvents.EntryBegun();
  ShowHostProgress();
}
void OutputCountedInDialog() {
  DialogRunEvents.OutputCounted();
  ShowHostProgress();
}
int AskOverwriteInDialog(const char* path) {
  EndHostProgress();  // the question starts a line of its own
  return DialogRunEvents.AskOverwrite(path);
}
const RunEvents MainDialogEvents = {
    EntryBegunInDialog,           OutputCountedInDialog, DialogRunEvents.Pump,
    DialogRunEvents.Busy,         AskOverwriteInDialog,  DialogRunEvents.AskInUse,
    DialogRunEvents.EntryTested,
};

// The main dialog. When the block of its template cannot be had there is no dialog and
// start-up goes on with its clean-up. Returns the exit status.
int RunMainDialog() {
  if (!ShowMainDialog(MainDialogEvents, EchoCompletedRun)) return StatusError;
  return DialogOutcome();
}

// Before anything else: host options, or a program started from a desktop without a terminal
// that opens itself in one. GoOn, or the exit status when the program ends here.
int TakeHostCommandLine(const char* commandLine) {
  if (IsHostCommandLine()) return ReadHostOptions();
  if (RefuseOptionsAfterSwitch()) return StatusError;
  if (CommandLineAsksAuto(commandLine)) return GoOn;
  const int reopened = HostOpenInTerminal();
  if (reopened == HostNoTerminal) {
    HostWriteLine(HostError, "No terminal emulator could be started ($TERMINAL, "
                             "x-terminal-emulator, xterm): unzipping unattended.");
  } else if (reopened != HostNotReopened) {
    return reopened == 0 ? StatusDone : StatusError;
  }
  return GoOn;
}

// FormatBuffer goes last, after everything that might format into it.
void ReleaseFormatBuffer() {
  if (State.FormatBuffer == nullptr) return;
  HGLOBAL handle = GlobalHandle(State.FormatBuffer);
  GlobalUnlock(handle);
  GlobalFree(handle);
  State.FormatBuffer = nullptr;
}

}  // namespace

}  // namespace sfx

namespace win16 {

// The program's lifetime: preparation, then under the start-up catch point the image check,
// the options, the startup message, the long-name warning and the main dialog, then the
// clean-up in the reverse order of what was had. An abort that reaches the start-up catch
// point (before or during the main dialog) and a No to the long-name warning end it at once,
// without clean-up. Returns the exit status: 0 when the last run reached the end of the
// archive (or the command run when done failed: its status), 1 when the user cancelled (Yes to
// the abort question included) or nothing was extracted because the dialog was closed or
// nobody could answer it, 2 after an error. An unattended run that did not finish says why in its last line on standard error.
int WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
  using namespace sfx;
  WORD version = PrepareState(instance);
  State.Unattended = HostUnattended() ? 1 : 0;
  SetBeforeReport(EndHostProgress);  // a fatal report starts a line of its own
  if (const int early = TakeHostCommandLine(commandLine); early != GoOn) return early;
  StartHostMode();

  bool goOn = false;
  int status = StatusError;
  int abortCode = CatchAbort([&] {
    // Every message is formatted into FormatBuffer: without it there is no safe way on.
    if (State.FormatBuffer == nullptr) ReportHeaderCorrupt();
    OpenAndVerifyImage();
    SfxHeaderFields header = ReadSfxHeader();
    if (version == VersionWithOwn3dLook) State.Ctl3dSkip = 1;
    Use3dControls(header.SfxFlags & Flag3dControls, State.Instance);
    SetOverwriteSilently((header.SfxFlags & FlagOverwrite) != 0);
    SetArchiveEncrypted((header.SfxFlags2 & FlagEncrypted) != 0);
    RegisterMeterClass(State.Instance);
    if (State.VersionOnly) {
      ShowVersion();
      status = StatusDone;
      return;
    }
    if (!State.ListOnly && !State.TestOnly) ShowStartupMessage();
    ReadOptions(header, commandLine);
    if (!AcceptLongNameWarning(header)) {
      if (State.PlainOutput) SetStopReason(StopLongNames);
      status = StatusCancelled;
      return;
    }
    if (const int asked = AskHostPassword(); asked != GoOn) {
      status = asked;
      return;
    }
    if (State.ListOnly) {
      status = ListArchive();
    } else if (State.TestOnly) {
      status = TestArchive();
    } else {
      status = RunMainDialog();
    }
    goOn = true;
  });
  if (abortCode != 0) status = abortCode;
  // A command run when done that this program waits for: its own failure is the outcome.
  bool byCommand = false;
  if (State.HostOptions) {
    const int command = WaitForStartedPrograms();
    byCommand = status == StatusDone && command != 0;
    if (byCommand) status = command;
  }
  WriteStopLine(status, byCommand);
  if (abortCode != 0 || !goOn) {
    ReleasePassword();  // no clean-up on this way out, but a password is never left behind
    return status;
  }

  Use3dControls(0, State.Instance);
  ReleaseResources();
  ReleasePassword();  // no copy of the last password entered outlives the program's run
  ReleaseFormatBuffer();
  return status;
}

}  // namespace win16
