// The state record's one instance and its reset (which also lets the decoder's kept tables go).
#include "SfxState.h"

#include "decoder/Decoder.h"

namespace sfx {

SfxState State;

void ResetSfxState() {
  FreeKeptTables();  // the decoder's, kept between streams
  State = SfxState{};
}

}  // namespace sfx
