// Starting the platform layer for the fuzz target: the headless driver with no script, so that
// every message box is answered as in an unattended run (questions get 0, reports go to
// standard error).
#pragma once

namespace fuzzlayer {
void StartHeadless();
}
