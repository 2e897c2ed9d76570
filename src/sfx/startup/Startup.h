// The start-up part: image verification, the 3-D look, the command line, the fatal reports and
// the clean-up; the host command line and the program's outcome (startup/HostOptions.h, which
// this header brings in). The entry function WinMain is the platform layer's to call.
#pragma once

#include <cstdint>

#include "SfxState.h"
#include "startup/HostOptions.h"

namespace sfx {

// Abort codes carried by Throw to a catch point.
constexpr int AbortCancelled = 1;  // the user chose Cancel in a question
constexpr int AbortError = 2;      // ReportFatal, or Yes to the abort question

// ImagePath from oemPath, the program's own path in the OEM set: its long form, in ANSI.
void SetImagePath(const char* oemPath);
void OpenAndVerifyImage();
void Use3dControls(uint16_t on, HINSTANCE instance);
void ReleaseResources();
[[noreturn]] void ReportFatal(const char* text);
[[noreturn]] void ReportHeaderCorrupt();
[[noreturn]] void ReportReadError();
void ParseCommandLine(char* commandLine);

// Our own report for an archive in the ZIP64 format, which positions and sizes of 32 bits
// cannot describe; refused before anything is written (startup/VerifyImage.cpp).
extern const char Zip64Text[];

}  // namespace sfx
