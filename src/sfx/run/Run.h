// The bottom floor of the stub, under everything but the codec: the abort codes that end a run
// or start-up at the one catch point, the program's exit statuses, the fatal report and the
// reason the program did not finish. Implemented in run/Fatal.cpp, which owns the Run group of
// State (CatchPoint, StopReason, StopText, ReportOwner, BeforeReport); every other part reads
// those fields and changes them only through the functions below.
#pragma once

#include <cstdint>
#include <functional>

#include "SfxState.h"

namespace sfx {

// Abort codes carried by ThrowAbort to the catch point.
constexpr int AbortCancelled = 1;  // the user chose Cancel in a question
constexpr int AbortError = 2;      // ReportFatal, or Yes to the abort question

// Exit statuses: the run reached the end of the archive; it was cancelled (or nothing was
// extracted because nobody answered); an error ended it.
constexpr int StatusDone = 0;
constexpr int StatusCancelled = 1;
constexpr int StatusError = 2;
// Not an exit status: start-up goes on.
constexpr int GoOn = -1;

// Why a run did not finish (State.StopReason), for the last line of an unattended run.
constexpr uint16_t StopFinished = 0;
constexpr uint16_t StopFileExists = 1;       // the overwrite question had no answer
constexpr uint16_t StopFileInUse = 2;        // the in-use question had no answer
constexpr uint16_t StopNoPassword = 3;       // encrypted, and no password was given
constexpr uint16_t StopDialogUnanswered = 4; // the dialog waited for someone
constexpr uint16_t StopFatal = 5;            // a fatal report, kept in StopText
constexpr uint16_t StopLongNames = 6;        // the long-name warning had no answer

// The caption of every message box of the program.
extern const char ProductTitle[];

// Runs body with State.CatchPoint armed: 0 when body returns, otherwise the code it was aborted
// with. Start-up arms it around the program's life, the extraction run around each run; an
// abort reaches the innermost.
int CatchAbort(const std::function<void()>& body);
// Unwinds to the innermost armed catch point with code. Never returns.
[[noreturn]] void ThrowAbort(int code);

// One message box with the stop icon (owned by ReportOwner), then an abort with code 2; the
// text is kept in StopText and reason becomes StopReason (StopNoPassword for a report that no
// password was given, StopFatal otherwise). Never returns.
[[noreturn]] void ReportFatal(const char* text, uint16_t reason = StopFatal);
// The reason noted for the last line; a question nobody could answer notes its own.
void SetStopReason(uint16_t reason);
// The window that owns the fatal reports (the main dialog once it exists, none before).
void SetReportOwner(HWND owner);
// Called before each fatal report, before its box (the host front end ends its progress line
// there, so that the report starts a line of its own); null for none.
void SetBeforeReport(void (*hook)());

}  // namespace sfx
