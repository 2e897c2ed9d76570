// The start-up part: image verification, the 3-D look, the command line, the fatal reports and
// the clean-up; the host command line and the program's outcome. This is the one header the
// other parts include from startup/. The entry function WinMain is the platform layer's to call.
#pragma once

#include <cstdint>

#include "SfxState.h"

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

// The host command line and the program's outcome: options in the host's own style, read when
// the first argument begins with "--" (the program's own switches never do), the listing and
// the test of the archive, progress and the last line of an unattended run, and the exit status.
// Implemented in startup/HostOptions.cpp and startup/Outcome.cpp; used by WinMain, the walker
// and the main dialog.

// Exit statuses: the run reached the end of the archive; it was cancelled (or nothing was
// extracted because nobody answered); an error ended it.
constexpr int StatusDone = 0;
constexpr int StatusCancelled = 1;
constexpr int StatusError = 2;
// Not an exit status: start-up goes on.
constexpr int GoOn = -1;

// True when the first argument begins with "--".
bool IsHostCommandLine();
// Reads the host options into the state (the password file included). GoOn, or the exit status
// when the options themselves end the program (--help, or a bad option after its one line on
// standard error).
int ReadHostOptions();
// True when the first argument is the program's own switch and a later one begins with "--":
// such options would silently become part of the folder. One line on standard error.
bool RefuseOptionsAfterSwitch();
// True when the command line holds the program's own AUTO switch (as the command-line reader
// would take it), without changing anything.
bool CommandLineAsksAuto(const char* commandLine);
// Where start-up reads the command line: automatic mode into the --target folder, silent
// overwriting by the options, and the folder of a header-flagged automatic run kept.
void ApplyHostOptions();
// --version: the product's name and version from message 34, on standard output.
void ShowVersion();
// --list and --test, after the image check. Each returns the exit status.
int ListArchive();
int TestArchive();

// One line per entry tested (the walker calls it after each entry of a --test run).
void NoteEntryTested();
// Progress of an unattended run on a terminal, on standard error (no-op otherwise).
void ShowHostProgress();
void EndHostProgress();

// The exit status of a program whose main dialog has ended.
int DialogOutcome();
// Writes the last line of an unattended run that did not finish: why, and which option helps.
void WriteStopLine(int status);
// Keeps a fatal report's text for that line.
void NoteFatal(const char* text);

}  // namespace sfx
