// The message pump that keeps the program responsive while an extraction run is on the stack,
// and the busy cursor. PumpMessages is called by the output stream after every buffer it
// writes; SetBusyCursor by the pump and by the extraction run. The pump decides when a click or
// key press is aimed at the main dialog; the abort question itself belongs to the run's
// progress (Progress.cpp). Reads MainDialogHandle; owns no state of its own.
#include "SfxState.h"
#include "ui/UiShared.h"

namespace sfx {

namespace {

// How the pump treats each message it takes from the queue.
enum class PumpGroup {
  Cursor,  // keep the hourglass; neither translated nor dispatched
  Input,   // a click or key press: may ask whether to abort, never dispatched
  Other,   // translated and dispatched as usual (paint, timers, releases, right clicks...)
};

PumpGroup GroupOf(UINT message) {
  switch (message) {
    case WM_SETCURSOR:
    case WM_NCMOUSEMOVE:
    case WM_MOUSEMOVE:
      return PumpGroup::Cursor;
    case WM_VKEYTOITEM:
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK:
    case WM_KEYDOWN:
    case WM_CHAR:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      return PumpGroup::Input;
    default:
      return PumpGroup::Other;
  }
}

// The dialog itself (client area, caption and frame) or one of its own controls: one level of
// parenthood only. With no main dialog nothing is aimed at it.
bool AimedAtMainDialog(HWND window) {
  HWND dialog = State.MainDialogHandle;
  if (dialog == 0) return false;
  return window == dialog || GetParent(window) == dialog;
}

}  // namespace

void SetBusyCursor(LPCSTR cursor) { SetCursor(LoadCursor(0, cursor)); }

// One pass over the queue until it is empty. True: the user answered Yes to the abort question
// in this pass; false: the queue ran empty, or the answer was No. The input message
// that led to the question is dropped whatever the answer; what is still queued waits for the
// next pass.
bool PumpMessages() {
  MSG msg;
  while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
    switch (GroupOf(msg.message)) {
      case PumpGroup::Cursor:
        SetBusyCursor(IDC_WAIT);
        break;
      case PumpGroup::Input:
        // Bit 31 of a WM_CHAR's lParam is the key's transition state; a character with it
        // clear is dropped without a question.
        if (msg.message == WM_CHAR && (DWORD(msg.lParam) & 0x80000000u) == 0) break;
        if (!AimedAtMainDialog(msg.hwnd)) break;
        return AskAbortRun();
      case PumpGroup::Other:
        TranslateMessage(&msg);
        DispatchMessage(&msg);
        break;
    }
  }
  return false;
}

}  // namespace sfx
