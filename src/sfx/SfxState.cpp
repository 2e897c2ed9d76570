// The state record's one instance and its reset (which also lets the entry stream's kept tables
// go).
#include "SfxState.h"

#include "extract/Extract.h"

namespace sfx {

SfxState State;

void ResetSfxState() {
  ResetEntryStream();  // its tables are kept between entries
  State = SfxState{};
}

}  // namespace sfx
