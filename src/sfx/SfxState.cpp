// The state record's one instance and its reset (which also lets the entry stream's kept tables
// go).
#include "SfxState.h"

namespace sfx {

SfxState State;

void ResetSfxState() {
  FreeKeptTables(State.EntryStream);  // kept between entries
  State = SfxState{};
}

}  // namespace sfx
