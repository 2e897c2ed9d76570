// The stub's one process-wide state record, the helpers every part shares (CRC-32, BaseName,
// the byte helpers), and the operations each part offers the others. The state is grouped by
// the part that owns each field; every field is zero until something sets it, and
// ResetSfxState() returns the record to that state (test fixtures start from it).
#pragma once

#include <cstdint>

#include "win16/windows.h"

namespace sfx {

using namespace win16;

// ---- Sizes fixed by the image layout and the buffers ------------------------------------------
constexpr UINT PathBufferSize = 261;          // 260 characters and a NUL
constexpr UINT FormatBufferSize = 500;
constexpr UINT DecoderWindowSize = 32776;     // 32768 used
constexpr UINT WindowSpan = 32768;
constexpr UINT IoBufferSize = 2068;           // 2048 used
constexpr UINT IoChunk = 2048;
constexpr UINT CommandBufferSize = 100;
constexpr UINT MessageTableBlockSize = 3286;
constexpr UINT StartupMessageBlockSize = 514;
constexpr UINT PasswordTemplateBlockSize = 1024;
constexpr UINT DialogTemplateBlockSize = 1024;
constexpr int MessageCount = 38;              // 0 to 36 texts, 37 the main dialog template

// Abort codes carried by Throw to a catch point.
constexpr int AbortCancelled = 1;  // the user chose Cancel in a question
constexpr int AbortError = 2;      // ReportFatal, or Yes to the abort question

// ---- Main dialog control ids, the meter's messages, the timer ----------------------------------
constexpr int IDC_INTRO_TEXT = 101;
constexpr int IDC_OVERWRITE_CHECK = 102;
constexpr int IDC_COMMAND_TEXT = 103;
constexpr int IDC_HELP_BUTTON = 104;
constexpr int IDC_FOLDER_LABEL = 105;
constexpr int IDC_FOLDER_EDIT = 106;
constexpr int IDC_STATUS_TEXT = 109;
constexpr int IDC_RUN_CHECK = 111;
constexpr int IDC_ABOUT_BUTTON = 112;
constexpr int IDC_MANAGER_BUTTON = 113;
constexpr int IDC_METER = 201;
constexpr int IDC_PASSWORD_PROMPT = 401;
constexpr int IDC_PASSWORD_EDIT = 402;
constexpr UINT MTM_SETRANGE = WM_USER + 0;
constexpr UINT MTM_GETRANGE = WM_USER + 1;
constexpr UINT MTM_SETPOS = WM_USER + 2;
constexpr UINT MTM_GETPOS = WM_USER + 3;
constexpr UINT IDT_METER = 69;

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

// ---- The header the packager patches (layout in image/) ----------------------------------------
struct SfxHeaderFields {
  uint32_t StubCrc;
  uint32_t ArchiveOffset;
  uint32_t ConfigOffset;
  uint32_t EndRecordOffset;
  uint32_t TotalSize;
  uint8_t SfxFlags;
  uint8_t SfxFlags2;
};

struct DecoderEnds;

struct SfxState {
  // Start-up (image and lifetime)
  HINSTANCE Instance;                   // the program's instance
  char ImagePath[PathBufferSize];       // own executable, full long path, ANSI
  char* FormatBuffer;                   // 500 bytes, global block: formatted messages
  uint16_t ArchiveHandle;               // own file, open for reading; 0 = none
  uint8_t* DecoderWindow;               // 32776-byte local block
  uint8_t* InputBuffer;                 // 2068-byte local block, 2048 used
  uint8_t* OutputBuffer;                // 2068-byte local block, 2048 used
  uint16_t OverwriteSilently;           // overwrite without asking
  uint16_t Encrypted;                   // header flag, then each local header's bit 0
  uint16_t AutoMode;                    // automatic mode
  CATCHBUF CatchPoint;                  // the one catch buffer
  uint16_t Ctl3dSkip;                   // version 3.95: leave the 3-D library alone
  uint16_t Ctl3dRegistered;             // registered with the 3-D library
  HINSTANCE Ctl3dLibrary;               // last LoadLibrary result
  FARPROC Ctl3dUnregisterProc;          // the library's Ctl3dUnregister

  // Image: message table and configuration block
  char TargetFolder[PathBufferSize];    // OEM (ANSI while the dialog shows it)
  char CommandToRun[CommandBufferSize]; // OEM, ANSI once the dialog has started
  char* StartupMessage;                 // 514-byte local block, or null
  char* MessageTable;                   // the decoded table (3286-byte local block)

  // Archive walker
  LocalHeaderRecord LocalHeader;        // the current local header
  uint16_t EntryHasDescriptor;          // flag bit 3 of the current entry
  uint16_t RunInProgress;               // 1 while ExtractAll runs

  // Entry extraction and output stream
  uint16_t OutputHandle;                // open output file; 0 = none
  uint8_t* InputPtr;                    // next input byte
  uint16_t InputCount;                  // input bytes at InputPtr not yet delivered
  uint8_t* OutputPtr;                   // next free output byte
  uint16_t OutputCount;                 // output bytes staged since the last FlushOutput
  uint32_t BytesDone;                   // output bytes through FlushOutput in this run
  uint32_t LastMeterMark;               // BytesDone at the last meter update
  uint32_t EntryBytesOut;               // output bytes of the current entry written so far
  uint16_t FilesExtracted;              // entries extracted in this run
  uint16_t GatheredCount;               // output bytes gathered for the file, not yet written
  uint32_t WrittenSincePump;            // output bytes written since the last pump pass
  DWORD LastPumpTime;                   // GetTickCount at the last pump pass

  // Target paths
  char EntryPath[PathBufferSize];       // entry name, then the full target path (OEM)
  char DisplayPath[PathBufferSize];     // EntryPath in ANSI
  char KnownFolders[PathBufferSize];    // the folders of the last target path, found or made in
                                        // this run (CreateParentFolders tests them no more)

  // Decryption
  uint32_t Key0, Key1, Key2;            // the traditional cipher's keys

  // Decoder
  uint32_t BitBuffer;                   // bits not yet consumed, next at bit 0
  uint16_t BitCount;                    // valid bits in BitBuffer (at most 23 after a need)
  uint16_t WindowPos;                   // next write position in the window, 0 to 32768
  uint16_t LastInputByte;               // the last byte NextInputByte delivered
  uint16_t EndRetakes;                  // bytes taken again at the end of input, this stream
  uint16_t OutputOverrun;               // the output limit is reached, the stream stops
  const DecoderEnds* Ends;              // the ends of the stream being decoded

  // File services
  uint16_t LastFileError;               // error number of the last failure
  uint16_t LastDosError;                // DOS code of the last failing call, 0 when none

  // Main dialog
  HWND MainDialogHandle;                // the main dialog; 0 before it exists
  uint16_t MeterVisible;                // the meter is on screen
  uint16_t MeterTimerActive;            // IDT_METER is set
  char RunCheckboxCaption[CommandBufferSize];

  // Password dialog
  char* PasswordText;                   // fixed global block, or null; never logged

  // Host command line and the program's outcome (startup/HostOptions.cpp)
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
  uint16_t Unattended;                  // nobody can answer the program's questions
  uint16_t RunsEnded;                   // extraction runs that have ended, whatever their result
  uint16_t LastRunResult;               // ExtractAll's result for the last of them
  uint16_t CommandStatus;               // the command run when done: 0, or why it failed
  uint16_t StopReason;                  // why the program did not finish (StopReason... values)
  char StopText[FormatBufferSize];      // the last fatal report, ANSI
};

// Why a run did not finish, for the last line of an unattended run.
constexpr uint16_t StopFinished = 0;
constexpr uint16_t StopFileExists = 1;       // the overwrite question had no answer
constexpr uint16_t StopFileInUse = 2;        // the in-use question had no answer
constexpr uint16_t StopNoPassword = 3;       // encrypted, and no password was given
constexpr uint16_t StopDialogUnanswered = 4; // the dialog waited for someone
constexpr uint16_t StopFatal = 5;            // a fatal report, kept in StopText

extern SfxState State;
void ResetSfxState();

// The header patched by the packager (image/): 30 bytes in writable data, so that the compiler
// never folds its fields; its first 8 bytes are HeaderMarker, whose only occurrence in the
// stub is this one. ReadSfxHeader decodes the fields (little-endian).
constexpr int SfxHeaderSize = 30;
extern uint8_t SfxHeader[SfxHeaderSize];
SfxHeaderFields ReadSfxHeader();
extern const char ProductTitle[];
extern const char HeaderCorruptText[];
// The fixed texts of the built-in data (image/SfxHeader.cpp).
extern const char RootOfDriveC[];        // "C:\\"
extern const char BackslashText[];       // "\\"
extern const char EmptyText[];           // ""
extern const char ZipKeyText[];          // "zip"
extern const char DisplayDeviceText[];   // "DISPLAY"
extern const char MeterFontFace[];       // "Helv"
extern const char NoMemoryForResources[];
extern const char CaptionFormat[];       // "%s [%s]"
extern const char Ctl3dV2LibraryName[];  // "CTL3DV2.DLL"
extern const char Ctl3dLibraryName[];    // "CTL3D.DLL"
extern const char Ctl3dAutoSubclassName[];
extern const char Ctl3dRegisterName[];
extern const char Ctl3dUnregisterName[];
extern const char MeterClassName[];      // "Meter"
extern const char MeterProbeText[];      // "X"
extern const char NotEnoughMemoryText[]; // "not enough memory"

// ---- CRC-32 (extract/Crc32.cpp) ----------------------------------------------------------------
extern uint32_t CrcTable[256];
extern uint32_t CrcRegister;
void BuildCrcTable();
void UpdateCrc(const uint8_t* data, uint16_t count);
// UpdateCrc may use the processor's carry-less multiplication where it has one; tests and
// benchmarks turn it off to measure or check the table method alone. Same results either way.
extern bool CrcFoldingEnabled;

// ---- Shared helpers (SfxState.cpp) -------------------------------------------------------------
// The position just behind the last '\' or '/', scanning from the last character back to the
// second; the start of path when there is none.
char* BaseName(char* path);
const char* BaseName(const char* path);
void CopyBytes(void* dest, const void* src, uint16_t count);
int CompareBytes(const void* a, const void* b, uint16_t count);  // 0 equal, 1 different
void FillBytes(void* dest, uint8_t value, uint16_t count);

// Built-in compressed data, generated at build time by tools/mkbuiltin (library sfx_builtin):
// the message table (raw DEFLATE; entry n of the decoded table begins MessageOffsets[n] bytes
// after its start) and the password dialog template (raw DEFLATE).
extern const uint16_t MessageOffsets[MessageCount];
extern const uint8_t CompressedMessageTable[];
extern const uint16_t CompressedMessageTableSize;
extern const uint16_t MessageTableSize;       // decoded size
extern const uint8_t PasswordTemplate[];
extern const uint16_t PasswordTemplateSize;
extern const uint16_t PasswordTemplateDecodedSize;

// ---- Image (image/) ----------------------------------------------------------------------------
char* MessageText(int n);
void LoadMessageTable();
void LoadConfigBlock();

// ---- Start-up (startup/) ------------------------------------------------------------------------
void OpenAndVerifyImage();
void OpenImage();
void VerifyStubCrc(const uint8_t* header, uint32_t expected, uint32_t length);
void Use3dControls(uint16_t on, HINSTANCE instance);
void ReleaseResources();
[[noreturn]] void ReportFatal(const char* text);
[[noreturn]] void ReportHeaderCorrupt();
[[noreturn]] void ReportReadError();
// Our own report for an archive in the ZIP64 format, which positions and sizes of 32 bits
// cannot describe; refused before anything is written.
extern const char Zip64Text[];
void ParseCommandLine(char* commandLine);

// ---- Extraction (extract/) ----------------------------------------------------------------------
uint16_t ExtractAll();
void WalkArchive();
void ProcessLocalEntry();
void SkipCentralEntry();
void ReadEndRecord();
void ExtractEntry();
void CreateOutputFile();
void SetOutputTime();
uint16_t RefillInput();   // the archive's input end
void FlushOutput();       // the archive's output end
void CheckWrite(uint16_t result, uint16_t count);
void ReadEntryName(uint16_t n, char* buffer);
void InitKeys(const char* password);
void UpdateKeys(uint8_t b);
uint8_t DecryptByte();
bool CheckPassword();
constexpr uint16_t EncryptionHeaderSize = 12;
int16_t TestEncryptionHeader(const uint8_t* header);
bool IsUnsafeNameChar(int ch);
void MakeNameSafe();
bool PrepareTargetPath();
bool CheckModuleInUse(const char* path);
bool CreateParentFolders();
bool ConfirmOverwrite();

// ---- File services (fileio/) --------------------------------------------------------------------
constexpr uint16_t OpenReadOnly = 0x0000;
constexpr uint16_t OpenWriteOnly = 0x0001;
constexpr uint16_t OpenReadWrite = 0x0002;
constexpr uint16_t OpenAppend = 0x0008;
constexpr uint16_t OpenCreate = 0x0100;
constexpr uint16_t OpenTruncate = 0x0200;
constexpr uint16_t OpenExclusive = 0x0400;
constexpr uint16_t OpenText = 0x4000;
constexpr uint16_t OpenBinary = 0x8000;
int16_t FileOpen(const char* name, uint16_t flags);           // handle or -1; name ANSI
int16_t FileRead(uint16_t handle, void* buffer, uint16_t count);  // bytes or -1
int16_t FileWrite(uint16_t handle, const void* buffer, uint16_t count);
int32_t FileSeek(uint16_t handle, int32_t offset, uint16_t whence);
int16_t FileClose(uint16_t handle);
uint8_t FileSetTime(uint16_t handle, uint16_t date, uint16_t time);
int16_t FindFile(const char* name);                            // 0 found, -1 otherwise
int16_t MakeFolder(const char* name);
int16_t ChangeFolder(const char* path);
void FullPathName(char* dest, const char* src, uint16_t form);  // form 1 short, 2 long
bool HasLongNameSupport();
int16_t MapDosError();

// ---- User interface (ui/) -----------------------------------------------------------------------
BOOL MainDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void RegisterMeterClass(HINSTANCE instance);
LRESULT MeterWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void FormatEntryStatus(char* buffer, UINT size);
void ShowEntryStatus();
int16_t AskPassword(HWND owner);
BOOL PasswordDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
bool PumpMessages();
void SetBusyCursor(LPCSTR cursor);
bool RunCommand(const char* command);
bool RunArchiveManager();
void ShowHelp();

}  // namespace sfx
