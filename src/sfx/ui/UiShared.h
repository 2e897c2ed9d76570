// Small helpers that the stub's windows share: centring a dialog on the screen, wiping secret
// bytes so that no copy of a password outlives its use, and the About box. Used by ui/, and
// by start-up to wipe the last password.
#pragma once

#include <cstddef>

#include "SfxState.h"

namespace sfx {

// Moves a dialog to the middle of the screen, keeping its size and activation: x and y are half
// the free space on each axis, signed and rounded toward zero.
void CentreDialogOnScreen(HWND dialog);

// Overwrites count bytes with zeros through a volatile pointer, so that the compiler cannot drop
// the stores as dead (the block is usually freed or goes out of scope right after).
void WipeSecret(void* bytes, size_t count);

// The About box: message 34 in a message box owned by owner.
void ShowAboutBox(HWND owner);

}  // namespace sfx
