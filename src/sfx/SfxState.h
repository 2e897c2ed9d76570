// The stub's one process-wide state record. Its fields are grouped by the part that owns them
// (the part that sets them; others may read them); every field is zero until something sets it,
// and ResetSfxState() returns the record to that state (test fixtures start from it). What each
// part offers the others is declared in that part's own header.
#pragma once

#include <cstdint>
#include <vector>

#include "codec/Codec.h"
#include "win16/windows.h"

namespace sfx {

using namespace win16;

// ---- Sizes of the record's buffers and of the blocks it points to ----------------------------
constexpr UINT PathBufferSize = 261;          // 260 characters and a NUL
constexpr UINT FormatBufferSize = 500;
// (DecoderWindowSize, WindowSpan and IoChunk: codec/Codec.h.)
constexpr UINT IoBufferSize = 2068;           // 2048 used
constexpr UINT CommandBufferSize = 100;

// ---- The ZIP local header as held in the state (the 26 bytes behind the signature) -------------
struct LocalHeaderRecord {
  uint16_t VersionNeeded;
  uint16_t Flags;             // bit 0 encrypted, bit 3 data descriptor follows
  uint16_t Method;            // 0 stored, 8 deflated
  uint16_t Time;              // DOS time
  uint16_t Date;              // DOS date
  uint32_t Crc;
  uint32_t CompressedSize;    // during extraction: compressed bytes not yet read
  uint32_t UncompressedSize;
  uint16_t NameLength;
  uint16_t ExtraLength;
};

// Unix permission bits for the file of one local header (extract/EntryModes.cpp).
struct EntryMode {
  uint32_t HeaderOffset;
  uint16_t Mode;
};

// One local header as the central directory lists it (extract/CentralView.cpp).
struct ListedHeader {
  uint64_t NameHash;      // keyed hash of the entry name as the walk reads it
  uint32_t HeaderOffset;  // file offset of the local header
  uint32_t Length;        // the name's length; the top bit set once the walk met the header
};
// The central directory for the walk to agree with (extract/CentralView.cpp).
struct ListedView {
  std::vector<ListedHeader> Headers;  // by growing HeaderOffset
  std::vector<uint32_t> Records;      // file offsets of the central records, in their order
  uint64_t Key[2];                    // the name hash's key, drawn per run
  uint32_t NextRecord;                // the record the walk meets next
  uint32_t Met;                       // listed headers the walk met
  uint32_t EndRecord;                 // file offset of the end record
  bool Active;                        // read; false: no end record, nothing to agree with
};

struct RunEvents;    // extract/Extract.h
struct DecodeAheadRun;  // extract/DecodeAhead.cpp

struct SfxState {
  // Start-up (startup/): the image file, the buffers, the options, 3-D look
  HINSTANCE Instance;                   // the program's instance
  char ImagePath[PathBufferSize];       // own executable, full long path, ANSI
  char* FormatBuffer;                   // 500 bytes, global block: formatted messages
  uint16_t ArchiveHandle;               // own file, open for reading; 0 = none
  uint8_t* DecoderWindow;               // 32776-byte local block
  uint8_t* InputBuffer;                 // 2068-byte local block, 2048 used
  uint8_t* OutputBuffer;                // 2068-byte local block, 2048 used
  uint16_t AutoMode;                    // automatic mode
  uint16_t Unattended;                  // nobody can answer the program's questions
  uint16_t Ctl3dSkip;                   // version 3.95: leave the 3-D library alone
  uint16_t Ctl3dRegistered;             // registered with the 3-D library
  HINSTANCE Ctl3dLibrary;               // last LoadLibrary result
  FARPROC Ctl3dUnregisterProc;          // the library's Ctl3dUnregister

  // Image (image/): the message table; the run's settings (image/Settings.cpp: their setters)
  char TargetFolder[PathBufferSize];    // OEM (ANSI while the dialog shows it)
  char CommandToRun[CommandBufferSize]; // OEM, ANSI once the dialog has started
  char* StartupMessage;                 // 514-byte local block, or null
  uint16_t OverwriteSilently;           // overwrite without asking
  char* MessageTable;                   // the decoded table (3286-byte local block)

  // The password and the encrypted flag (extract/Password.cpp: KeepPassword, SetArchiveEncrypted)
  char* PasswordText;                   // fixed global block, or null; never logged
  uint16_t Encrypted;                   // header flag, then each local header's bit 0

  // Archive walker (extract/ExtractRun.cpp)
  uint16_t RunInProgress;               // 1 while ExtractAll runs
  uint16_t WalkHasLongNames;            // the volume has long names, asked once per walk
  uint16_t ExtractJobs;                 // cores the run may decode on; 0 or 1: this thread alone
  DecodeAheadRun* DecodeAhead;          // the run's decoders on other threads (extract/DecodeAhead.cpp), or null
  bool (*ReleaseSpace)();               // for the output file: ReleaseStagedSpace while a run decodes ahead
  std::vector<EntryMode> EntryModes;    // by growing HeaderOffset (extract/EntryModes.cpp)
  ListedView CentralView;               // the listed entries the walk must meet (extract/CentralView.cpp)

  // Entry extraction and output stream (extract/OutputStream.cpp)
  InflateStream EntryStream;            // the entries' codec stream: its input and output
                                        // positions; window and tables kept between entries
  uint16_t FilesExtracted;              // entries extracted in this run
  uint32_t BytesDone;                   // output bytes through FlushOutput in this run
  uint32_t LastCountMark;               // BytesDone at the last OutputCounted event
  uint32_t WrittenSincePump;            // output bytes written since the last pump pass
  DWORD LastPumpTime;                   // GetTickCount at the last pump pass

  // Target paths (extract/TargetPath.cpp)
  char EntryPath[PathBufferSize];       // entry name, then the full target path (OEM)
  char DisplayPath[PathBufferSize];     // EntryPath in ANSI
  char KnownFolders[PathBufferSize];    // the folders of the last target path, found or made in
                                        // this run (CreateParentFolders tests them no more)
  char TestedPath[PathBufferSize];      // the last target path whose existence was tested
  uint16_t TestedPathFound;             // and whether it was found (for the same entry's steps)

  // File services (fileio/)
  uint16_t LastFileError;               // error number of the last failure
  uint16_t LastDosError;                // DOS code of the last failing call, 0 when none
  // The output file (fileio/OutputFile.cpp)
  uint16_t OutputHandle;                // open output file; 0 = none
  char OutputName[PathBufferSize];      // its name (ANSI)
  char OutputTemporary[PathBufferSize]; // the temporary name it is written under; empty = none
  uint32_t TemporaryNameSeed;           // the temporary names' pseudo-random sequence; 0 = unset
  uint32_t GatheredCount;               // output bytes gathered, not yet written
  uint8_t Gathering[256 * 1024];        // OutputGatherSize bytes (fileio/FileServices.h)

  // Main dialog (ui/MainDialog.cpp) and progress (ui/Progress.cpp)
  HWND MainDialogHandle;                // the main dialog; 0 before it exists
  uint16_t MeterVisible;                // the meter is on screen (ui/Progress.cpp from here)
  uint16_t MeterTimerActive;            // IDT_METER is set
  char RunCheckboxCaption[CommandBufferSize];
  const RunEvents* UnzipEvents;         // the events the Unzip command hands its runs
  void (*CompletedRunEcho)(const char* text);  // also told a completed run's count; or null
  uint16_t RunsEnded;                   // extraction runs that have ended, whatever their result
  uint16_t LastRunResult;               // ExtractAll's result for the last of them
  uint16_t CommandStatus;               // the command run when done: 0, or why it failed

  // Host command line (cli/HostOptions.cpp) and the progress line (cli/Outcome.cpp)
  uint16_t HostOptions;                 // the command line was host options ("--target ...")
  uint16_t ListOnly;                    // --list: the archive is listed, nothing extracted
  uint16_t TestOnly;                    // --test: every entry decoded and checked, nothing written
  uint16_t VersionOnly;                 // --version
  uint16_t SkipExisting;                // --skip-existing: existing files are kept, unasked
  uint16_t ForceOverwrite;              // --overwrite: existing files are replaced, unasked
  uint16_t NoRun;                       // --no-run: the command run when done is left out
  uint16_t Quiet;                       // --quiet: nothing on standard output, no progress
  uint16_t PresetPassword;              // PasswordText came from --password-file
  char HostTarget[PathBufferSize];      // --target in DOS form (OEM); empty when not given
  const char* HostTargetTyped;          // --target as typed (UTF-8, the host's argument); or null
  char ProgramTyped[PathBufferSize];    // the program as typed (cli/HostText.cpp); empty until
                                        // first asked for
  uint16_t PlainOutput;                 // host mode: boxes and outcome as lines, host paths
  uint16_t ProgressShown;               // the progress line is on screen (cli/Outcome.cpp)
  int16_t LastProgressPercent;          // the percentage it shows
  char LastPassedEntry[PathBufferSize]; // DisplayPath of the entry --test last passed

  // Fatal reports and the catch point (run/Fatal.cpp; the others through run/Run.h)
  CATCHBUF CatchPoint;                  // the one catch buffer
  uint16_t StopReason;                  // why the program did not finish (Stop... of run/Run.h)
  char StopText[FormatBufferSize];      // the last fatal report, ANSI
  HWND ReportOwner;                     // owner of the fatal reports' boxes; 0 = none
  void (*BeforeReport)();               // called before a fatal report's box; null = none
};

extern SfxState State;
void ResetSfxState();

}  // namespace sfx
