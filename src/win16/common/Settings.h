// The layer's settings: environment variables prefixed WIN16_, read when first needed and
// cached until testing::ReloadSettings(). Implemented in common/Settings.cpp.
#pragma once

#include <string>

namespace win16::settings {

// The value of WIN16_<name>, or fallback when the variable is unset.
std::string Text(const char* name, const char* fallback);
// WIN16_<name> as a switch: "0", "off", "no" and "false" are off, any other value on.
bool Flag(const char* name, bool fallback);

// Forgets the cached kernel settings (version, Windows directory); called by ReloadSettings.
void ResetKernelSettings();

}  // namespace win16::settings
