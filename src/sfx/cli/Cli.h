// The host command line, the second front end beside the dialog: options in the host's own
// style, read when the first argument begins with "--" (the program's own switches never do),
// the listing and the test of the archive, the progress line and the last line of an unattended
// run, and the exit status. The one header the other parts include from cli/; used by start-up.
#pragma once

#include <cstdint>

#include "SfxState.h"
#include "extract/Extract.h"

namespace sfx {

// ---- Options (cli/HostOptions.cpp) -------------------------------------------------------------
// True when the arguments are host options: the first begins with "--" or is "-q", or the one
// argument is "-h", "-?" or "/?" (the usage).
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
// --version: the product's name and version from MessageAbout, on standard output.
void ShowVersion();
// With host options on a terminal, for an encrypted archive without --password-file: asks for
// the password there, without echo, once (for --test and for an extracting run). GoOn, or the
// exit status when the answer cannot be used (one line says why).
int AskHostPassword();

// ---- Host mode (cli/HostText.cpp) ------------------------------------------------------------
// Host mode (host options, or nobody there to answer): from here on the message boxes are lines
// ("NAME: " and the text, host paths in place of DOS paths), a question none (the last line says
// which option answers it). Sets PlainOutput.
void StartHostMode();
// The startup message in host mode: its text on standard output (nothing with --quiet).
void ShowHostStartupMessage(const char* text);

// ---- Listing and test (cli/Listing.cpp, cli/Outcome.cpp) ---------------------------------------
// --list and --test, after the image check. Each returns the exit status.
int ListArchive();
int TestArchive();

// ---- Progress and outcome (cli/Outcome.cpp) ----------------------------------------------------
// The events of a run on the host command line (--test): the progress line and one line per
// entry tested; no window is open and nobody answers a question.
extern const RunEvents HostEvents;
// Progress of an unattended run on a terminal, on standard error (no-op otherwise), and its end
// (the line erased, so that what follows starts a line of its own).
void ShowHostProgress();
void EndHostProgress();
// The count line of a completed dialog run started with host options (unless --quiet), on
// standard output.
void EchoCompletedRun(const char* text);

// The exit status of a program whose main dialog has ended.
int DialogOutcome();
// Writes the last line of an unattended run that did not finish: why, and which option helps.
// byCommand: status is the command run when done's own, passed on as it is (its line says so).
void WriteStopLine(int status, bool byCommand);

}  // namespace sfx
