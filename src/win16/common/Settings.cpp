// The WIN16_ settings: reading them from the environment, the long-name switch with its test
// override, and ReloadSettings, which drops every cached setting of the kernel and DOS parts.
#include "common/Settings.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "common/DosCalls.h"
#include "win16/testing.h"

namespace win16 {
namespace settings {

std::string Text(const char* name, const char* fallback) {
  std::string variable = std::string("WIN16_") + name;
  const char* value = std::getenv(variable.c_str());
  return value != nullptr ? std::string(value) : std::string(fallback);
}

bool Flag(const char* name, bool fallback) {
  std::string variable = std::string("WIN16_") + name;
  const char* value = std::getenv(variable.c_str());
  if (value == nullptr) return fallback;
  for (const char* off : {"0", "off", "no", "false"}) {
    if (strcasecmp(value, off) == 0) return false;
  }
  return true;
}

}  // namespace settings

namespace {
int LongNamesOverride = -1;  // -1: the setting decides; 0 off; 1 on
int LongNamesSetting = -1;   // cached WIN16_LFN
}  // namespace

namespace dos {
bool LongNamesEnabled() {
  if (LongNamesOverride >= 0) return LongNamesOverride == 1;
  if (LongNamesSetting < 0) LongNamesSetting = settings::Flag("LFN", true) ? 1 : 0;
  return LongNamesSetting == 1;
}
}  // namespace dos

namespace testing {
void SetLongNames(bool on) { LongNamesOverride = on ? 1 : 0; }

void ReloadSettings() {
  LongNamesOverride = -1;
  LongNamesSetting = -1;
  dos::ResetDrives();
  settings::ResetKernelSettings();
}
}  // namespace testing

}  // namespace win16
