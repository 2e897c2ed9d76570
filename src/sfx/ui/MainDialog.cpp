// The main dialog, the program's main window: it says what will be unzipped, takes the folder
// and the two options, runs the extraction inside its Unzip command, shows progress in the
// status line or the meter (ui/Progress.cpp), reports the outcome and can run the configured
// command afterwards. Owns MainDialogHandle, RunCheckboxCaption, UnzipEvents and
// CompletedRunEcho; converts the folder and the command between the character sets (through
// the setters of image/Settings.cpp). Start-up
// runs it modally (ShowMainDialog).
#include "SfxShared.h"
#include "fileio/FileServices.h"
#include "image/Image.h"
#include "ui/UiShared.h"

namespace sfx {

namespace {

constexpr UINT WorkBufferSize = 300;  // formatted texts: at most 299 characters
constexpr int FolderLimit = 260;
constexpr size_t CommandInlineLimit = 10;  // longer commands go to the line under the checkbox

bool HasMeter(HWND dialog) { return GetDlgItem(dialog, IDC_METER) != 0; }

// ---- Initialisation ---------------------------------------------------------------------------

// ImagePath in its long form, asked for again.
void LongImagePath() {
  char oem[PathBufferSize];
  AnsiToOem(State.ImagePath, oem);
  SetImagePath(oem);
}

void SetIntroductionAndCaption(HWND dialog) {
  char work[WorkBufferSize];
  const char* name = BaseName(State.ImagePath);
  wsnprintf(work, sizeof work, MessageText(MessageIntro), name);
  SetDlgItemText(dialog, IDC_INTRO_TEXT, work);
  wsnprintf(work, sizeof work, CaptionFormat, ProductTitle, name);
  SetWindowText(dialog, work);
}

// The value of the first environment entry that begins with MessageTempVariable ("TEMP=", compared
// exactly, case included). The DOS environment is in the OEM character set and the field shows
// ANSI (the Unzip command converts it back), so the value is converted like the configured
// folder; unconverted, a folder with accented letters would become another folder. A value
// that does not fit TargetFolder is not a folder this program can use and counts as no entry.
void TakeTempFolder() {
  const char* name = MessageText(MessageTempVariable);
  uint16_t nameLength = uint16_t(lstrlen(name));
  for (const char* entry = GetDOSEnvironment(); entry != nullptr && *entry != '\0';
       entry += lstrlen(entry) + 1) {
    // CompareBytes stops at the first difference, so a shorter entry is never read past its
    // NUL (the name holds none).
    if (CompareBytes(entry, name, nameLength) != 0) continue;
    const char* value = entry + nameLength;
    if (lstrlen(value) <= FolderLimit) {
      char folder[PathBufferSize];
      OemToAnsi(value, folder);
      SetTargetFolder(folder);
    }
    return;
  }
}

// The folder from the configuration or the command line (OEM, shown in ANSI), else TEMP=, else
// the Windows directory and "\TEMP".
void ChooseDefaultFolder() {
  char folder[PathBufferSize];
  if (State.TargetFolder[0] != '\0') {
    OemToAnsi(State.TargetFolder, folder);
    SetTargetFolder(folder);
    return;
  }
  TakeTempFolder();
  if (State.TargetFolder[0] == '\0') {
    GetWindowsDirectory(folder, 251);
    lstrcat(folder, MessageText(MessageTempFolder));  // 250 + 5 characters fit
    SetTargetFolder(folder);
  }
}

// The run-when-done checkbox: checked and captioned when there is a command, hidden otherwise.
// A short command is part of the caption; a longer one stands on the line under it (103). The
// length that counts is the room it takes: characters (screen cells), not bytes.
void SetUpRunCheckbox(HWND dialog) {
  if (State.CommandToRun[0] == '\0') {
    ShowWindow(GetDlgItem(dialog, IDC_RUN_CHECK), SW_HIDE);
    return;
  }
  char command[CommandBufferSize];
  OemToAnsi(State.CommandToRun, command);
  SetCommandToRun(command);
  SendDlgItemMessage(dialog, IDC_RUN_CHECK, BM_SETCHECK, 1, 0);
  if (size_t(TextCells(State.CommandToRun)) > CommandInlineLimit) {
    wsnprintf(State.RunCheckboxCaption, sizeof State.RunCheckboxCaption, "%s", MessageText(MessageRunCaption));
    SetDlgItemText(dialog, IDC_COMMAND_TEXT, State.CommandToRun);
  } else {
    wsnprintf(State.RunCheckboxCaption, sizeof State.RunCheckboxCaption, "%s%s", MessageText(MessageRunCaption),
              State.CommandToRun);
  }
  SetDlgItemText(dialog, IDC_RUN_CHECK, State.RunCheckboxCaption);
}

BOOL InitMainDialog(HWND dialog) {
  CentreDialogOnScreen(dialog);
  if (State.OverwriteSilently)
    SendDlgItemMessage(dialog, IDC_OVERWRITE_CHECK, BM_SETCHECK, State.OverwriteSilently, 0);
  if (HasMeter(dialog)) ShowWindow(GetDlgItem(dialog, IDC_METER), SW_HIDE);
  LongImagePath();
  SetIntroductionAndCaption(dialog);
  SendDlgItemMessage(dialog, IDC_FOLDER_EDIT, EM_LIMITTEXT, FolderLimit, 0);
  ChooseDefaultFolder();
  SetDlgItemText(dialog, IDC_FOLDER_EDIT, State.TargetFolder);
  State.MainDialogHandle = dialog;
  SetReportOwner(dialog);
  SetUpRunCheckbox(dialog);
  ExpectLaunches();
  // The status line keeps the template's empty text.
  if (State.AutoMode) PostMessage(dialog, WM_COMMAND, IDOK, 0);
  return TRUE;  // the focus goes to the first tab stop, the folder field
}

// ---- The Unzip command --------------------------------------------------------------------------

void SetStatus(HWND dialog, const char* text) { SetDlgItemText(dialog, IDC_STATUS_TEXT, text); }


// A completed run: the count in the status line (and in a message box unless unattended), then
// the command when the run-when-done checkbox is checked, in the target folder.
void FinishCompletedRun(HWND dialog) {
  char work[WorkBufferSize];
  wsnprintf(work, sizeof work, MessageText(MessageFilesUnzipped), int(State.FilesExtracted));
  SetStatus(dialog, work);
  if (!State.AutoMode) MessageBox(State.MainDialogHandle, work, ProductTitle, MB_OK);
  if (State.CompletedRunEcho != nullptr) State.CompletedRunEcho(work);

  // --no-run leaves the command out as an unchecked checkbox would. A command that cannot be
  // run makes the program's outcome an error, though the files are there.
  State.CommandStatus = 0;
  if (!State.NoRun && SendDlgItemMessage(dialog, IDC_RUN_CHECK, BM_GETCHECK, 0, 0) != 0) {
    if (ChangeFolder(State.TargetFolder) != 0) {
      // The command is not run and the dialog stays open.
      State.CommandStatus = StatusError;
      MessageBox(State.MainDialogHandle, MessageText(MessageFolderChangeFailed), ProductTitle, MB_OK);
    } else {
      if (State.CommandToRun[0] != '\0' && !RunCommand(State.CommandToRun))
        State.CommandStatus = StatusError;
      EndDialog(dialog, 1);
    }
  }
  // Automatic mode: close once the command has returned.
  if (State.AutoMode) PostMessage(dialog, WM_COMMAND, IDCANCEL, 0);
}

BOOL UnzipCommand(HWND dialog) {
  // Close is the default button from now on, for good.
  SendMessage(dialog, DM_SETDEFID, IDCANCEL, 0);
  SendDlgItemMessage(dialog, IDOK, BM_SETSTYLE, WPARAM(BS_PUSHBUTTON), 1);
  SendDlgItemMessage(dialog, IDCANCEL, BM_SETSTYLE, WPARAM(BS_DEFPUSHBUTTON), 1);
  HWND unzipButton = GetDlgItem(dialog, IDOK);
  EnableWindow(unzipButton, FALSE);

  SetOverwriteSilently(SendDlgItemMessage(dialog, IDC_OVERWRITE_CHECK, BM_GETCHECK, 0, 0) != 0);
  char folder[PathBufferSize];
  GetDlgItemText(dialog, IDC_FOLDER_EDIT, folder, PathBufferSize);
  folder[PathBufferSize - 1] = '\0';
  AnsiToOem(folder, folder);
  SetTargetFolder(folder);
  if (State.TargetFolder[0] == '\0') {
    MessageBox(dialog, MessageText(MessageNoFolder), ProductTitle, MB_ICONSTOP);
    EnableWindow(unzipButton, TRUE);
    return TRUE;
  }

  StartProgress(dialog);

  // Cancelled: back to idle. The timer is left to its first tick, which finds no run and stops.
  // A password from --password-file (or asked for on the terminal) is not asked for again;
  // with host options there is no dialog to ask in.
  if (!State.PresetPassword && State.Encrypted && (State.HostOptions || AskPassword(dialog) == 0)) {
    if (State.PlainOutput) SetStopReason(StopNoPassword);
    EnableWindow(unzipButton, TRUE);
    return TRUE;
  }

  SetStopReason(StopFinished);
  const uint16_t abortCode = ExtractAll(State.UnzipEvents != nullptr ? *State.UnzipEvents : DialogRunEvents);
  EndProgress(dialog);
  ++State.RunsEnded;
  State.LastRunResult = abortCode;

  if (abortCode != 0) {
    // The reason was reported by the run itself.
    SetStatus(dialog, MessageText(MessageAborted));
    EndDialog(dialog, 1);
  } else {
    FinishCompletedRun(dialog);
  }
  EnableWindow(unzipButton, TRUE);
  return FALSE;
}

}  // namespace

bool ShowMainDialog(const RunEvents& events, void (*echo)(const char* text)) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, DialogTemplateBlockSize);
  void* bytes = block != 0 ? GlobalLock(block) : nullptr;
  if (block == 0 || bytes == nullptr) {
    if (block != 0) GlobalFree(block);
    return false;
  }
  uint16_t start = MessageOffsets[MessageMainDialog];
  uint16_t length = uint16_t(MessageTableSize - start);
  if (length > DialogTemplateBlockSize) length = DialogTemplateBlockSize;
  CopyBytes(bytes, MessageText(MessageMainDialog), length);
  State.UnzipEvents = &events;
  State.CompletedRunEcho = echo;
  DialogBoxIndirect(State.Instance, block, 0, MainDlgProc);
  GlobalUnlock(block);
  GlobalFree(block);
  return true;
}

BOOL MainDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM /*lParam*/) {
  switch (message) {
    case WM_INITDIALOG:
      return InitMainDialog(window);
    case WM_TIMER:
      if (wParam == IDT_METER) ProgressTimerTick(window);
      return FALSE;
    case WM_HELP:
      // F1 does what the Help button does.
      ShowHelp();
      return TRUE;
    case WM_COMMAND:
      // The notification code is not looked at; ids not listed are ignored.
      switch (wParam) {
        case IDOK:
          return UnzipCommand(window);
        case IDCANCEL:
          EndDialog(window, 1);
          return TRUE;
        case IDC_HELP_BUTTON:
          ShowHelp();
          return FALSE;
        case IDC_ABOUT_BUTTON:
          ShowAboutBox(window);
          return FALSE;
        case IDC_MANAGER_BUTTON:
          if (RunArchiveManager()) EndDialog(window, 1);
          return FALSE;
        default:
          return FALSE;
      }
    default:
      return FALSE;
  }
}

}  // namespace sfx
