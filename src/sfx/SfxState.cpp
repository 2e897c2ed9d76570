// The state record's one instance and its reset.
#include "SfxState.h"

namespace sfx {

SfxState State;

void ResetSfxState() { State = SfxState{}; }

}  // namespace sfx
