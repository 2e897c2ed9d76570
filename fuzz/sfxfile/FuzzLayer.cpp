// The fuzz target's layer start: the headless driver as tests start it (win16/headless.h).
#include "FuzzLayer.h"

#include "win16/headless.h"

namespace fuzzlayer {

void StartHeadless() { win16::headless::Start(); }

}  // namespace fuzzlayer
