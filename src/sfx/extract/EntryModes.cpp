// Unix permission bits of extracted files. The local headers come first and carry no
// permissions; the central directory, which the walker reads after them, does. So each file
// this run extracted is noted with the file offset of its local header, and a central directory
// record made on Unix that points at one of them gives it the record's read, write and execute
// bits (the host takes off its umask, and never sets set-user-id, set-group-id or sticky). No
// second pass over the archive is made. Called by the archive walker.
#include <vector>

#include "extract/ExtractInternal.h"
#include "win16/host.h"

namespace sfx {

namespace {

constexpr uint8_t MadeOnUnix = 3;           // high byte of "version made by"
constexpr uint32_t FileTypeMask = 0170000;  // the type bits of a Unix mode
constexpr uint32_t RegularFile = 0100000;
constexpr uint16_t PermissionBits = 0777;

struct ExtractedFile {
  uint32_t HeaderOffset;
  uint32_t PathStart;  // into Paths: the target path (OEM) and its NUL
};

// In walk order, so by growing offset: found by binary search. The paths lie end to end in one
// block that grows as needed, a few dozen bytes per file.
std::vector<ExtractedFile> Files;
std::vector<char> Paths;

}  // namespace

void ForgetExtractedFiles() {
  Files.clear();
  Paths.clear();
}

void NoteExtractedFile(uint32_t headerOffset) {
  // A local header that lies before the last one noted cannot come from the walk; it is never
  // looked up, which keeps the list sorted.
  if (!Files.empty() && headerOffset <= Files.back().HeaderOffset) return;
  Files.push_back(ExtractedFile{headerOffset, static_cast<uint32_t>(Paths.size())});
  const int length = lstrlen(State.EntryPath);
  Paths.insert(Paths.end(), State.EntryPath, State.EntryPath + length + 1);
}

void ApplyEntryMode(uint16_t madeBy, uint32_t attributes, uint32_t headerOffset) {
  if ((madeBy >> 8) != MadeOnUnix) return;
  const uint32_t mode = attributes >> 16;
  // Only a record that describes a regular file (or gives no type) has bits for one: a link's
  // or a folder's bits would be wrong for the plain file written in its place.
  const uint32_t type = mode & FileTypeMask;
  if (mode == 0 || (type != 0 && type != RegularFile)) return;
  size_t low = 0;
  size_t high = Files.size();
  while (low < high) {
    const size_t middle = low + (high - low) / 2;
    if (Files[middle].HeaderOffset < headerOffset) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  if (low == Files.size() || Files[low].HeaderOffset != headerOffset) return;
  HostSetFileMode(&Paths[Files[low].PathStart], static_cast<WORD>(mode & PermissionBits));
}

}  // namespace sfx
