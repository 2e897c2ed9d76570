// The optional 3-D controls library: Use3dControls. Owns State.Ctl3dSkip's use,
// Ctl3dRegistered, Ctl3dLibrary and Ctl3dUnregisterProc. Calls LoadLibrary and GetProcAddress;
// called by WinMain at start (on) and at the end (off). No failure here reaches the user.
#include "SfxState.h"
#include "image/Image.h"
#include "startup/Startup.h"

namespace sfx {

namespace {
// The library's entries take the instance and answer a BOOL that nobody reads.
using Ctl3dEntry = BOOL (*)(HINSTANCE);
Ctl3dEntry AsEntry(FARPROC proc) { return reinterpret_cast<Ctl3dEntry>(proc); }
constexpr HINSTANCE LoadErrorLimit = 32;  // LoadLibrary: a result below 32 is an error number
}  // namespace

// on non-zero: loads "CTL3DV2.DLL", else "CTL3D.DLL", and registers when all three entries are
// there. on zero: unregisters when registered; the library is never freed. Nothing at all
// while Ctl3dSkip is set.
void Use3dControls(uint16_t on, HINSTANCE instance) {
  if (State.Ctl3dSkip) return;
  if (on == 0) {
    if (State.Ctl3dRegistered) AsEntry(State.Ctl3dUnregisterProc)(instance);
    return;
  }
  State.Ctl3dLibrary = LoadLibrary(Ctl3dV2LibraryName);
  if (State.Ctl3dLibrary < LoadErrorLimit) State.Ctl3dLibrary = LoadLibrary(Ctl3dLibraryName);
  if (State.Ctl3dLibrary < LoadErrorLimit) return;

  FARPROC autoSubclass = GetProcAddress(State.Ctl3dLibrary, Ctl3dAutoSubclassName);
  FARPROC registerProc = GetProcAddress(State.Ctl3dLibrary, Ctl3dRegisterName);
  State.Ctl3dUnregisterProc = GetProcAddress(State.Ctl3dLibrary, Ctl3dUnregisterName);
  if (autoSubclass == nullptr || registerProc == nullptr || State.Ctl3dUnregisterProc == nullptr) {
    State.Ctl3dLibrary = 0;
    return;
  }
  State.Ctl3dRegistered = 1;
  AsEntry(registerProc)(instance);
  AsEntry(autoSubclass)(instance);
}

}  // namespace sfx
