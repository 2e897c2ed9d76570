// What leads out of the extraction itself: the command run when unzipping is done, the archive
// manager started on the program's own file, the Help text and the About box. Reads ImagePath,
// MainDialogHandle and the message table; called by the main dialog.
#include "SfxShared.h"
#include "fileio/FileServices.h"
#include "image/Image.h"
#include "ui/UiShared.h"
#include "win16/host.h"

namespace sfx {

namespace {

constexpr UINT RunErrorSize = 300;     // MessageCommandFailed with its number and command line
constexpr UINT AssociationSize = 262;  // the WIN.INI value: 261 characters and a NUL
constexpr UINT HelpSize = 500;

// MessageManagerNotFound; the manager is not started.
bool ReportManagerMissing() {
  MessageBox(State.MainDialogHandle, MessageText(MessageManagerNotFound), ProductTitle, MB_OK);
  return false;
}

// The short form of ImagePath, in the ANSI character set like ImagePath itself. The file
// services take OEM names, so the path goes through OEM and back; a platform without short
// names gives the path unchanged.
void ShortImagePath(char* dest) {
  char oem[PathBufferSize];
  lstrcpy(oem, State.ImagePath);
  AnsiToOem(oem, oem);
  FullPathName(dest, oem, ShortPathForm);
  OemToAnsi(dest, dest);
}

bool HasBlank(const char* text) {
  for (; *text != '\0'; ++text) {
    if (*text == ' ' || *text == '\t') return true;
  }
  return false;
}

// The program of the WIN.INI association of .zip files, into association (AssociationSize
// bytes); the part from the first blank on is not used. False when there is none.
bool ReadManagerProgram(char* association) {
  if (GetProfileString(MessageText(MessageExtensionsSection), ZipKeyText, EmptyText, association, AssociationSize - 1) == 0)
    return false;
  association[AssociationSize - 1] = '\0';
  for (char* p = association; *p != '\0'; ++p) {
    if (*p == ' ') {
      *p = '\0';
      break;
    }
  }
  return true;
}

}  // namespace

void ExpectLaunches() {
  HostExpectCommand(State.CommandToRun);
  char association[AssociationSize];
  if (ReadManagerProgram(association)) HostExpectCommand(association);
}

// True when the platform started the program; false after MessageCommandFailed (with the platform's
// error number and the command line) has been shown.
bool RunCommand(const char* command) {
  UINT result = WinExec(command, SW_SHOWNORMAL);
  if (result > 31) return true;
  char text[RunErrorSize];
  wsnprintf(text, sizeof text, MessageText(MessageCommandFailed), int(int16_t(result)), command);
  MessageBox(State.MainDialogHandle, text, ProductTitle, MB_OK);
  return false;
}

// Starts the program that WIN.INI associates with .zip files on the program's own file. True when
// it was started. Shift held, no association, or an association whose program is this product
// itself (the bare word of MessageManagerName, compared without regard to case) show
// MessageManagerNotFound instead.
bool RunArchiveManager() {
  if (GetKeyState(VK_SHIFT) < 0) return ReportManagerMissing();

  char association[AssociationSize];
  if (!ReadManagerProgram(association)) return ReportManagerMissing();
  // Only the bare word matches: "TARNEL.EXE" is some other program and is started.
  if (lstrcmpi(BaseName(association), MessageText(MessageManagerName)) == 0) return ReportManagerMissing();

  // The program, one blank and the short path. The buffer holds both in full, so the file
  // handed to the manager is never cut short. A short path has no blanks; where the platform
  // has no short names and the path holds one, it is quoted so that it stays one argument.
  char shortPath[PathBufferSize];
  ShortImagePath(shortPath);
  const char* quote = HasBlank(shortPath) ? "\"" : "";
  char commandLine[AssociationSize + PathBufferSize + 2];
  wsnprintf(commandLine, sizeof commandLine, "%s %s%s%s", association, quote, shortPath, quote);
  return RunCommand(commandLine);
}

// MessageHelp with the base name of the program's own file (cut at 499 characters).
void ShowHelp() {
  char text[HelpSize];
  wsnprintf(text, sizeof text, MessageText(MessageHelp), BaseName(State.ImagePath));
  MessageBox(State.MainDialogHandle, text, ProductTitle, MB_OK);
}

void ShowAboutBox(HWND owner) { MessageBox(owner, MessageText(MessageAbout), ProductTitle, MB_OK); }

}  // namespace sfx
