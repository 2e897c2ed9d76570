// Entry names as the archive holds them: reads an entry's name and the extra field behind it
// from the image file and puts the name into the program's character set (UTF-8): as it is when
// flag bit 11 says UTF-8; else the text of an Info-ZIP Unicode path field (0x7075, version 1)
// whose CRC-32 matches the name; else the UTF-8 of its code page 437 characters, the format's
// own character set. The same read of the extra field gives a local header's Info-ZIP extended
// timestamp (0x5455) to the walker. Called by the archive walker (local headers) and the
// listing (central records).
#include "SfxShared.h"
#include "extract/ExtractInternal.h"
#include "fileio/FileServices.h"
#include "image/Image.h"

namespace sfx {
namespace {

constexpr uint16_t FlagUtf8Name = 0x0800;
constexpr uint16_t UnicodePathTag = 0x7075;
constexpr uint16_t UnicodePathFixed = 5;  // version (1), CRC-32 of the header's name (4)
// Info-ZIP's extended timestamp: a flags byte (bit 0: the modification time is present), then
// the times the flags name, each 32 bits, seconds since 1970 UTC, the modification time first.
// A central record's field holds the flags and at most the modification time.
constexpr uint16_t TimestampTag = 0x5455;
constexpr uint16_t TimestampFixed = 5;  // flags (1), modification time (4)
constexpr uint8_t TimestampHasModified = 0x01;

uint32_t NameCrc(const char* name, uint16_t n) {
  CrcState crc;
  UpdateCrc(crc, reinterpret_cast<const uint8_t*>(name), n);
  return ~crc.Register;
}

// The part of an extra field searched for the Unicode path field and the extended timestamp:
// one read for the whole field as archives have it (a few dozen bytes; the field with a name of
// 260 bytes is 269); a field placed beyond it is not looked for (the name is then read from the
// header, the time from the DOS date and time).
constexpr uint16_t ExtraSearched = 1024;

// The modification time of an extended timestamp record (size bytes at field) into extras; a
// record without one (by its flags or its size) gives none. The time is taken as unsigned, as
// 7-Zip and bsdtar take it (times after 2038 stay right; unzip reads it signed).
void TakeTimestamp(const uint8_t* field, uint16_t size, EntryExtras& extras) {
  if (size < TimestampFixed || (field[0] & TimestampHasModified) == 0) return;
  extras.HasUtcTime = true;
  extras.UtcTime = LittleU32(field + 1);
}

// Reads the extra field of extraLength bytes (its first ExtraSearched in one read, the rest
// passed over) and looks through its records. When buffer is given and a Unicode path field for
// the raw name is among them, its text goes to buffer and the result is its length (over
// MaxEntryNameLength buffer holds nothing usable and the caller refuses the name), else -1.
// When extras is given, the first extended timestamp goes there. A record that runs past the
// field ends the search.
int32_t ReadExtraField(uint16_t extraLength, const char* raw, uint16_t rawLength, char* buffer, EntryExtras* extras) {
  if (buffer == nullptr && extras == nullptr) {
    SeekForward(extraLength);
    return -1;
  }
  uint8_t extra[ExtraSearched];
  const uint16_t searched = extraLength < ExtraSearched ? extraLength : ExtraSearched;
  ReadExact(extra, searched);
  SeekForward(extraLength - searched);
  if (extras != nullptr) FindExtraTimestamp(extra, searched, *extras);
  int32_t found = -1;
  for (uint16_t at = 0; at + 4 <= searched;) {
    const uint16_t tag = LittleU16(extra + at);
    const uint16_t size = LittleU16(extra + at + 2);
    if (size > searched - at - 4) break;
    const uint8_t* field = extra + at + 4;
    at = static_cast<uint16_t>(at + 4 + size);
    if (tag != UnicodePathTag || buffer == nullptr || found >= 0 || size < UnicodePathFixed) continue;
    if (field[0] != 1 || LittleU32(field + 1) != NameCrc(raw, rawLength)) continue;  // another name's
    const uint16_t textLength = static_cast<uint16_t>(size - UnicodePathFixed);
    if (textLength <= MaxEntryNameLength) {
      CopyBytes(buffer, field + UnicodePathFixed, textLength);
      buffer[textLength] = '\0';
    }
    found = textLength;
  }
  return found;
}

// The UTF-8 of the code page 437 text raw into buffer (PathBufferSize bytes), cut between
// characters where it does not fit; returns the length of the whole text.
uint32_t Cp437NameToUtf8(const char* raw, uint16_t n, char* buffer) {
  const std::string utf8 = Cp437ToUtf8(std::string_view(raw, n));
  const uint16_t kept = static_cast<uint16_t>(Utf8Fit(utf8, MaxEntryNameLength));
  CopyBytes(buffer, utf8.data(), kept);
  buffer[kept] = '\0';
  return static_cast<uint32_t>(utf8.size());
}

}  // namespace

void FindExtraTimestamp(const uint8_t* extra, uint16_t extraLength, EntryExtras& extras) {
  extras = EntryExtras{};
  const uint16_t searched = extraLength < ExtraSearched ? extraLength : ExtraSearched;
  for (uint16_t at = 0; at + 4 <= searched;) {
    const uint16_t tag = LittleU16(extra + at);
    const uint16_t size = LittleU16(extra + at + 2);
    if (size > searched - at - 4) break;
    if (tag == TimestampTag) {
      TakeTimestamp(extra + at + 4, size, extras);
      return;
    }
    at = static_cast<uint16_t>(at + 4 + size);
  }
}

uint32_t ReadEntryNameFields(uint16_t nameLength, uint16_t extraLength, uint16_t flags, char* buffer,
                             EntryExtras* extras) {
  char raw[PathBufferSize];
  ReadEntryName(nameLength, raw);
  if (extras != nullptr) *extras = EntryExtras{};
  const uint16_t kept = nameLength > MaxEntryNameLength ? MaxEntryNameLength : nameLength;
  if (flags & FlagUtf8Name) {
    ReadExtraField(extraLength, raw, nameLength, nullptr, extras);
    CopyBytes(buffer, raw, static_cast<uint16_t>(kept + 1));
    return nameLength;
  }
  if (nameLength <= MaxEntryNameLength) {
    const int32_t unicode = ReadExtraField(extraLength, raw, nameLength, buffer, extras);
    if (unicode > MaxEntryNameLength) Cp437NameToUtf8(raw, kept, buffer);  // shown in the refusal
    if (unicode >= 0) return static_cast<uint32_t>(unicode);
  } else {
    ReadExtraField(extraLength, raw, kept, nullptr, extras);
  }
  const uint32_t length = Cp437NameToUtf8(raw, kept, buffer);
  return nameLength > kept ? length + (nameLength - kept) : length;
}

}  // namespace sfx
