// sfxpack on Windows: its files (InputFile, OutputFile) and host services (Host.h) over the
// wide API, so that paths and names are Unicode whatever the system's code pages; and the
// start of the program (arguments from UTF-16, output in UTF-8 with Unix line ends, as on
// Linux). A name that is not valid UTF-16 (a lone surrogate) is refused rather than guessed.
#define NOMINMAX
#include <windows.h>
#include <bcrypt.h>
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Host.h"
#include "common/ListText.h"
#include "SfxPack.h"

namespace sfxpack {

namespace {

std::wstring Wide(const std::string& utf8) {
  if (utf8.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
  std::wstring out(size_t(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), out.data(), n);
  return out;
}

// UTF-8 of a UTF-16 text; false when it holds a lone surrogate.
bool Utf8(const wchar_t* wide, size_t size, std::string* out) {
  out->clear();
  if (size == 0) return true;
  int n = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, int(size), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return false;
  out->resize(size_t(n));
  WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, int(size), out->data(), n, nullptr, nullptr);
  return true;
}

// The system's text for an error number, without its final period and line end.
std::string Reason(DWORD error) {
  wchar_t* text = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string reason;
  if (n == 0 || !Utf8(text, n, &reason)) reason = "error " + std::to_string(error);
  if (text != nullptr) LocalFree(text);
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == '.' || reason.back() == ' ')) {
    reason.pop_back();
  }
  return reason;
}

std::string Problem(const std::string& name, const char* what, DWORD error = GetLastError()) {
  return name + ": " + what + " (" + Reason(error) + ")";
}

HANDLE Handle(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

// A CRT descriptor that owns handle, so that the classes keep their int.
int Descriptor(HANDLE handle) { return _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY); }

OVERLAPPED At(uint64_t offset) {
  OVERLAPPED o{};
  o.Offset = DWORD(offset);
  o.OffsetHigh = DWORD(offset >> 32);
  return o;
}

// Up to n bytes at offset into *done, fewer only at the end of the file; false on a read error
// (GetLastError set).
bool ReadFully(HANDLE h, uint64_t offset, void* data, size_t n, size_t* done) {
  auto* p = static_cast<uint8_t*>(data);
  *done = 0;
  while (*done < n) {
    OVERLAPPED o = At(offset + *done);
    DWORD got = 0, piece = DWORD(std::min<size_t>(n - *done, 1u << 30));
    if (!ReadFile(h, p + *done, piece, &got, &o) && GetLastError() != ERROR_HANDLE_EOF) return false;
    if (got == 0) break;
    *done += got;
  }
  return true;
}

bool IsRegularHandle(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info{};
  return GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info) &&
         !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

uint64_t SizeOf(HANDLE h) {
  LARGE_INTEGER size{};
  return GetFileSizeEx(h, &size) ? uint64_t(size.QuadPart) : 0;
}

// Seconds since 1970 of a FILETIME (100 ns since 1601).
int64_t UnixTime(FILETIME t) {
  int64_t ticks = int64_t(uint64_t(t.dwHighDateTime) << 32 | t.dwLowDateTime);
  return (ticks - 116444736000000000LL) / 10000000LL;
}

UINT SavedOutputCodePage = 0;
void RestoreCodePage() {
  if (SavedOutputCodePage != 0) SetConsoleOutputCP(SavedOutputCodePage);
}

}  // namespace

// ---- Files ----------------------------------------------------------------------------------------

InputFile::InputFile(const std::string& path) : owned_(true), name_(path) {
  HANDLE h = CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) Fail(Problem(path, "cannot be read"));
  regular_ = IsRegularHandle(h);
  size_ = regular_ ? SizeOf(h) : 0;
  fd_ = Descriptor(h);
  if (fd_ < 0) {
    CloseHandle(h);
    Fail(path + ": cannot be read (out of descriptors)");
  }
}

InputFile::InputFile(int fd, std::string name) : fd_(fd), name_(std::move(name)) {
  regular_ = IsRegularHandle(Handle(fd_));
  size_ = regular_ ? SizeOf(Handle(fd_)) : 0;
}

InputFile::~InputFile() {
  if (owned_ && fd_ >= 0) _close(fd_);
}

void InputFile::ReadAt(uint64_t offset, void* data, size_t n, const char* what) const {
  if (offset > size_ || n > size_ - offset) Fail(name_ + ": truncated " + what);
  if (ReadUpTo(offset, data, n) != n) Fail(name_ + ": truncated " + what + " (the file shrank)");
}

size_t InputFile::ReadUpTo(uint64_t offset, void* data, size_t n) const {
  size_t done = 0;
  if (!ReadFully(Handle(fd_), offset, data, n, &done)) Fail(Problem(name_, "read error"));
  return done;
}

size_t InputFile::Read(void* data, size_t n) {
  DWORD got = 0;
  if (!ReadFile(Handle(fd_), data, DWORD(std::min<size_t>(n, 1u << 30)), &got, nullptr)) {
    DWORD error = GetLastError();
    if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return 0;
    Fail(Problem(name_, "read error", error));
  }
  return got;
}

void InputFile::Rewind() {
  LARGE_INTEGER zero{};
  if (!SetFilePointerEx(Handle(fd_), zero, nullptr, FILE_BEGIN)) Fail(Problem(name_, "cannot be read again"));
}

// The temporary name: the output's name, ".tmp" and six random letters, made exclusively.
OutputFile::OutputFile(const std::string& path) : owned_(true), path_(path) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    uint8_t random[6];
    RandomBytes(random, sizeof random);
    temp_ = path + ".tmp";
    for (uint8_t r : random) temp_.push_back(char('a' + r % 26));
    HANDLE h = CreateFileW(Wide(temp_).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS) continue;
    if (h == INVALID_HANDLE_VALUE) Fail(Problem(path, "cannot create"));
    fd_ = Descriptor(h);
    if (fd_ < 0) {
      CloseHandle(h);
      DeleteFileW(Wide(temp_).c_str());
      Fail(path + ": cannot create (out of descriptors)");
    }
    buffer_.reserve(ChunkSize * 4);
    return;
  }
  Fail(path + ": cannot create a temporary file beside it");
}

OutputFile::OutputFile(int fd) : fd_(fd), path_("(output)") { buffer_.reserve(ChunkSize * 4); }

OutputFile::~OutputFile() {
  if (!owned_ || committed_) return;
  if (fd_ >= 0) _close(fd_);
  DeleteFileW(Wide(temp_).c_str());
}

void OutputFile::WriteDirect(uint64_t offset, const uint8_t* p, size_t n) {
  while (n > 0) {
    OVERLAPPED o = At(offset);
    DWORD written = 0, piece = DWORD(std::min<size_t>(n, 1u << 30));
    if (!WriteFile(Handle(fd_), p, piece, &written, &o) || written == 0) Fail(Problem(path_, "cannot write"));
    p += written;
    offset += written;
    n -= written;
  }
}

void OutputFile::ReadAt(uint64_t offset, void* data, size_t n) {
  Flush();
  size_t done = 0;
  if (!ReadFully(Handle(fd_), offset, data, n, &done) || done != n) Fail(Problem(path_, "cannot be read back"));
}

void OutputFile::Truncate(uint64_t size) {
  Flush();
  LARGE_INTEGER at{};
  at.QuadPart = LONGLONG(size);
  if (!SetFilePointerEx(Handle(fd_), at, nullptr, FILE_BEGIN) || !SetEndOfFile(Handle(fd_))) {
    Fail(Problem(path_, "cannot write"));
  }
  flushed_ = size;
}

// The temporary file replaces whatever has the output's name, in one step.
void OutputFile::Commit() {
  Flush();
  if (!owned_) return;
  int fd = fd_;
  fd_ = -1;
  if (_close(fd) != 0) Fail(path_ + ": cannot write (" + std::strerror(errno) + ")");
  if (!MoveFileExW(Wide(temp_).c_str(), Wide(path_).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    Fail(Problem(path_, "cannot write"));
  }
  committed_ = true;
}

// ---- Host services ---------------------------------------------------------------------------------

const char EraseLine[] = "\r                                                  \r";

// Windows keeps no Unix modes: folders are 0755, files 0644, or 0444 when read-only, the modes
// such files usually have on Linux, so that the same tree packs to the same bytes there.
bool StatPath(const std::string& path, HostStatus* status, std::string* why) {
  std::wstring wide = Wide(path);
  HANDLE h = CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    *why = Reason(GetLastError());
    return false;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  bool ok = GetFileInformationByHandle(h, &info);
  DWORD type = GetFileType(h);
  CloseHandle(h);
  if (!ok) {
    *why = Reason(GetLastError());
    return false;
  }
  DWORD own = GetFileAttributesW(wide.c_str());
  status->IsLink = own != INVALID_FILE_ATTRIBUTES && (own & FILE_ATTRIBUTE_REPARSE_POINT);
  status->IsFolder = info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
  status->IsRegular = !status->IsFolder && type == FILE_TYPE_DISK;
  status->Size = status->IsRegular ? uint64_t(info.nFileSizeHigh) << 32 | info.nFileSizeLow : 0;
  status->Modified = UnixTime(info.ftLastWriteTime);
  status->Mode = status->IsFolder ? 040755 : (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? 0100444 : 0100644;
  status->Device = info.dwVolumeSerialNumber;
  status->Inode = uint64_t(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
  return true;
}

bool ListFolder(const std::string& path, std::vector<std::string>* names, std::string* why) {
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileExW(Wide(path + "\\*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                 nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) {
    *why = Reason(GetLastError());
    return false;
  }
  bool ok = true;
  do {
    if (std::wcscmp(found.cFileName, L".") == 0 || std::wcscmp(found.cFileName, L"..") == 0) continue;
    std::string name;
    if (!Utf8(found.cFileName, std::wcslen(found.cFileName), &name)) {
      *why = "a name in it is not valid Unicode";
      ok = false;
      break;
    }
    names->push_back(std::move(name));
  } while (FindNextFileW(find, &found));
  FindClose(find);
  return ok;
}

void LocalTime(int64_t when, std::tm* out) {
  __time64_t t = when;
  if (_localtime64_s(out, &t) != 0) *out = std::tm{};
}

bool ErrorIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

bool WriteError(const char* text, size_t size) {
  DWORD written = 0;
  return WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, DWORD(size), &written, nullptr) && written == size;
}

void RandomBytes(uint8_t* out, size_t n) {
  if (BCryptGenRandom(nullptr, out, ULONG(n), BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0) {
    Fail("the system's random source is not available");
  }
}

std::string AskSecretLine(const char* prompt) {
  HANDLE in = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, 0, nullptr);
  HANDLE out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
  DWORD saved = 0;
  if (in == INVALID_HANDLE_VALUE || out == INVALID_HANDLE_VALUE || !GetConsoleMode(in, &saved)) {
    if (in != INVALID_HANDLE_VALUE) CloseHandle(in);
    if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
    Fail("--encrypt needs a terminal to ask for the password; use --password-file");
  }
  SetConsoleMode(in, (saved & ~DWORD(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT);
  std::wstring wide = Wide(prompt);
  DWORD written = 0;
  WriteConsoleW(out, wide.data(), DWORD(wide.size()), &written, nullptr);
  std::wstring line;
  wchar_t c;
  DWORD got = 0;
  while (ReadConsoleW(in, &c, 1, &got, nullptr) && got == 1 && c != L'\n') line.push_back(c);
  SetConsoleMode(in, saved);
  WriteConsoleW(out, L"\r\n", 2, &written, nullptr);  // the line end that was not echoed
  CloseHandle(in);
  CloseHandle(out);
  if (!line.empty() && line.back() == L'\r') line.pop_back();
  std::string utf8;
  bool ok = Utf8(line.data(), line.size(), &utf8);
  SecureZeroMemory(line.data(), line.size() * sizeof(wchar_t));
  if (!ok) Fail("the password is not valid Unicode");
  return utf8;
}

int OpenForReading(const std::string& path, std::string* why) {
  int fd = _wopen(Wide(path).c_str(), _O_RDONLY | _O_BINARY);
  if (fd < 0) *why = std::strerror(errno);
  return fd;
}

long ReadSome(int handle, char* buffer, size_t size, std::string* why) {
  int got = _read(handle, buffer, unsigned(size));
  if (got < 0) *why = std::strerror(errno);
  return got;
}

void CloseReading(int handle) { _close(handle); }

std::vector<std::string> StartOnWindows(int argc, wchar_t** argv) {
  std::vector<std::string> arguments;
  for (int i = 0; i < argc; ++i) {
    std::string a;
    if (!Utf8(argv[i], std::wcslen(argv[i]), &a)) {
      std::fprintf(stderr, "sfxpack: argument %d is not valid Unicode\n", i);
      std::exit(2);
    }
    arguments.push_back(std::move(a));
  }
  // Lines end in LF, as on Linux; a console shows the UTF-8 texts as they are.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  SavedOutputCodePage = GetConsoleOutputCP();
  if (SavedOutputCodePage != 0 && SetConsoleOutputCP(CP_UTF8)) std::atexit(RestoreCodePage);
  return arguments;
}

bool FindsProgram(const std::string& program) {
  const std::wstring name = Wide(program);
  wchar_t found[MAX_PATH];
  if (SearchPathW(nullptr, name.c_str(), nullptr, MAX_PATH, found, nullptr) != 0) return true;
  // Without an extension the system tries PATHEXT's (.COM;.EXE;.BAT;.CMD by default).
  wchar_t extensions[512];
  DWORD n = GetEnvironmentVariableW(L"PATHEXT", extensions, 512);
  std::wstring list = n > 0 && n < 512 ? std::wstring(extensions, n) : L".COM;.EXE;.BAT;.CMD";
  for (const std::wstring& extension : win16::SplitList(list, L';')) {
    if (!extension.empty() &&
        SearchPathW(nullptr, name.c_str(), extension.c_str(), MAX_PATH, found, nullptr) != 0)
      return true;
  }
  return false;
}

}  // namespace sfxpack
