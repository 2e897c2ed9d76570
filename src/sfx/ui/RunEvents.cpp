// The main dialog's table of run events: what a run under the Unzip command shows in the
// dialog (the entry in the status line, the meter), the message pump, the busy cursor, and the
// two questions a run asks, as message boxes over the main dialog. Formats the questions into
// State.FormatBuffer; owns no state of its own. Handed to ExtractAll by the Unzip command.
#include "image/Image.h"
#include "ui/UiShared.h"

namespace sfx {

namespace {

void ShowBusy(bool busy) { SetBusyCursor(busy ? IDC_WAIT : IDC_ARROW); }

// MessageOverwriteQuestion with the target path (ANSI), the meter brought up to date first.
int AskOverwrite(const char* path) {
  UpdateMeter();
  wsnprintf(State.FormatBuffer, FormatBufferSize, MessageText(MessageOverwriteQuestion), path);
  return MessageBox(State.MainDialogHandle, State.FormatBuffer, ProductTitle, MB_YESNOCANCEL);
}

// MessageFileInUse with the target path (OEM, as stored).
int AskInUse(const char* path) {
  wsnprintf(State.FormatBuffer, FormatBufferSize, MessageText(MessageFileInUse), path);
  return MessageBox(State.MainDialogHandle, State.FormatBuffer, ProductTitle, MB_OKCANCEL);
}

// The dialog shows no line per tested entry (a --test run has no dialog).
void NoTestLine() {}

}  // namespace

const RunEvents DialogRunEvents = {
    ShowEntryStatus,  // EntryBegun
    MoveMeter,        // OutputCounted
    PumpMessages,     // Pump
    ShowBusy,         // Busy
    AskOverwrite,     // AskOverwrite
    AskInUse,         // AskInUse
    NoTestLine,       // EntryTested
};

}  // namespace sfx
