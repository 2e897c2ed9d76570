// The program's own file: its path (State.ImagePath, owned here) and the two reports about it,
// a corrupt header and a failed read, which format into State.FormatBuffer and end through
// ReportFatal. Calls the file services; called by start-up, the main dialog, the image loaders
// and the archive walker.
#include "fileio/FileServices.h"
#include "image/Image.h"

namespace sfx {

// The file services take OEM names: the long form is asked for in OEM and kept in ANSI.
void SetImagePath(const char* oemPath) {
  char work[PathBufferSize];
  lstrcpy(work, oemPath);  // at most PathBufferSize bytes, as ImagePath
  FullPathName(State.ImagePath, work, LongPathForm);
  OemToAnsi(State.ImagePath, State.ImagePath);
}

void ReportHeaderCorrupt() { ReportFatal(HeaderCorruptText); }

void ReportReadError() {
  if (State.FormatBuffer == nullptr) ReportFatal(MessageText(MessageReadError));
  wsnprintf(State.FormatBuffer, FormatBufferSize, MessageText(MessageReadError), State.ImagePath);
  ReportFatal(State.FormatBuffer);
}

}  // namespace sfx
