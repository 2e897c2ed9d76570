// Fatal reports, the catch point and the stop reason: owns the Run group of State
// (CatchPoint, StopReason, StopText, ReportOwner, BeforeReport). ReportFatal aborts to the
// catch point (the run's while a run is under way, start-up's otherwise). Calls only the
// platform; called from every part of the stub.
#include "run/Run.h"

namespace sfx {

const char ProductTitle[38] = "Tarnel Self-Extractor";

int CatchAbort(const std::function<void()>& body) { return Catch(State.CatchPoint, body); }

void ThrowAbort(int code) { Throw(State.CatchPoint, code); }

namespace {

// Keeps a fatal report's text (cut to StopText) and its reason for the last line.
void NoteFatal(const char* text, uint16_t reason) {
  int i = 0;
  for (; text[i] != '\0' && i < int(FormatBufferSize) - 1; ++i) State.StopText[i] = text[i];
  State.StopText[i] = '\0';
  SetStopReason(reason);
}

}  // namespace

void ReportFatal(const char* text, uint16_t reason) {
  if (State.BeforeReport != nullptr) State.BeforeReport();
  NoteFatal(text, reason);
  MessageBox(State.ReportOwner, text, ProductTitle, MB_ICONSTOP);
  ThrowAbort(AbortError);
}

void SetStopReason(uint16_t reason) { State.StopReason = reason; }

void SetReportOwner(HWND owner) { State.ReportOwner = owner; }

void SetBeforeReport(void (*hook)()) { State.BeforeReport = hook; }

}  // namespace sfx
