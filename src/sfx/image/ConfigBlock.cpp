// The configuration block behind the stub image: LoadConfigBlock. Sets the folder, the command
// and the startup message (image/Settings.cpp) from the raw DEFLATE block between ConfigOffset
// and ArchiveOffset. Calls the file services and the decoder; called by start-up.
#include "SfxState.h"
#include "SfxShared.h"
#include "fileio/FileServices.h"
#include "image/Image.h"
#include "run/Run.h"

namespace sfx {

namespace {

constexpr uint16_t ConfigAreaSize = 1000;  // the most the block may hold, compressed or decoded
constexpr uint16_t StartupMessageLongest = StartupMessageBlockSize - 1;  // 513 characters

// The length of the NUL-terminated string at text, which must end before limit; -1 when the
// decoded data ends first (the block lacks one of its four NULs).
int StringLength(const uint8_t* text, const uint8_t* limit) {
  for (const uint8_t* p = text; p < limit; ++p) {
    if (*p == 0) return int(p - text);
  }
  return -1;
}

// Finds the four strings of the decoded block. A string without its NUL inside the decoded
// bytes, or longer than the field it goes to, makes the whole block corrupt: the packager never
// writes such a block, so it is damage (nothing is cut or guessed).
void SplitConfigStrings(const uint8_t* data, const uint8_t* end, const uint8_t* strings[4]) {
  static const int Longest[4] = {PathBufferSize - 1, CommandBufferSize - 1, ConfigAreaSize,
                                 StartupMessageLongest};
  const uint8_t* p = data;
  for (int i = 0; i < 4; ++i) {
    int length = StringLength(p, end);
    if (length < 0 || length > Longest[i]) ReportHeaderCorrupt();
    strings[i] = p;
    p += length + 1;
  }
}

}  // namespace

// Reads and decodes the block with one seek and one read into a 2000-byte work area. Ends
// through ReportHeaderCorrupt when the block cannot be sought to or read in full, when it is
// longer than 1000 bytes (or ConfigOffset lies behind ArchiveOffset), or when its strings break
// the limits above. No block (ConfigOffset 0) leaves all three fields empty.
void LoadConfigBlock() {
  SfxHeaderFields header = ReadSfxHeader();
  if (header.ConfigOffset == 0) return;

  uint8_t work[2 * ConfigAreaSize];
  FillBytes(work, 0, sizeof work);
  uint8_t* input = work;
  uint8_t* output = work + ConfigAreaSize;

  // The compressed length runs from ConfigOffset to ArchiveOffset; checked before it is used.
  if (header.ConfigOffset > header.ArchiveOffset) ReportHeaderCorrupt();
  uint32_t length = header.ArchiveOffset - header.ConfigOffset;
  if (length > ConfigAreaSize) ReportHeaderCorrupt();

  // -1 is a failed seek; any other result is a position, 2 GiB and more included.
  const int32_t position = FileSeek(State.ArchiveHandle, int32_t(header.ConfigOffset), 0);
  if (position == -1 || uint32_t(position) != header.ConfigOffset) ReportHeaderCorrupt();
  if (FileRead(State.ArchiveHandle, input, uint16_t(length)) != int16_t(length)) {
    ReportHeaderCorrupt();
  }

  // Damaged data shows in the strings; only a shortage of memory is a report of its own.
  uint16_t written = 0;
  if (InflateBuiltIn(input, uint16_t(length), output, ConfigAreaSize, written) == InflateNoMemory) {
    ReportFatal(NotEnoughMemoryText);
  }
  const uint8_t* strings[4];
  SplitConfigStrings(output, output + written, strings);

  SetTargetFolder(reinterpret_cast<const char*>(strings[0]));
  SetCommandToRun(reinterpret_cast<const char*>(strings[1]));
  if (strings[3][0] != 0) KeepStartupMessage(reinterpret_cast<const char*>(strings[3]));
}

}  // namespace sfx
