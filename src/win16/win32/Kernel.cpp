// KERNEL on Win32: the version, the executable's path and modules, libraries, the profile,
// the environment (UTF-16 from the system, UTF-8 to the program), the Windows directory and
// starting programs.
// Memory, aborts, strings and the settings are the shared code of common/.
#include <cstdlib>
#include <string>
#include <vector>

#include "common/ListText.h"
#include "common/Settings.h"
#include "win16/kernel.h"
#include "win16/keyboard.h"
#include "win32/Host.h"
#include "win32/Text.h"

namespace win16 {
namespace {

int CachedVersion = -1;

// Win32 error codes to the platform's LoadLibrary and WinExec error numbers.
UINT StartError(uint32_t error) {
  switch (error) {
    case 2: return 2;     // file not found
    case 3: return 3;     // path not found
    case 5: return 5;     // access denied
    case 8: case 14: return 8;  // out of memory
    case 126: return 2;   // module not found
    case 193: case 216: return 11;  // not a valid executable for this system
    default: return 2;
  }
}

}  // namespace

namespace settings {
void ResetKernelSettings() { CachedVersion = -1; }
}  // namespace settings

UINT SetErrorMode(UINT mode) { return UINT(w32host::SetErrorMode(mode)); }

DWORD GetVersion() {
  if (CachedVersion < 0) {
    std::string text = settings::Text("VERSION", "3.95");
    unsigned major = 3, minor = 95;
    char dot = 0;
    const char* p = text.c_str();
    char* end = nullptr;
    unsigned long a = std::strtoul(p, &end, 10);
    if (end != p && *end == '.') {
      dot = '.';
      const char* q = end + 1;
      unsigned long b = std::strtoul(q, &end, 10);
      if (end != q && *end == '\0' && a < 256 && b < 256) {
        major = unsigned(a);
        minor = unsigned(b);
      }
    }
    (void)dot;
    CachedVersion = int(major | (minor << 8));
  }
  return DWORD(CachedVersion);
}

int GetModuleFileName(HINSTANCE instance, LPSTR buffer, int size) {
  // The program's own instance (1) and 0 are the executable; other numbers are modules.
  std::wstring path = instance <= 1 ? w32host::ModulePath() : w32host::ModulePathOf(instance);
  return win32::CopyOut(win32::WideToUtf8(path), buffer, size);
}

HMODULE GetModuleHandle(LPCSTR path) {
  if (path == nullptr) return 0;
  std::wstring wide = win32::HostPathOf(path);
  if (lstrcmpi(path, "") == 0) return 0;
  std::wstring self = w32host::ModulePath();
  if (_wcsicmp(wide.c_str(), self.c_str()) == 0) return 1;
  return w32host::ModuleHandleOf(wide);
}

// Looked up in the WIN16_LIBPATH folders (';'-separated here), then in the system folder;
// never in the current folder or the executable's own one, where a file dropped next to a
// downloaded program would be run in its place.
HINSTANCE LoadLibrary(LPCSTR name) {
  if (name == nullptr || *name == '\0') return 2;
  std::wstring file = win32::Utf8ToWide(name);
  std::vector<std::wstring> candidates;
  bool hasFolder = file.find_first_of(L"\\/:") != std::wstring::npos;
  if (hasFolder) {
    candidates.push_back(file);
  } else {
    for (const std::string& folder : SplitList(settings::Text("LIBPATH", ""), ';')) {
      if (!folder.empty()) candidates.push_back(win32::Utf8ToWide(folder) + L"\\" + file);
    }
    std::wstring system = w32host::SystemDirectory();
    if (!system.empty()) candidates.push_back(system + L"\\" + file);
  }
  uint32_t error = 0;
  uint16_t library = w32host::LoadLibraryFrom(candidates, &error);
  return library != 0 ? library : HINSTANCE(StartError(error));
}

BOOL FreeLibrary(HINSTANCE library) { return w32host::FreeLibrary(library) ? TRUE : FALSE; }

FARPROC GetProcAddress(HINSTANCE library, LPCSTR name) {
  return reinterpret_cast<FARPROC>(w32host::ProcAddress(library, name));
}

int GetProfileString(LPCSTR section, LPCSTR key, LPCSTR defaultText, LPSTR buffer, int size) {
  std::wstring text = w32host::ProfileString(win32::Utf8ToWide(section ? section : ""),
                                             win32::Utf8ToWide(key ? key : ""),
                                             win32::Utf8ToWide(defaultText ? defaultText : ""));
  return win32::CopyOut(win32::WideToUtf8(text), buffer, size);
}

LPCSTR GetDOSEnvironment() {
  static std::vector<char> block;
  block.clear();
  for (const std::wstring& entry : w32host::EnvironmentEntries()) {
    std::string oem = win32::WideToUtf8(entry);
    block.insert(block.end(), oem.begin(), oem.end());
    block.push_back('\0');
  }
  block.push_back('\0');
  return block.data();
}

UINT GetWindowsDirectory(LPSTR buffer, UINT size) {
  return UINT(win32::CopyOut(win32::WideToUtf8(w32host::WindowsDirectory()), buffer, int(size)));
}

UINT WinExec(LPCSTR commandLine, UINT show) {
  if (commandLine == nullptr || *commandLine == '\0') return 2;
  uint32_t error = w32host::StartProcess(win32::Utf8ToWide(commandLine), int(show));
  return error == 0 ? 33 : StartError(error);
}

void SetProgramStartHooks(const ProgramStartHooks&) {}
int WaitForStartedPrograms() { return w32host::WaitForStartedProcesses(); }

}  // namespace win16
