// A library for the LoadLibrary and GetProcAddress tests: two exported functions named like
// the entries of the 3-D controls library.
extern "C" int Ctl3dRegister(int instance) { return instance + 1; }
extern "C" int Ctl3dUnregister(int instance) { return instance - 1; }
