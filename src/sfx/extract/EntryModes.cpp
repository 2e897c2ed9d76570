// Unix permission bits of extracted files. The local headers come first and carry no
// permissions; the central directory, which the walker reads after them, does. So each file
// this run extracted is noted with the file offset of its local header, and a central directory
// record made on Unix that points at one of them gives it the record's read, write and execute
// bits (the host takes off its umask, and never sets set-user-id, set-group-id or sticky). No
// second pass over the archive is made. Called by the archive walker.
#include <deque>
#include <string>
#include <vector>

#include "SfxShared.h"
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
  uint32_t Folder;     // into Folders: the target path up to its base name
  uint32_t NameStart;  // into Names: the base name and its NUL
};

// In walk order, so by growing offset: found by binary search. A target path is kept as its
// folder, stored once for the files that follow one another in it, and its base name; the
// records and the names lie end to end in blocks that are added as needed and never moved
// (a growing array would hold its old and new copies at once). With tens of
// thousands of files this stays a small part of what full paths in one growing block take.
std::deque<ExtractedFile> Files;
std::vector<std::string> Folders;
std::deque<char> Names;

}  // namespace

void ForgetExtractedFiles() {
  Files.clear();
  Files.shrink_to_fit();
  Folders.clear();
  Folders.shrink_to_fit();
  Names.clear();
  Names.shrink_to_fit();
}

void NoteExtractedFile(uint32_t headerOffset) {
  // A local header that lies before the last one noted cannot come from the walk; it is never
  // looked up, which keeps the list sorted.
  if (!Files.empty() && headerOffset <= Files.back().HeaderOffset) return;
  const char* const path = State.EntryPath;
  const char* const base = BaseName(State.EntryPath);
  const size_t folderLength = static_cast<size_t>(base - path);
  if (Folders.empty() || Folders.back().compare(0, std::string::npos, path, folderLength) != 0) {
    Folders.emplace_back(path, folderLength);
  }
  Files.push_back(ExtractedFile{headerOffset, static_cast<uint32_t>(Folders.size() - 1),
                                static_cast<uint32_t>(Names.size())});
  Names.insert(Names.end(), base, base + lstrlen(base) + 1);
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
  const ExtractedFile& file = Files[low];
  char path[PathBufferSize];
  const std::string& folder = Folders[file.Folder];
  size_t at = 0;
  for (; at < folder.size() && at < PathBufferSize - 1; ++at) path[at] = folder[at];
  for (size_t from = file.NameStart; at < PathBufferSize - 1 && Names[from] != '\0'; ++from) path[at++] = Names[from];
  path[at] = '\0';
  HostSetFileMode(path, static_cast<WORD>(mode & PermissionBits));
}

}  // namespace sfx
