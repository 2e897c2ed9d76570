// The Win32 side of KERNEL: the executable's path and command line, the environment, the
// Windows directory and WIN.INI, starting programs (found by our own search, never the
// system's, which would look beside the downloaded program and in the current folder first),
// the loader's search order, libraries and modules (16-bit handles of a
// table, so that "a LoadLibrary result of 32 or more" keeps its meaning), standard error.

#include "win32/Host.h"

#include <windows.h>

#include <string>
#include <vector>

#include "common/ListText.h"
#include "win32/Text.h"

namespace w32host {
namespace {

// Module handles, numbered from 32 on: below 32 a LoadLibrary result is an error number.
constexpr uint16_t FirstModuleNumber = 32;
// The one table behind the library calls. A module's number is its index plus 32, so entries must
// not be removed or reordered while callers hold numbers.
std::vector<HMODULE>& Modules() {
  static std::vector<HMODULE> modules;
  return modules;
}
// Returns the existing number for a module already in the table, so loading a library twice gives
// one number. The first entry gets 32, the second 33.
uint16_t NumberOf(HMODULE module) {
  auto& m = Modules();
  for (size_t i = 0; i < m.size(); i++) {
    if (m[i] == module) return uint16_t(FirstModuleNumber + i);
  }
  // The table stops at 65503 entries, which makes 65534 the highest number and keeps the sum
  // within 16 bits. 0 means full.
  if (m.size() >= 0xFFFF - FirstModuleNumber) return 0;
  m.push_back(module);
  return uint16_t(FirstModuleNumber + m.size() - 1);
}
HMODULE ModuleOf(uint16_t number) {
  auto& m = Modules();
  // The lower bound is tested first; otherwise the subtraction would go negative and turn into a
  // huge index.
  if (number < FirstModuleNumber || size_t(number - FirstModuleNumber) >= m.size()) return nullptr;
  return m[number - FirstModuleNumber];
}

std::wstring PathOf(HMODULE module) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(module, path.data(), DWORD(path.size()));
    if (n == 0) return {};
    // A truncated path returns the full buffer size, so only a smaller count proves that it
    // fitted. Otherwise the buffer doubles, from 260 to 520 and on.
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

}  // namespace

std::wstring ModulePath() { return PathOf(nullptr); }

namespace {
// The program's name ends at the first blank outside quotes; a quoted name keeps its blanks.
const wchar_t* ProgramNameEnd(const wchar_t* p) {
  bool quoted = false;
  for (; *p != L'\0'; ++p) {
    if (*p == L'"') quoted = !quoted;
    else if (!quoted && (*p == L' ' || *p == L'\t')) break;
  }
  return p;
}
}  // namespace

std::wstring CommandLineTail() {
  const wchar_t* p = ProgramNameEnd(GetCommandLineW());
  while (*p == L' ' || *p == L'\t') ++p;
  return p;
}

std::wstring CommandLineProgram() {
  const wchar_t* line = GetCommandLineW();
  return ProgramWord(std::wstring(line, ProgramNameEnd(line)));
}

std::vector<std::wstring> EnvironmentEntries() {
  std::vector<std::wstring> entries;
  wchar_t* block = GetEnvironmentStringsW();
  if (block == nullptr) return entries;
  // Entries follow one another, each with its own zero, and an empty one ends the block; the 1
  // steps over that zero.
  for (const wchar_t* p = block; *p != L'\0'; p += lstrlenW(p) + 1) {
    if (*p != L'=') entries.emplace_back(p);  // "=C:=C:\..." entries are the shell's, not DOS's
  }
  FreeEnvironmentStringsW(block);
  return entries;
}

std::wstring WindowsDirectory() {
  wchar_t buffer[MAX_PATH + 1];
  UINT n = GetWindowsDirectoryW(buffer, MAX_PATH + 1);
  // When the buffer is too small the call returns the size it needs, above MAX_PATH, and the
  // result is empty as it is on failure.
  return n > 0 && n <= MAX_PATH ? std::wstring(buffer, n) : std::wstring();
}

std::wstring SystemDirectory() {
  wchar_t buffer[MAX_PATH + 1];
  UINT n = GetSystemDirectoryW(buffer, MAX_PATH + 1);
  return n > 0 && n <= MAX_PATH ? std::wstring(buffer, n) : std::wstring();
}

std::wstring ProfileString(const std::wstring& section, const std::wstring& key,
                           const std::wstring& fallback) {
  // A value longer than 1023 characters is cut to fit, with the last place kept for the zero.
  std::vector<wchar_t> buffer(1024);
  DWORD n = GetProfileStringW(section.c_str(), key.c_str(), fallback.c_str(), buffer.data(),
                              DWORD(buffer.size()));
  return std::wstring(buffer.data(), n);
}

std::wstring ProgramWord(const std::wstring& commandLine) {
  size_t i = 0;
  while (i < commandLine.size() && (commandLine[i] == L' ' || commandLine[i] == L'\t')) ++i;
  std::wstring word;
  bool quoted = false;
  for (; i < commandLine.size(); ++i) {
    wchar_t c = commandLine[i];
    if (c == L'"') quoted = !quoted;
    else if (!quoted && (c == L' ' || c == L'\t')) break;
    else word += c;
  }
  return word;
}

namespace {

bool HasExtension(const std::wstring& name) {
  size_t slash = name.find_last_of(L"\\/:");
  size_t dot = name.find_last_of(L'.');
  return dot != std::wstring::npos && (slash == std::wstring::npos || dot > slash);
}

std::wstring FolderOf(const std::wstring& path) {
  size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

// Folders compared as the system compares names: full paths, without case, trailing
// separators dropped.
bool SameFolder(const std::wstring& a, const std::wstring& b) {
  auto norm = [](const std::wstring& folder) {
    std::wstring full = FullPath(folder);
    while (full.size() > 3 && (full.back() == L'\\' || full.back() == L'/')) full.pop_back();
    return full;
  };
  std::wstring x = norm(a), y = norm(b);
  return !x.empty() && CompareStringOrdinal(x.c_str(), int(x.size()), y.c_str(), int(y.size()), TRUE) == CSTR_EQUAL;
}

// The file of name in folder: the name itself, or with ".exe" when it has no extension (the
// system's own rule for the program of a command line). Empty when neither is a file.
std::wstring ProgramIn(const std::wstring& folder, const std::wstring& name) {
  std::wstring base = folder.empty() ? name : folder + (folder.back() == L'\\' ? L"" : L"\\") + name;
  if (PathKind(base) == 2) return FullPath(base);
  if (!HasExtension(name) && PathKind(base + L".exe") == 2) return FullPath(base + L".exe");
  return {};
}

}  // namespace

uint32_t FindProgram(const std::wstring& word, std::wstring* program) {
  if (word.empty()) return ERROR_FILE_NOT_FOUND;
  if (word.find_first_of(L"\\/:") != std::wstring::npos) {
    std::wstring found = ProgramIn(std::wstring(), word);
    if (found.empty()) return PathKind(FolderOf(FullPath(word))) == 1 ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
    *program = found;
    return 0;
  }
  // The current folder is where this program unpacked: a file there of the bare name runs only
  // when it is one of ours, never one that someone else put there.
  std::wstring here = ProgramIn(CurrentFolder(), word);
  if (!here.empty() && IsMadeFile(here)) {
    *program = here;
    return 0;
  }
  std::vector<std::wstring> folders{SystemDirectory(), WindowsDirectory()};
  std::vector<wchar_t> path(32768);
  DWORD n = GetEnvironmentVariableW(L"PATH", path.data(), DWORD(path.size()));
  std::wstring list = n > 0 && n < path.size() ? std::wstring(path.data(), n) : std::wstring();
  for (std::wstring folder : win16::SplitList(list, L';')) {
    if (folder.size() >= 2 && folder.front() == L'"' && folder.back() == L'"') folder = folder.substr(1, folder.size() - 2);
    // Only absolute folders: a relative one means the current folder again.
    bool absolute = folder.size() >= 3 && folder[1] == L':' && (folder[2] == L'\\' || folder[2] == L'/');
    bool unc = folder.size() >= 2 && folder[0] == L'\\' && folder[1] == L'\\';
    if (absolute || unc) folders.push_back(folder);
  }
  const std::wstring own = FolderOf(ModulePath());
  const std::wstring current = CurrentFolder();
  for (const std::wstring& folder : folders) {
    if (folder.empty() || SameFolder(folder, own) || SameFolder(folder, current)) continue;
    std::wstring found = ProgramIn(folder, word);
    if (!found.empty()) {
      *program = found;
      return 0;
    }
  }
  return ERROR_FILE_NOT_FOUND;
}

uint32_t StartProcess(const std::wstring& commandLine, int show) {
  std::wstring program;
  if (uint32_t error = FindProgram(ProgramWord(commandLine), &program); error != 0) return error;
  std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
  line.push_back(L'\0');
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = WORD(show);
  PROCESS_INFORMATION started{};
  // The application name is the full path found: the system searches nothing itself.
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &started)) {
    return GetLastError();
  }
  CloseHandle(started.hThread);
  KeepStartedProcess(started.hProcess);
  return 0;
}

}  // namespace w32host

// The PE's load configuration, which GNU ld finds by this name: its dependent-load flags
// (the field the system headers still call Reserved1) make the loader resolve the libraries
// the program imports, and theirs, in the system folder only, before any of the program's own
// code runs.
namespace {
constexpr IMAGE_LOAD_CONFIG_DIRECTORY LoadConfiguration() {
  IMAGE_LOAD_CONFIG_DIRECTORY config{};
  config.Size = sizeof config;
  config.Reserved1 = LOAD_LIBRARY_SEARCH_SYSTEM32;
  return config;
}
}  // namespace
extern "C" const IMAGE_LOAD_CONFIG_DIRECTORY _load_config_used;
[[gnu::used]] constinit const IMAGE_LOAD_CONFIG_DIRECTORY _load_config_used = LoadConfiguration();

namespace w32host {

void SecureLoaderSearch() {
  // Looked up at run time: systems before Windows 8 (without update KB2533623) lack them.
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  if (kernel == nullptr) return;
  using SetDefaultDirectories = BOOL(WINAPI*)(DWORD);
  using SetMode = BOOL(WINAPI*)(DWORD);
  if (auto set = reinterpret_cast<SetDefaultDirectories>(
          reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories")))) {
    set(LOAD_LIBRARY_SEARCH_SYSTEM32);
  }
  SetDllDirectoryW(L"");
  if (auto mode = reinterpret_cast<SetMode>(reinterpret_cast<void*>(GetProcAddress(kernel, "SetSearchPathMode")))) {
    mode(BASE_SEARCH_PATH_ENABLE_SAFE_SEARCHMODE | BASE_SEARCH_PATH_PERMANENT);
  }
}

// The leading :: picks the system's function; without it this one would call itself.
unsigned SetErrorMode(unsigned mode) { return ::SetErrorMode(mode); }

uint32_t TickCount() { return GetTickCount(); }

unsigned ProcessorCount() {
  DWORD_PTR process = 0, system = 0;
  unsigned count = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) {
    for (; process != 0; process &= process - 1) ++count;
  }
  if (count == 0) {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    count = unsigned(info.dwNumberOfProcessors);
  }
  return count < 1 ? 1 : count;
}

namespace {
HANDLE Standard(int stream) { return GetStdHandle(stream == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE); }
}  // namespace

void WriteStandardError(const std::string& utf8) { WriteStandard(2, utf8); }

// UTF-8 bytes to a file or pipe; a console gets the text as UTF-16, which it shows whatever its
// code page (its own 8-bit input would be read in the console's OEM code page).
void WriteStandard(int stream, const std::string& utf8) {
  HANDLE h = Standard(stream);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return;
  DWORD written, mode;
  if (GetConsoleMode(h, &mode) && !utf8.empty()) {
    const std::wstring wide = win16::win32::Utf8ToWide(utf8);
    ::WriteConsoleW(h, wide.data(), DWORD(wide.size()), &written, nullptr);
    return;
  }
  ::WriteFile(h, utf8.data(), DWORD(utf8.size()), &written, nullptr);
}

bool StandardIsConsole(int stream) {
  HANDLE h = Standard(stream);
  // A stream redirected to a disk file or a pipe has another type and gives false.
  return h != nullptr && h != INVALID_HANDLE_VALUE && GetFileType(h) == FILE_TYPE_CHAR;
}

int PathKind(const std::wstring& path) {
  DWORD a = GetFileAttributesW(path.c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return 0;
  return (a & FILE_ATTRIBUTE_DIRECTORY) ? 1 : 2;
}

uint16_t LoadLibraryFrom(const std::vector<std::wstring>& candidates, uint32_t* error) {
  *error = ERROR_MOD_NOT_FOUND;
  // Candidates are tried in order and the first that loads wins. The error set beforehand stays in
  // place on success, so it means something only when the result is 0.
  for (const std::wstring& path : candidates) {
    // With a full path, this flag makes the system look for the library's own dependencies in its
    // folder.
    HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module != nullptr) {
      uint16_t n = NumberOf(module);
      if (n != 0) return n;
      ::FreeLibrary(module);
      *error = ERROR_NOT_ENOUGH_MEMORY;
      return 0;
    }
    DWORD e = GetLastError();
    // Only "not found" moves on to the next candidate. A file that exists but cannot be loaded
    // stops the search, so its error is not hidden by later misses.
    if (e != ERROR_MOD_NOT_FOUND && e != ERROR_FILE_NOT_FOUND && e != ERROR_PATH_NOT_FOUND) {
      *error = e;
      return 0;
    }
  }
  return 0;
}

bool FreeLibrary(uint16_t library) {
  HMODULE module = ModuleOf(library);
  // The table entry stays, which keeps the numbers of the other modules unchanged.
  return module != nullptr && ::FreeLibrary(module) != FALSE;
}

void* ProcAddress(uint16_t library, const char* name) {
  HMODULE module = ModuleOf(library);
  return module != nullptr ? reinterpret_cast<void*>(GetProcAddress(module, name)) : nullptr;
}

uint16_t ModuleHandleOf(const std::wstring& path) {
  HMODULE module = GetModuleHandleW(path.c_str());
  // The lookup does not add a reference to the module, but it does give it a number if it had
  // none.
  return module != nullptr ? NumberOf(module) : 0;
}

std::wstring ModulePathOf(uint16_t module) {
  if (module == 0) return ModulePath();
  HMODULE h = ModuleOf(module);
  // A number outside the table gives an empty path, while 0 was answered above with the
  // executable's.
  return h != nullptr ? PathOf(h) : std::wstring();
}

}  // namespace w32host
