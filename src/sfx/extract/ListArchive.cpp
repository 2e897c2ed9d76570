// The listing of --list: the archive's central directory as the archive walker meets it (local
// entries passed over by their sizes, one line per central directory record: size, date, time,
// name, as `unzip -l` shows them), with the totals. Reads the image file; writes standard
// output. Called by WinMain after the image check.
#include "SfxShared.h"
#include "extract/ExtractInternal.h"
#include "fileio/FileServices.h"
#include "image/Image.h"
#include "startup/Startup.h"
#include "win16/host.h"

namespace sfx {

namespace {

void ReadPart(uint8_t* buffer, uint16_t size) {
  if (FileRead(State.ArchiveHandle, buffer, size) != static_cast<int16_t>(size)) ReportReadError();
}

void PrintLine(const char* text) {
  if (!State.Quiet) HostWriteLine(HostOutput, text);
}

// One central directory record behind its signature: its line, and its size into total.
void ListCentralEntry(uint32_t& total) {
  uint8_t fixed[42];
  ReadPart(fixed, sizeof fixed);
  const uint16_t time = LittleU16(fixed + 8);
  const uint16_t date = LittleU16(fixed + 10);
  const uint32_t size = LittleU32(fixed + 20);
  ReadEntryNameFields(LittleU16(fixed + 24), LittleU16(fixed + 26), LittleU16(fixed + 4), State.EntryPath);
  SeekForward(LittleU16(fixed + 28));
  total += size;
  char name[PathBufferSize];
  OemToAnsi(State.EntryPath, name);
  char line[PathBufferSize + 64];
  wsnprintf(line, sizeof line, "%9lu  %04d-%02d-%02d %02d:%02d   %s", static_cast<DWORD>(size),
            1980 + (date >> 9), (date >> 5) & 15, date & 31, time >> 11, (time >> 5) & 63, name);
  PrintLine(line);
}

}  // namespace

int ListArchive() {
  char line[PathBufferSize + 64];
  wsnprintf(line, sizeof line, "Archive:  %s", State.ImagePath);
  PrintLine(line);
  PrintLine("  Length      Date    Time    Name");
  PrintLine("---------  ---------- -----   ----");
  uint32_t total = 0;
  int files = 0;
  SeekToArchive();
  for (;;) {
    uint8_t signature[4];
    ReadPart(signature, 4);
    if (signature[0] != 'P' || signature[1] != 'K') ReportFatal(MessageText(MessageInvalidHeader));
    if (signature[2] == 3 && signature[3] == 4) {
      uint8_t fixed[26];
      ReadPart(fixed, sizeof fixed);
      const uint16_t flags = LittleU16(fixed + 2);
      SeekForward(LittleU16(fixed + 22));
      SeekForward(LittleU16(fixed + 24));
      SeekForward(LittleU32(fixed + 14));
      if (flags & 8) SeekForward(16);
    } else if (signature[2] == 1 && signature[3] == 2) {
      ListCentralEntry(total);
      ++files;
    } else if (signature[2] == 5 && signature[3] == 6) {
      break;
    } else {
      ReportFatal(MessageText(MessageInvalidHeader));
    }
  }
  PrintLine("---------                     -------");
  wsnprintf(line, sizeof line, "%9lu                     %d file%s", static_cast<DWORD>(total),
            files, files == 1 ? "" : "s");
  PrintLine(line);
  return StatusDone;
}

}  // namespace sfx
