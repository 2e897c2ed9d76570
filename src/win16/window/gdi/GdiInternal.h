// Internal interface of GDI for the window system: device contexts that USER hands out for
// painting (BeginPaint, the frame of a window) and the reset used by tests and shutdown.
#pragma once

#include "win16/gdi.h"

namespace win16::gdi {

// A device context on a window: its client area (client = true) or the whole window (the frame
// and caption). clip, when not null, narrows drawing further (client coordinates of the DC).
HDC OpenWindowDC(HWND window, bool client, const RECT* clip);
void ResetGdi();
// The colour of a brush handle (stock, solid, or a system colour index + 1 as classes use).
COLORREF BrushColour(HBRUSH brush, bool* valid);

}  // namespace win16::gdi
