// What the user-interface files share among themselves: centring a dialog on the screen, the About
// box, the abort question and the launching operations of the main dialog's buttons; what other
// parts call is in ui/Ui.h.
#pragma once

#include "SfxState.h"
#include "ui/Ui.h"

namespace sfx {

// Moves a dialog to the middle of the screen, keeping its size and activation: x and y are half
// the free space on each axis, signed and rounded toward zero.
void CentreDialogOnScreen(HWND dialog);

// The About box: MessageAbout in a message box owned by owner.
void ShowAboutBox(HWND owner);

// The question whether to abort a run, asked by the message pump when a click or key press is
// aimed at the main dialog (Progress.cpp). True for Yes.
bool AskAbortRun();

// Launching (Launch.cpp).
bool RunCommand(const char* command);
bool RunArchiveManager();
// Names to the platform, before anything is unpacked, the programs that may be started from
// the folder unpacked to: the command (in ANSI by now) and the archive manager.
void ExpectLaunches();
void ShowHelp();

}  // namespace sfx
