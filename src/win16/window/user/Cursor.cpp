// Cursors and the keyboard state: LoadCursor of the system cursors, SetCursor (the driver shows
// the hourglass as the screen's busy state), GetKeyState from the key state the queue keeps,
// and MessageBeep.
#include "window/user/UserInternal.h"

namespace win16 {
namespace {
HCURSOR CurrentCursor = IDC_ARROW_ID;
}

// System cursors are their own handles (0x7F00 the arrow, 0x7F02 the hourglass, ...).
HCURSOR LoadCursor(HINSTANCE instance, LPCSTR name) {
  if (instance || !IS_INTRESOURCE(name)) return 0;
  WORD id = WORD(reinterpret_cast<uintptr_t>(name));
  return id >= 0x7F00 && id <= 0x7F8F ? id : 0;
}

HCURSOR SetCursor(HCURSOR cursor) {
  HCURSOR old = CurrentCursor;
  CurrentCursor = cursor;
  driver::Screen& s = user::TheScreen();
  bool busy = cursor == IDC_WAIT_ID;
  if (s.busy != busy) {
    s.busy = busy;
    user::MarkScreenDirty();
  }
  return old;
}

int16_t GetKeyState(int virtualKey) {
  return user::KeyDown(virtualKey) ? int16_t(-128) : int16_t(0);
}

void MessageBeep(UINT) {}

}  // namespace win16
