// The stub's process entry: the platform layer starts, then calls the stub's WinMain
// (startup/WinMain.cpp, built into the program with this file). Both are kept out of sfxcore so
// that test programs can link the stub's core with an entry of their own.
#include "win16/kernel.h"

int main(int argc, char** argv) { return win16::LayerMain(argc, argv); }
