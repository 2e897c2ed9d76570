// The Win32 side of the console a program of host options writes to: attaching a GUI program
// to the console it was started from, standard input, a secret typed without echo; and the programs WinExec started, to be waited for. Called by
// win32/LayerMain.cpp, win32/HostServices.cpp, win32/HostKernel.cpp and win32/Kernel.cpp.

#include "win32/Host.h"

#include <windows.h>

#include <string>
#include <vector>

namespace w32host {
namespace {

bool Usable(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }

// The console input's mode while a secret is typed, put back by Ctrl+C and Ctrl+Break too.
HANDLE SecretInput = nullptr;
DWORD SavedInputMode = 0;

BOOL WINAPI RestoreEcho(DWORD) {
  if (SecretInput != nullptr) SetConsoleMode(SecretInput, SavedInputMode);
  return FALSE;  // the default handler ends the program
}

std::vector<HANDLE>& StartedProcesses() {
  static std::vector<HANDLE> started;
  return started;
}

}  // namespace

void KeepStartedProcess(void* process) { StartedProcesses().push_back(static_cast<HANDLE>(process)); }

int WaitForStartedProcesses() {
  int result = 0;
  for (HANDLE process : StartedProcesses()) {
    DWORD code = 0;
    if (WaitForSingleObject(process, INFINITE) == WAIT_OBJECT_0 && GetExitCodeProcess(process, &code) &&
        result == 0) {
      result = int(code);
    }
    CloseHandle(process);
  }
  StartedProcesses().clear();
  return result;
}

void AttachParentConsole() {
  const bool output = Usable(GetStdHandle(STD_OUTPUT_HANDLE));
  const bool error = Usable(GetStdHandle(STD_ERROR_HANDLE));
  const bool input = Usable(GetStdHandle(STD_INPUT_HANDLE));
  if (output && error && input) return;
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
  auto open = [](const wchar_t* name, DWORD access) {
    return CreateFileW(name, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                       nullptr);
  };
  if (!output) SetStdHandle(STD_OUTPUT_HANDLE, open(L"CONOUT$", GENERIC_READ | GENERIC_WRITE));
  if (!error) SetStdHandle(STD_ERROR_HANDLE, open(L"CONOUT$", GENERIC_READ | GENERIC_WRITE));
  if (!input) SetStdHandle(STD_INPUT_HANDLE, open(L"CONIN$", GENERIC_READ | GENERIC_WRITE));
}

uint32_t ReadStandardInput(void* buffer, uint32_t count, uint32_t* done) {
  *done = 0;
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  if (!Usable(in)) return ERROR_INVALID_HANDLE;
  DWORD n = 0;
  if (!::ReadFile(in, buffer, count, &n, nullptr)) {
    const DWORD e = GetLastError();
    return e == ERROR_BROKEN_PIPE ? 0 : e;  // a pipe closed by its writer is the end
  }
  *done = n;
  return 0;
}

bool ReadConsoleSecret(const std::wstring& prompt, std::wstring* line) {
  line->clear();
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (!Usable(in) || !GetConsoleMode(in, &mode)) return false;
  HANDLE out = GetStdHandle(STD_ERROR_HANDLE);
  DWORD outMode = 0;
  if (!Usable(out) || !GetConsoleMode(out, &outMode)) out = GetStdHandle(STD_OUTPUT_HANDLE);
  SecretInput = in;
  SavedInputMode = mode;
  SetConsoleCtrlHandler(RestoreEcho, TRUE);
  SetConsoleMode(in, (mode | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT) & ~DWORD(ENABLE_ECHO_INPUT));
  // The prompt once echo is off: what is typed after it is never shown.
  DWORD written = 0;
  if (Usable(out)) WriteConsoleW(out, prompt.data(), DWORD(prompt.size()), &written, nullptr);
  wchar_t buffer[512];
  bool ended = false;
  while (!ended) {
    DWORD n = 0;
    if (!ReadConsoleW(in, buffer, DWORD(std::size(buffer)), &n, nullptr) || n == 0) break;
    for (DWORD i = 0; i < n; ++i) {
      if (buffer[i] == L'\n') {
        ended = true;
        break;
      }
      if (buffer[i] != L'\r') *line += buffer[i];
    }
  }
  SecureZeroMemory(buffer, sizeof buffer);
  SetConsoleMode(in, mode);
  SetConsoleCtrlHandler(RestoreEcho, FALSE);
  SecretInput = nullptr;
  if (Usable(out)) WriteConsoleW(out, L"\r\n", 2, &written, nullptr);
  return true;
}

}  // namespace w32host
