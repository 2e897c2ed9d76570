// Unix permission bits of extracted files. The local headers carry no permissions; the central
// directory, which lies behind all of them, does. So before the walk the central directory is
// read once, from the end record the header names, into a table of the local header offsets
// whose records were made on Unix and describe a regular file, with their read, write and
// execute bits; each file is then created with its bits (the host takes off its umask, and
// never sets set-user-id, set-group-id or sticky), and nothing is changed after it is written.
// The table is a hint only: a central directory that cannot be read or ends early leaves the
// files it does not reach with the host's default bits, and the walk still reads and judges
// every record in file order. Called by the archive walker.
#include <algorithm>
#include <vector>

#include "SfxShared.h"
#include "extract/ExtractInternal.h"
#include "fileio/FileServices.h"
#include "image/Image.h"

namespace sfx {

namespace {

constexpr uint8_t MadeOnUnix = 3;           // high byte of "version made by"
constexpr uint32_t FileTypeMask = 0170000;  // the type bits of a Unix mode
constexpr uint32_t RegularFile = 0100000;
constexpr uint16_t PermissionBits = 0777;
// The most records a 32-bit archive holds (its end record counts them in 16 bits). A directory
// of more is a lie, and what lies past them is not read: the table stays within 512 KiB
// however many records the directory holds.
constexpr uint32_t MaxRecords = 0xFFFF;

// State.EntryModes: by growing offset; of two records for one local header the later one
// counts.

}  // namespace

void ForgetEntryModes() {
  State.EntryModes.clear();
  State.EntryModes.shrink_to_fit();
}

// Reads the table. Leaves the position of the image file anywhere: the walk seeks to the
// archive afterwards.
void LoadEntryModes() {
  ForgetEntryModes();
  const SfxHeaderFields header = ReadSfxHeader();
  const uint32_t end = header.EndRecordOffset;
  uint8_t record[CentralRecordSize];
  if (end == 0 || !ReadImageAt(end, record, EndRecordSize) || LittleU32(record) != 0x06054B50) return;
  // The central directory is the stated number of bytes right before the end record.
  const uint32_t size = LittleU32(record + 12);
  if (end < header.ArchiveOffset || size > end - header.ArchiveOffset) return;
  uint32_t at = end - size;
  // The count the end record states, as a first size for the table (each record takes at least
  // CentralRecordSize bytes, so the count claims no more than the directory can hold).
  State.EntryModes.reserve(std::min<uint32_t>(LittleU16(record + 10), size / CentralRecordSize));
  bool sorted = true;
  if (FileSeek(State.ArchiveHandle, static_cast<int32_t>(at), 0) != static_cast<int32_t>(at)) return;
  for (uint32_t records = 0; records < MaxRecords && end - at >= CentralRecordSize; ++records) {
    if (FileRead(State.ArchiveHandle, record, CentralRecordSize) != CentralRecordSize ||
        LittleU32(record) != 0x02014B50) {
      break;
    }
    const uint16_t madeBy = LittleU16(record + 4);
    const uint32_t variable = uint32_t(LittleU16(record + 28)) + LittleU16(record + 30) + LittleU16(record + 32);
    const uint32_t mode = LittleU32(record + 38) >> 16;
    const uint32_t headerOffset = LittleU32(record + 42);
    // Only a record that describes a regular file (or gives no type) has bits for one: a
    // link's or a folder's bits would be wrong for the plain file written in its place.
    const uint32_t type = mode & FileTypeMask;
    if ((madeBy >> 8) == MadeOnUnix && mode != 0 && (type == 0 || type == RegularFile)) {
      if (!State.EntryModes.empty() && headerOffset < State.EntryModes.back().HeaderOffset) sorted = false;
      State.EntryModes.push_back(EntryMode{headerOffset, static_cast<uint16_t>(mode & PermissionBits)});
    }
    at += CentralRecordSize;
    if (variable > end - at) break;
    at += variable;
    if (variable > 0) FileSeek(State.ArchiveHandle, static_cast<int32_t>(variable), 1);
  }
  if (!sorted) {
    std::stable_sort(State.EntryModes.begin(), State.EntryModes.end(),
                     [](const EntryMode& a, const EntryMode& b) { return a.HeaderOffset < b.HeaderOffset; });
  }
}

int EntryModeAt(uint32_t headerOffset) {
  const auto after = std::upper_bound(State.EntryModes.begin(), State.EntryModes.end(), headerOffset,
                                      [](uint32_t offset, const EntryMode& m) { return offset < m.HeaderOffset; });
  if (after == State.EntryModes.begin() || (after - 1)->HeaderOffset != headerOffset) return -1;
  return (after - 1)->Mode;
}

}  // namespace sfx
