// The start-up part, the top floor: image verification, the 3-D look, the program's own command
// line and the clean-up, around the entry function WinMain (the platform layer's to call),
// which chooses the front end (ui/ or cli/). Its one header, for the tests.
#pragma once

#include <cstdint>

#include "SfxState.h"
#include "run/Run.h"

namespace sfx {

void OpenAndVerifyImage();
void Use3dControls(uint16_t on, HINSTANCE instance);
void ReleaseResources();
void ParseCommandLine(char* commandLine);

}  // namespace sfx
