// A stand-in for the 3-D controls library: the three entries the stub looks up (or two, with
// CTL3D_LACKS_UNREGISTER), each appending "TAG ENTRY INSTANCE" to the file named by the
// environment variable CTL3D_TEST_LOG.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {
void Record(const char* entry, unsigned instance) {
  const char* path = std::getenv("CTL3D_TEST_LOG");
  if (path == nullptr) return;
  if (FILE* log = std::fopen(path, "a")) {
    std::fprintf(log, "%s %s %u\n", CTL3D_TAG, entry, instance);
    std::fclose(log);
  }
}
}  // namespace

extern "C" int16_t Ctl3dRegister(uint16_t instance) {
  Record("Ctl3dRegister", instance);
  return 1;
}

extern "C" int16_t Ctl3dAutoSubclass(uint16_t instance) {
  Record("Ctl3dAutoSubclass", instance);
  return 1;
}

#ifndef CTL3D_LACKS_UNREGISTER
extern "C" int16_t Ctl3dUnregister(uint16_t instance) {
  Record("Ctl3dUnregister", instance);
  return 1;
}
#endif
