// The Win32 side of KERNEL: the executable's path and command line, the environment, the
// Windows directory and WIN.INI, starting programs, libraries and modules (16-bit handles of a
// table, so that "a LoadLibrary result of 32 or more" keeps its meaning), standard error.

#include "win32/Host.h"

#include <windows.h>

#include <string>
#include <vector>


namespace w32host {
namespace {

// Module handles, numbered from 32 on: below 32 a LoadLibrary result is an error number.
constexpr uint16_t FirstModuleNumber = 32;
std::vector<HMODULE>& Modules() {
  static std::vector<HMODULE> modules;
  return modules;
}
uint16_t NumberOf(HMODULE module) {
  auto& m = Modules();
  for (size_t i = 0; i < m.size(); i++) {
    if (m[i] == module) return uint16_t(FirstModuleNumber + i);
  }
  if (m.size() >= 0xFFFF - FirstModuleNumber) return 0;
  m.push_back(module);
  return uint16_t(FirstModuleNumber + m.size() - 1);
}
HMODULE ModuleOf(uint16_t number) {
  auto& m = Modules();
  if (number < FirstModuleNumber || size_t(number - FirstModuleNumber) >= m.size()) return nullptr;
  return m[number - FirstModuleNumber];
}

std::wstring PathOf(HMODULE module) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(module, path.data(), DWORD(path.size()));
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

}  // namespace

std::wstring ModulePath() { return PathOf(nullptr); }

// The program's name ends at the first blank outside quotes; a quoted name keeps its blanks.
std::wstring CommandLineTail() {
  const wchar_t* p = GetCommandLineW();
  bool quoted = false;
  for (; *p != L'\0'; ++p) {
    if (*p == L'"') quoted = !quoted;
    else if (!quoted && (*p == L' ' || *p == L'\t')) break;
  }
  while (*p == L' ' || *p == L'\t') ++p;
  return p;
}

std::vector<std::wstring> EnvironmentEntries() {
  std::vector<std::wstring> entries;
  wchar_t* block = GetEnvironmentStringsW();
  if (block == nullptr) return entries;
  for (const wchar_t* p = block; *p != L'\0'; p += lstrlenW(p) + 1) {
    if (*p != L'=') entries.emplace_back(p);  // "=C:=C:\..." entries are the shell's, not DOS's
  }
  FreeEnvironmentStringsW(block);
  return entries;
}

std::wstring WindowsDirectory() {
  wchar_t buffer[MAX_PATH + 1];
  UINT n = GetWindowsDirectoryW(buffer, MAX_PATH + 1);
  return n > 0 && n <= MAX_PATH ? std::wstring(buffer, n) : std::wstring();
}

std::wstring SystemDirectory() {
  wchar_t buffer[MAX_PATH + 1];
  UINT n = GetSystemDirectoryW(buffer, MAX_PATH + 1);
  return n > 0 && n <= MAX_PATH ? std::wstring(buffer, n) : std::wstring();
}

std::wstring ProfileString(const std::wstring& section, const std::wstring& key,
                           const std::wstring& fallback) {
  std::vector<wchar_t> buffer(1024);
  DWORD n = GetProfileStringW(section.c_str(), key.c_str(), fallback.c_str(), buffer.data(),
                              DWORD(buffer.size()));
  return std::wstring(buffer.data(), n);
}

uint32_t StartProcess(const std::wstring& commandLine, int show) {
  std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
  line.push_back(L'\0');
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = WORD(show);
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &started)) {
    return GetLastError();
  }
  CloseHandle(started.hThread);
  KeepStartedProcess(started.hProcess);
  return 0;
}

unsigned SetErrorMode(unsigned mode) { return ::SetErrorMode(mode); }

uint32_t TickCount() { return GetTickCount(); }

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
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring wide(size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), wide.data(), n);
    ::WriteConsoleW(h, wide.data(), DWORD(wide.size()), &written, nullptr);
    return;
  }
  ::WriteFile(h, utf8.data(), DWORD(utf8.size()), &written, nullptr);
}

bool StandardIsConsole(int stream) {
  HANDLE h = Standard(stream);
  return h != nullptr && h != INVALID_HANDLE_VALUE && GetFileType(h) == FILE_TYPE_CHAR;
}

int PathKind(const std::wstring& path) {
  DWORD a = GetFileAttributesW(path.c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return 0;
  return (a & FILE_ATTRIBUTE_DIRECTORY) ? 1 : 2;
}

uint16_t LoadLibraryFrom(const std::vector<std::wstring>& candidates, uint32_t* error) {
  *error = ERROR_MOD_NOT_FOUND;
  for (const std::wstring& path : candidates) {
    HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module != nullptr) {
      uint16_t n = NumberOf(module);
      if (n != 0) return n;
      ::FreeLibrary(module);
      *error = ERROR_NOT_ENOUGH_MEMORY;
      return 0;
    }
    DWORD e = GetLastError();
    if (e != ERROR_MOD_NOT_FOUND && e != ERROR_FILE_NOT_FOUND && e != ERROR_PATH_NOT_FOUND) {
      *error = e;
      return 0;
    }
  }
  return 0;
}

bool FreeLibrary(uint16_t library) {
  HMODULE module = ModuleOf(library);
  return module != nullptr && ::FreeLibrary(module) != FALSE;
}

void* ProcAddress(uint16_t library, const char* name) {
  HMODULE module = ModuleOf(library);
  return module != nullptr ? reinterpret_cast<void*>(GetProcAddress(module, name)) : nullptr;
}

uint16_t ModuleHandleOf(const std::wstring& path) {
  HMODULE module = GetModuleHandleW(path.c_str());
  return module != nullptr ? NumberOf(module) : 0;
}

std::wstring ModulePathOf(uint16_t module) {
  if (module == 0) return ModulePath();
  HMODULE h = ModuleOf(module);
  return h != nullptr ? PathOf(h) : std::wstring();
}

}  // namespace w32host
