// The progress of an extraction run, in one place: whether and when the meter shows (at the
// meter timer's first tick, or at once without a timer), its position as a share of TotalSize,
// its updates as the output stream counts its blocks and before a question, the question whether
// to abort the run, and the end of a run. Owns BytesDone, LastMeterMark, MeterVisible and
// MeterTimerActive. Called by the main dialog (its Unzip command and its timer), the output
// stream, the message pump (for the abort question), the target-path questions and the host
// progress line.
#include "SfxState.h"
#include "image/Image.h"
#include "ui/UiShared.h"

namespace sfx {

namespace {

constexpr UINT MeterPeriod = 500;      // milliseconds

bool HasMeter(HWND dialog) { return GetDlgItem(dialog, IDC_METER) != 0; }

void ShowMeterInsteadOfStatus(HWND dialog) {
  ShowWindow(GetDlgItem(dialog, IDC_STATUS_TEXT), SW_HIDE);
  ShowWindow(GetDlgItem(dialog, IDC_METER), SW_SHOW);
  State.MeterVisible = 1;
}

}  // namespace

// The status line emptied and the meter readied: range 100 at 0, and the timer that decides at
// its first tick whether the run is long enough to show it. Without a timer the meter shows at
// once for the whole run.
void StartProgress(HWND dialog) {
  SetDlgItemText(dialog, IDC_STATUS_TEXT, EmptyText);
  State.MeterVisible = 0;
  if (HasMeter(dialog)) {
    SendDlgItemMessage(dialog, IDC_METER, MTM_SETPOS, 0, 0);
    SendDlgItemMessage(dialog, IDC_METER, MTM_SETRANGE, 100, 0);
    State.MeterTimerActive = SetTimer(dialog, IDT_METER, MeterPeriod, nullptr) != 0 ? 1 : 0;
    if (!State.MeterTimerActive) ShowMeterInsteadOfStatus(dialog);
  }
}

// Decides once per Unzip, at the first tick that no popup hides, whether to show the meter: only
// when the run is under way and has not yet done a third of TotalSize.
void ProgressTimerTick(HWND dialog) {
  if (GetLastActivePopup(dialog) != dialog) return;  // a message box is up: ask again later
  if (State.MeterTimerActive) {
    KillTimer(dialog, IDT_METER);
    State.MeterTimerActive = 0;
  }
  if (!HasMeter(dialog) || !State.RunInProgress) return;
  if (State.BytesDone >= ReadSfxHeader().TotalSize / 3) return;
  ShowMeterInsteadOfStatus(dialog);
  InvalidateRect(GetDlgItem(dialog, IDC_METER), nullptr, FALSE);
}

// The run counted more output (at most once per 65,536 bytes): the meter's position when it
// shows, and a repaint of the meter (which has no visible effect while it is hidden; without a
// main dialog there is none).
void MoveMeter() {
  if (State.MeterVisible) {
    SendDlgItemMessage(State.MainDialogHandle, IDC_METER, MTM_SETPOS, RunPercent(), 0);
  }
  const HWND meter = State.MainDialogHandle != 0 ? GetDlgItem(State.MainDialogHandle, IDC_METER) : 0;
  if (meter != 0) InvalidateRect(meter, nullptr, FALSE);
}

// Before a question: the same, only while the meter shows.
void UpdateMeter() {
  if (State.MeterVisible) MoveMeter();
}

// "Abort unzip operation?" (MessageAbortQuestion) over the main dialog, with No as the default
// button. True for Yes; a box that cannot be shown (0) counts as No. The caller ends the run on
// Yes.
bool AskAbortRun() {
  const int answer = MessageBox(State.MainDialogHandle, MessageText(MessageAbortQuestion),
                                ProductTitle, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
  return answer == IDYES;
}

// Whatever the run's outcome: a full bar, the meter away and the status line back in its place
// (it shares the meter's band and carries the outcome), the timer stopped, the status line
// empty.
void EndProgress(HWND dialog) {
  SendDlgItemMessage(dialog, IDC_METER, MTM_SETPOS, 100, 0);
  InvalidateRect(State.MainDialogHandle, nullptr, FALSE);
  if (HasMeter(dialog) && State.MeterVisible) {
    ShowWindow(GetDlgItem(dialog, IDC_METER), SW_HIDE);
    ShowWindow(GetDlgItem(dialog, IDC_STATUS_TEXT), SW_SHOW);
  }
  InvalidateRect(State.MainDialogHandle, nullptr, FALSE);
  if (State.MeterTimerActive) KillTimer(dialog, IDT_METER);
  State.MeterTimerActive = 0;
  SetDlgItemText(dialog, IDC_STATUS_TEXT, EmptyText);
}

}  // namespace sfx
