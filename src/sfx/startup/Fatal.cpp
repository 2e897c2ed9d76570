// Fatal reports and the clean-up: ReportFatal, ReportHeaderCorrupt, ReportReadError and
// ReleaseResources. ReportFatal aborts to State.CatchPoint (the run's while a run is under
// way, start-up's otherwise). Called from every part of the stub.
#include "SfxState.h"
#include "fileio/FileServices.h"
#include "image/Image.h"
#include "startup/Startup.h"

namespace sfx {

// One message box with the stop icon, owned by the main dialog once it exists, then an abort
// with code 2. Never returns.
void ReportFatal(const char* text) {
  NoteFatal(text);  // for the last line of an unattended run
  MessageBox(State.MainDialogHandle, text, ProductTitle, MB_ICONSTOP);
  Throw(State.CatchPoint, AbortError);
}

// The plain header-corrupt text, usable before the message table is decoded.
void ReportHeaderCorrupt() { ReportFatal(HeaderCorruptText); }

// Message 30 with the program's own file: the archive is part of it.
void ReportReadError() {
  if (State.FormatBuffer == nullptr) ReportFatal(MessageText(MessageReadError));
  wsnprintf(State.FormatBuffer, FormatBufferSize, MessageText(MessageReadError), State.ImagePath);
  ReportFatal(State.FormatBuffer);
}

// Frees the decoder's window and the two buffers, then closes the image and any output file.
void ReleaseResources() {
  if (State.DecoderWindow != nullptr) LocalFree(State.DecoderWindow);
  if (State.InputBuffer != nullptr) LocalFree(State.InputBuffer);
  if (State.OutputBuffer != nullptr) LocalFree(State.OutputBuffer);
  State.DecoderWindow = State.InputBuffer = State.OutputBuffer = nullptr;
  if (State.ArchiveHandle != 0) {
    FileClose(State.ArchiveHandle);
    State.ArchiveHandle = 0;
  }
  if (State.OutputHandle != 0) {
    FileClose(State.OutputHandle);
    State.OutputHandle = 0;
  }
}

}  // namespace sfx
