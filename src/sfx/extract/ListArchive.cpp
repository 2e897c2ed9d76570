// The walk of a listing: the archive's records as the archive walker meets them, local entries
// passed over by their sizes, each central directory record handed to the caller (size, date,
// time, name). Reads the image file; called by the listing of --list (cli/).
#include "SfxShared.h"
#include "extract/ExtractInternal.h"
#include "fileio/FileServices.h"
#include "image/Image.h"

namespace sfx {

namespace {

// One central directory record behind its signature, handed to each.
void ListCentralEntry(void (*each)(const ListedEntry& entry, void* context), void* context) {
  uint8_t fixed[42];
  ReadExact(fixed, sizeof fixed);
  const uint16_t time = LittleU16(fixed + 8);
  const uint16_t date = LittleU16(fixed + 10);
  const uint32_t size = LittleU32(fixed + 20);
  ReadEntryNameFields(LittleU16(fixed + 24), LittleU16(fixed + 26), LittleU16(fixed + 4), State.EntryPath);
  SeekForward(LittleU16(fixed + 28));
  char name[PathBufferSize];
  OemToAnsi(State.EntryPath, name);
  each(ListedEntry{size, date, time, name}, context);
}

}  // namespace

void ListEntries(void (*each)(const ListedEntry& entry, void* context), void* context) {
  // The walk's own view: an archive that extraction would refuse as damaged is refused here too.
  LoadCentralView();
  SeekToArchive();
  for (;;) {
    uint8_t signature[4];
    ReadExact(signature, 4);
    const uint32_t recordStart = static_cast<uint32_t>(FileSeek(State.ArchiveHandle, 0, 1)) - 4;
    if (signature[0] != 'P' || signature[1] != 'K') ReportFatal(MessageText(MessageInvalidHeader));
    if (signature[2] == 3 && signature[3] == 4) {
      uint8_t fixed[LocalFixedSize];
      ReadExact(fixed, sizeof fixed);
      const LocalHeaderRecord header = LocalHeaderFrom(fixed);
      const uint32_t length =
          ReadEntryNameFields(header.NameLength, header.ExtraLength, header.Flags, State.EntryPath, nullptr);
      CheckListedEntry(recordStart, State.EntryPath, length);
      SeekForward(header.CompressedSize);
      if (header.Flags & 8) SeekForward(16);
    } else if (signature[2] == 1 && signature[3] == 2) {
      CheckCentralRecord(recordStart);
      ListCentralEntry(each, context);
    } else if (signature[2] == 5 && signature[3] == 6) {
      CheckWalkComplete(recordStart);
      ForgetCentralView();
      return;
    } else {
      ReportFatal(MessageText(MessageInvalidHeader));
    }
  }
}

}  // namespace sfx
