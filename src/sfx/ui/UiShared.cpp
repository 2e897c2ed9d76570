// Helpers shared by the stub's dialogs (see UiShared.h).
#include "ui/UiShared.h"

namespace sfx {

void CentreDialogOnScreen(HWND dialog) {
  RECT frame;
  GetWindowRect(dialog, &frame);
  // On a 1920-pixel-wide screen, a frame from 100 to 500 gives (1920 - 500 + 100) / 2 = 760.
  int x = (GetSystemMetrics(SM_CXSCREEN) - frame.right + frame.left) / 2;
  int y = (GetSystemMetrics(SM_CYSCREEN) - frame.bottom + frame.top) / 2;
  SetWindowPos(dialog, 0, x, y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
}

}  // namespace sfx
