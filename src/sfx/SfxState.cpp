// The state record's one instance and its reset (which also lets the entry stream's kept tables
// go).
#include "SfxState.h"

#include <new>

namespace sfx {

SfxState State;

void ResetSfxState() {
  FreeKeptTables(State.EntryStream);  // kept between entries
  // Made afresh in place: the record is too large for a temporary copy on the stack.
  State.~SfxState();
  new (&State) SfxState();
}

}  // namespace sfx
