// The stub's process entry: the platform layer starts, then calls the stub's WinMain
// (startup/). Kept out of sfxcore so that test programs can link the stub's core.
#include "win16/kernel.h"

int main(int argc, char** argv) { return win16::LayerMain(argc, argv); }
