// The output file: the one file a run writes at a time, its write gathering and the rule by
// which it replaces a file that is already at its name. Owns OutputHandle, OutputName,
// OutputTemporary, TemporaryNameSeed, GatheredCount and Gathering. Calls the DOS calls of the
// file services, KERNEL's _hwrite and the layer's HostReplaceFile; called by the extraction's
// output stream, the target paths and the clean-up.
//
// Gathering: the writer places its bytes straight into Gathering (OutputSpace) and commits them;
// a full gathering goes to the file in one write of OutputGatherSize bytes (the host's page
// cache stores such large writes at a much smaller cost per byte than writes of 60 KiB), and
// the rest when the writer flushes. With no file open (a --test run) committed bytes are taken
// whole and dropped.
//
// Replacing: a new name is created exclusively, so that nothing at the name, a link least of
// all, is ever followed or written through. A folder or a read-only file at the name stays as it
// is (the create fails). When the name is taken by anything else, the new
// content goes to a file of its own, made exclusively under a temporary name in the same folder,
// which takes the name in one step when the file is closed (HostReplaceFile): a link at the
// name is replaced, never followed; a hard link's other names keep their content; and two
// programs writing one name leave one complete file or the other, never a mix. Only a complete,
// checked file takes a taken name: a file the run gives up on (a full disk, an abort, a CRC
// error, damaged data, a size limit) is abandoned, which removes the temporary file and leaves
// the old one exactly as it was (contents, mode, time); a new name keeps what was written. A
// signal that ends the program (SIGTERM, SIGHUP, SIGINT) removes the temporary file too.
#include "SfxShared.h"
#include "fileio/FileServices.h"
#include "win16/dos.h"
#include "win16/host.h"

namespace sfx {

namespace {

// The temporary name beside name (ANSI) into temporary: name's folder and a random base of 12
// characters, hidden where long names are (".sf" five hex digits ".tmp"), a DOS name without
// them ("~SF" five hex digits ".TMP"). False when the path would be too long for the calls.
bool TemporaryBeside(const char* name, char* temporary, uint32_t random) {
  static const char Digits[] = "0123456789abcdef";
  const bool longNames = HasLongNameSupport();
  const int folder = int(BaseName(name) - name);
  if (folder + 12 > MaxNameLength) return false;
  CopyBytes(temporary, name, uint16_t(folder));
  char* p = temporary + folder;
  *p++ = longNames ? '.' : '~';
  *p++ = longNames ? 's' : 'S';
  *p++ = longNames ? 'f' : 'F';
  for (int i = 0; i < 5; ++i, random >>= 4) *p++ = Digits[random & 15];
  lstrcpy(p, longNames ? ".tmp" : ".TMP");
  return true;
}

// A pseudo-random sequence for the temporary names. They need not be secret: the exclusive
// create makes any name safe whatever another program makes meanwhile; they only make a clash
// unlikely.
uint32_t NextRandom() {
  uint32_t& seed = State.TemporaryNameSeed;
  if (seed == 0) seed = GetTickCount() ^ uint32_t(reinterpret_cast<uintptr_t>(&seed)) ^ 0x9E3779B9u;
  seed ^= seed << 13;
  seed ^= seed >> 17;
  seed ^= seed << 5;
  return seed;
}

// True when what is at name (ANSI) may not be replaced: a folder, or a read-only file (as an
// open for writing refuses it), asked by its attributes (long-name call first).
bool KeptAsItIs(const char* name) {
  char oem[PathBufferSize];
  AnsiToOem(name, oem);
  DosRegs r = LfnGetAttributes(true, oem);
  if (r.Carry && r.AX == DOS_LFN_UNSUPPORTED) r = DosGetAttributes(oem);
  return !r.Carry && (r.CX & (DOSATTR_DIRECTORY | DOSATTR_READONLY)) != 0;
}

// True when files staged ahead by the extraction's other threads were removed to make room
// (State.ReleaseSpace, extract/DecodeAhead.cpp): the failed step is worth one more try.
bool RoomMade() { return State.ReleaseSpace != nullptr && State.ReleaseSpace(); }

// Writes Gathering[0..GatheredCount) to the open file and empties it: 0, or -1 with
// FileErrorNoSpace (fewer bytes stored) or FileErrorBadHandle (a failing call). A short write
// is tried again only for its rest and only once files staged ahead have made room
// (ReleaseStagedSpace); a failed one is never tried again.
int16_t WriteGathering() {
  const uint32_t count = State.GatheredCount;
  State.GatheredCount = 0;
  if (count == 0 || State.OutputHandle == 0) return 0;
  LONG written = _hwrite(State.OutputHandle, State.Gathering, LONG(count));
  if (written == LONG(count)) return 0;
  // Short: the disk may be full of files staged ahead. Once they are gone, the rest once more.
  if (written != HFILE_ERROR && RoomMade()) {
    const LONG more = _hwrite(State.OutputHandle, State.Gathering + written, LONG(count) - written);
    if (more == LONG(count) - written) return 0;
  }
  State.LastFileError = written == HFILE_ERROR ? FileErrorBadHandle : FileErrorNoSpace;
  return -1;
}

// Names the temporary file (ANSI) to the layer, which removes it when a signal ends the program.
void RemoveTemporaryAtSignal(const char* temporary) {
  char oem[PathBufferSize];
  AnsiToOem(temporary, oem);
  HostRemoveAtSignal(oem);
}

}  // namespace

int16_t OutputCreate(const char* name, bool onlyNew) {
  State.GatheredCount = 0;
  int16_t made = FileCreateNew(name);
  // Refused for another cause than the name (a full disk among them): once the files staged
  // ahead are gone, once more.
  if (made == -1 && State.LastDosError != DOSERR_FILE_EXISTS && State.LastFileError != FileErrorNotFound &&
      RoomMade()) {
    made = FileCreateNew(name);
  }
  if (made != -1) {
    State.OutputHandle = uint16_t(made);
    lstrcpy(State.OutputName, name);
    State.OutputTemporary[0] = '\0';
    return 0;
  }
  // A name that is taken and stays as it is, or one that cannot be made at all (a missing
  // folder on the way, a name the system refuses).
  if (onlyNew || State.LastDosError != DOSERR_FILE_EXISTS) return -1;
  if (KeptAsItIs(name)) {
    State.LastFileError = FileErrorAccess;
    return -1;
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    char temporary[PathBufferSize];
    if (!TemporaryBeside(name, temporary, NextRandom())) break;
    const int16_t handle = FileCreateNew(temporary);
    if (handle == -1 && State.LastDosError == DOSERR_FILE_EXISTS) continue;
    if (handle == -1) return -1;
    State.OutputHandle = uint16_t(handle);
    lstrcpy(State.OutputName, name);
    lstrcpy(State.OutputTemporary, temporary);
    RemoveTemporaryAtSignal(temporary);
    return 0;
  }
  State.LastFileError = FileErrorAccess;
  return -1;
}

bool OutputIsOpen() { return State.OutputHandle != 0; }

uint8_t* OutputSpace() { return State.Gathering + State.GatheredCount; }

uint32_t OutputRoom() { return OutputGatherSize - State.GatheredCount; }

int16_t OutputCommit(uint32_t count) {
  State.GatheredCount += count;
  return State.GatheredCount == OutputGatherSize ? WriteGathering() : 0;
}

int16_t OutputFlush() { return WriteGathering(); }

void OutputDiscard() { State.GatheredCount = 0; }

uint8_t OutputSetTime(uint16_t date, uint16_t time) {
  return State.OutputHandle != 0 ? FileSetTime(State.OutputHandle, date, time) : 0;
}

int16_t OutputSetUtcTime(uint32_t seconds) {
  return State.OutputHandle != 0 ? FileSetUtcTime(State.OutputHandle, seconds) : 0;
}

namespace {

// Closes the open file, dropping what is gathered: FileClose's result.
int16_t CloseOutputHandle() {
  State.GatheredCount = 0;
  const int16_t closed = FileClose(State.OutputHandle);
  State.OutputHandle = 0;
  return closed;
}

// Removes the temporary file a replacement was written under; the file at the name stays as
// it was.
void RemoveTemporary() {
  char temporary[PathBufferSize];
  AnsiToOem(State.OutputTemporary, temporary);
  State.OutputTemporary[0] = '\0';
  HostRemoveFile(temporary);
  HostRemoveAtSignal(nullptr);
}

}  // namespace

int16_t OutputClose() {
  if (State.OutputHandle == 0) return 0;
  const int16_t closed = CloseOutputHandle();
  if (State.OutputTemporary[0] == '\0') return closed;
  // A close that failed has not stored the file whole: it never takes the old file's name.
  if (closed != 0) {
    RemoveTemporary();
    return -1;
  }
  char from[PathBufferSize], to[PathBufferSize];
  AnsiToOem(State.OutputTemporary, from);
  AnsiToOem(State.OutputName, to);
  State.OutputTemporary[0] = '\0';
  const bool replaced = HostReplaceFile(from, to);
  HostRemoveAtSignal(nullptr);
  if (!replaced) {
    State.LastFileError = FileErrorAccess;
    return -1;
  }
  return 0;
}

void OutputAbandon() {
  if (State.OutputHandle == 0) return;
  CloseOutputHandle();
  if (State.OutputTemporary[0] != '\0') RemoveTemporary();
}

}  // namespace sfx
