// Target paths: turns an entry name from the archive into the path of the file to write, makes
// the folders along it and settles with the user whether the file is written at all. Owns
// EntryPath's second life (the full target path), DisplayPath and KnownFolders; calls the file
// services, the platform's module and character set functions, and asks its questions through
// the run's events. Called by the
// archive walker (ProcessLocalEntry) once per file entry, in the order of the steps below.
//
// Two things here go beyond the plain join of folder and name, because an archive is outside
// input: names that would land outside the "Unzip To" folder or that the system cannot write as
// they are (NameRules.h, HostIsPlainName), and names or paths that do not fit the 261-byte
// buffers, end the run with a message that names the entry (code 2). No name is shortened,
// changed into another or has a part of it dropped. Names are UTF-8 throughout.
#include "SfxShared.h"
#include "extract/ExtractInternal.h"
#include "extract/NameRules.h"
#include "fileio/FileServices.h"
#include "image/Image.h"
#include "win16/host.h"

namespace sfx {

namespace {

bool IsSeparator(char ch) { return ch == '\\' || ch == '/'; }

// Bit n set: byte n is replaced by '_' in a name written without long-name support. Bytes 0x80
// to 0xFF are always kept; 0 never reaches the test (it ends the name).
//   kept: A-Z a-z 0-9 ! # $ % & ' ( ) - . : @ \ ^ _ ` { } ~
//   replaced: 0x01-0x1F, space " * + , / ; < = > ? [ ] | 0x7F
constexpr uint32_t UnsafeBits[4] = {
    0xFFFFFFFEu,  // 0x00-0x1F: every control character (0 itself is not a name byte)
    0xF8009C05u,  // 0x20-0x3F: space " * + , / ; < = > ?
    0x28000000u,  // 0x40-0x5F: [ ]
    0x90000000u,  // 0x60-0x7F: | 0x7F
};

// The one leading separator PrepareTargetPath drops; a second one would make the name absolute.
const char* RelativePart(const char* name) { return IsSeparator(name[0]) ? name + 1 : name; }

}  // namespace

const char UnsafeNameText[] = "File name %s points outside the \"Unzip To\" folder - aborting unzip operation";
const char UnfitNameText[] = "File name %s holds characters that cannot be written in a file name - aborting unzip operation";
const char NameTooLongText[] = "File name %s is too long - aborting unzip operation";

// Formats text with the entry name into FormatBuffer and ends the run with code 2. The name may
// be up to 260 bytes; the buffer cuts a longer text (between characters).
[[noreturn]] void RefuseEntryName(const char* text, const char* name) {
  wsnprintf(State.FormatBuffer, FormatBufferSize, text, name);
  ReportFatal(State.FormatBuffer);
}

// True for the bytes that must become '_' when names are written without long-name support.
// Only the low 8 bits of ch count.
bool IsUnsafeNameChar(int ch) {
  const unsigned c = static_cast<unsigned>(ch) & 0xFF;
  if (c >= 0x80) return false;
  return (UnsafeBits[c >> 5] >> (c & 31)) & 1;
}

// Rewrites the entry name in EntryPath for a system without long names: '/' becomes '\\', every
// other unsafe character '_'. Nothing is shortened and dots stay. A name with characters beyond
// ASCII has no short form (the short-name system has no UTF-8 names) and is refused (code 2).
void MakeNameSafe() {
  for (char* p = State.EntryPath; *p != '\0'; ++p) {
    if (static_cast<unsigned char>(*p) >= 0x80) RefuseEntryName(UnfitNameText, State.EntryPath);
  }
  for (char* p = State.EntryPath; *p != '\0'; ++p) {
    if (*p == '/') {
      *p = '\\';
    } else if (IsUnsafeNameChar(static_cast<unsigned char>(*p))) {
      *p = '_';
    }
  }
}

// Ends the run (code 2, a message naming the entry) when the name in EntryPath (length bytes,
// NULs counted) breaks the rule of NameRules.h once the one leading separator is dropped: a
// control character or a NUL, or bytes that are no UTF-8 (UnfitNameText: such a name drives the
// terminal of whoever lists the folder, or has no characters to write); still absolute (so also
// "\\server\share" and the "\\?\" and "\\.\" prefixes), a drive ("C:..."), or a ".." part
// (UnsafeNameText); or when the system would read it as something other than a file or folder
// of that name (HostIsPlainName: on Windows a character it refuses, a device, a stream, a part
// trimmed to ".."). The same rule holds when TargetFolder is empty and names count from the
// current folder. Runs on the name as stored, before MakeNameSafe.
void CheckEntryName(uint32_t length) {
  OemToAnsi(State.EntryPath, State.DisplayPath);  // the name a refusal and --test name
  const uint32_t dropped = RelativePart(State.EntryPath) == State.EntryPath ? 0 : 1;
  const char* rel = State.EntryPath + dropped;
  const NameFault fault = FindNameFault(std::string_view(rel, length - dropped));
  if (fault == NameFault::Control || fault == NameFault::NotUtf8) RefuseEntryName(UnfitNameText, State.EntryPath);
  if (fault != NameFault::None || !HostIsPlainName(rel)) RefuseEntryName(UnsafeNameText, State.EntryPath);
}

// Joins TargetFolder and the entry name in EntryPath into the full target path, with '\' as the
// only separator. One leading separator of the name is dropped, also when TargetFolder is empty
// (the name then counts from the current folder; CheckEntryName has refused every name that
// would still be absolute). A joined path over 259 characters, the most the file services
// take, ends the run with code 2 and a message naming the entry.
void PrepareTargetPath() {
  char work[2 * PathBufferSize];
  const int folderLength = lstrlen(State.TargetFolder);
  lstrcpy(work, State.TargetFolder);
  int length = folderLength;
  if (folderLength > 0 && !IsSeparator(work[folderLength - 1])) work[length++] = '\\';
  const char* rel = RelativePart(State.EntryPath);
  const int nameLength = lstrlen(rel);
  if (length + nameLength > MaxPathLength) RefuseEntryName(NameTooLongText, State.EntryPath);
  lstrcpy(work + length, rel);
  lstrcpy(State.EntryPath, work);
  for (char* p = State.EntryPath; *p != '\0'; ++p) {
    if (*p == '/') *p = '\\';
  }
}

namespace {

// FindFile of path, remembered for the next step of the same entry (TestedPath,
// TestedPathFound): CheckModuleInUse asks first; ConfirmOverwrite takes the answer for the same
// path, since the steps between make only the folders before its base name.
bool TargetExists(const char* path) {
  State.TestedPathFound = FindFile(path) == 0 ? 1 : 0;
  lstrcpy(State.TestedPath, path);
  return State.TestedPathFound != 0;
}

}  // namespace

// True when the target path names a module the system has loaded (the running program or a
// shared object mapped into it) and the user chose OK to skip it; false when the entry goes on.
// Any other answer (Cancel, or 0 when nobody could answer) ends the run with code 1.
bool CheckModuleInUse(const char* path, const RunEvents& events) {
  // A loaded module is a file that exists: for the usual target, one that is not there yet, one
  // FindFile answers what the module lookup would take many more system calls to find out.
  if (!TargetExists(path)) return false;
  char loaded[PathBufferSize] = "";
  const HMODULE module = GetModuleHandle(path);
  if (module != 0) GetModuleFileName(module, loaded, PathBufferSize - 1);
  if (lstrcmpi(loaded, path) != 0) return false;
  // The name goes out in its OEM form, as stored.
  const int answer = events.AskInUse(State.EntryPath);
  if (answer == IDOK) return true;
  if (answer == 0) SetStopReason(StopFileInUse);  // nobody could answer
  ThrowAbort(AbortCancelled);
}

// The length of the leading folders that path shares with KnownFolders: whole folders only,
// so the result is 0 or the position of a separator in path.
int KnownFolderLength(const char* path) {
  const char* known = State.KnownFolders;
  int length = 0;
  int i = 0;
  for (; known[i] != '\0' && known[i] == path[i]; ++i) {
    if (IsSeparator(path[i])) length = i;
  }
  if (known[i] == '\0' && IsSeparator(path[i])) length = i;
  return length;
}

// Makes every folder before the base name of the target path that is not there yet,
// outermost first. A bare drive ("C:") is never made. A folder that cannot be made ends the
// run with MessageCannotCreateFolder (code 2).
//
// The folders that this path shares with the previous entry's were found or made moments ago
// in this run and are not asked for again: with thousands of small files that saves most of
// the run's file system calls. The run itself never removes anything, but the user may while a
// question is open: when a folder cannot be made, or the file cannot be created
// (CreateOutputFile), every folder is made again before the entry fails.
void CreateParentFolders() {
  char work[PathBufferSize];
  lstrcpy(work, State.EntryPath);
  char* const first = IsSeparator(work[0]) ? work + 1 : work;
  char* scan = first;
  char* const end = BaseName(work);
  char* known = work + KnownFolderLength(work);
  while (scan < end) {
    while (!IsSeparator(*scan)) ++scan;  // stops at end - 1 at the latest
    *scan = '\0';
    const bool bareDrive = (lstrlen(work) == 2 && work[1] == ':');
    // MakeFolder alone answers both questions: a folder that exists is refused with access
    // denied, which it counts as success, so a search beforehand would only cost calls.
    if (scan > known && !bareDrive && MakeFolder(work) != 0 && (!ReleaseStagedSpace() || MakeFolder(work) != 0)) {
      if (known != work) {
        // A folder shared with the previous entry's may have gone since (while a question was
        // open): every folder is made again.
        *scan = '\\';
        known = work;
        scan = first;
        continue;
      }
      OemToAnsi(work, work);
      wsnprintf(State.FormatBuffer, FormatBufferSize, MessageText(MessageCannotCreateFolder), work);
      ReportFatal(State.FormatBuffer);
    }
    *scan++ = '\\';
  }
  // Every folder before the base name exists now.
  const int folders = end > work ? static_cast<int>(end - work) - 1 : 0;
  CopyBytes(State.KnownFolders, work, static_cast<uint16_t>(folders));
  State.KnownFolders[folders] = '\0';
}

bool CreateNewOutputFile() {
  // An empty base name names the folder before it: that is for the questions to refuse.
  if (*BaseName(State.EntryPath) == '\0') return false;
  OemToAnsi(State.EntryPath, State.DisplayPath);
  int16_t made = OutputCreate(State.DisplayPath, true);
  if (made == -1 && State.LastFileError == FileErrorNotFound) {
    // A folder on the way is missing, so nothing can be at the target path either. (The
    // folders are made no sooner: an existence test of a name in a folder that is not there
    // yet must find nothing, as the questions' way finds it.)
    CreateParentFolders();
    made = OutputCreate(State.DisplayPath, true);
  }
  return made == 0;
}

// True when the file is to be written: OverwriteSilently, no such file yet, or Yes to
// MessageOverwriteQuestion. No (or --skip-existing, which answers No unasked) skips the entry
// (false). Cancel ends the run with code 1, and so does an answer nobody could give (MessageBox
// returns 0 in an unattended run): an existing file is never replaced without consent, and the run
// reports that it did not finish.
bool ConfirmOverwrite(const RunEvents& events) {
  if (State.OverwriteSilently) return true;
  const bool tested = State.TestedPath[0] != '\0' && SameText(State.TestedPath, State.EntryPath);
  const bool found = tested ? State.TestedPathFound != 0 : TargetExists(State.EntryPath);
  State.TestedPath[0] = '\0';  // one answer serves one entry
  if (!found) return true;
  if (State.SkipExisting) return false;  // --skip-existing answers No for every file
  OemToAnsi(State.EntryPath, State.DisplayPath);
  switch (events.AskOverwrite(State.DisplayPath)) {
    case IDYES:
      return true;
    case IDNO:
      return false;
    case 0:
      SetStopReason(StopFileExists);  // nobody could answer
      ThrowAbort(AbortCancelled);
    default:
      ThrowAbort(AbortCancelled);
  }
}

}  // namespace sfx
