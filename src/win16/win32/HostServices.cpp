// The host's side of a program on the layer (win16/host.h) under Win32: the arguments of the
// system's command line split as Windows programs split them, lines on the standard streams in
// UTF-8, host paths (Windows paths) in DOS form, the first line of a file, and unattended runs.
// Windows keeps no Unix permission bits and a GUI program is not reopened in a terminal.
#include <string>
#include <vector>

#include "common/SecretLine.h"
#include "common/VisibleText.h"
#include "win16/host.h"
#include "win16/keyboard.h"
#include "win32/CommandLine.h"
#include "win32/Host.h"
#include "common/Names.h"
#include "win32/Text.h"

namespace win16 {
namespace {

std::vector<std::string>& Arguments() {
  static std::vector<std::string> arguments;
  return arguments;
}

HostReportWriter TheReportWriter = nullptr;

// Lowers the ASCII letters, as the file system compares names (enough to find a folder the
// program itself made at the front of a path it made).
char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }

}  // namespace

void SetHostArguments(int, char**) {
  Arguments().clear();
  for (const std::wstring& word : win32::SplitCommandLine(w32host::CommandLineTail())) {
    Arguments().push_back(win32::WideToUtf8(word));
  }
}

const char* HostProgramPath() {
  static const std::string path = win32::WideToUtf8(w32host::CommandLineProgram());
  return path.c_str();
}

int HostArgumentCount() { return int(Arguments().size()); }

const char* HostArgument(int index) {
  if (index < 0 || index >= HostArgumentCount()) return nullptr;
  return Arguments()[size_t(index)].c_str();
}

void HostWriteLine(int stream, LPCSTR ansi) {
  w32host::WriteStandard(stream, VisibleText(ansi != nullptr ? ansi : "", false) + "\n");
}

void HostWriteText(int stream, LPCSTR ansi) {
  w32host::WriteStandard(stream, VisibleText(ansi != nullptr ? ansi : "", true));
}

bool HostStreamIsTerminal(int stream) { return w32host::StandardIsConsole(stream); }

// No driver holds the console here.
void HostWriteLineAtEnd(int stream, LPCSTR ansi) { HostWriteLine(stream, ansi); }
void HostWriteLinesKeptForEnd() {}

void HostSetReportWriter(HostReportWriter writer) { TheReportWriter = writer; }
HostReportWriter HostCurrentReportWriter() { return TheReportWriter; }

// A DOS path here is a Windows path already; only a folder typed relative is given back so.
bool HostPathFromDos(LPCSTR dos, LPCSTR base, const char* hostBase, LPSTR host, int size) {
  if (dos == nullptr || host == nullptr || size <= 0) return false;
  std::string shown = win32::WideToUtf8(win32::HostPathOf(dos));
  if (base != nullptr && hostBase != nullptr && *hostBase != '\0') {
    size_t n = 0;
    while (base[n] != '\0' && dos[n] != '\0' && Lower(base[n]) == Lower(dos[n])) ++n;
    const bool inside = base[n] == '\0' && n > 0 &&
                        (dos[n] == '\0' || dos[n] == '\\' || base[n - 1] == '\\');
    if (inside) {
      std::string rest = win32::WideToUtf8(win32::HostPathOf(dos + n));
      if (!rest.empty() && rest[0] == '\\') rest.erase(0, 1);
      shown = hostBase;
      if (!rest.empty() && shown.back() != '\\' && shown.back() != '/') shown += '\\';
      shown += rest;
    }
  }
  if (shown.size() + 1 > size_t(size)) return false;
  for (size_t i = 0; i <= shown.size(); ++i) host[i] = shown[i];
  return true;
}

char HostSeparator() { return '\\'; }

bool HostPathToDos(const char* hostPath, LPSTR dos, int size) {
  if (hostPath == nullptr || *hostPath == '\0' || dos == nullptr || size <= 0) return false;
  std::wstring full;
  if (w32host::PathName(win32::Utf8ToWide(hostPath), 0, &full) != 0) return false;
  std::string oem = win32::WideToUtf8(full);
  if (oem.size() + 1 > size_t(size)) return false;
  for (size_t i = 0; i < oem.size(); ++i) dos[i] = oem[i];
  dos[oem.size()] = '\0';
  return true;
}

int HostPathKind(const char* hostPath) {
  if (hostPath == nullptr) return HostPathMissing;
  int kind = w32host::PathKind(win32::Utf8ToWide(hostPath));
  return kind == 0 ? HostPathMissing : kind == 1 ? HostPathFolder : HostPathOther;
}

int HostReadFirstLine(const char* hostPath, LPSTR buffer, int size) {
  if (hostPath == nullptr || buffer == nullptr || size <= 0) return HostLineUnreadable;
  buffer[0] = '\0';
  const bool input = std::string(hostPath) == "-";
  w32host::OpenResult file{-1, 0, 0};
  if (!input) {
    file = w32host::OpenFile(win32::Utf8ToWide(hostPath), 0, 0, 1, false);
    if (file.Handle == -1) return HostLineUnreadable;
  }
  auto read = [&](void* at, uint32_t count, uint32_t* done) {
    return input ? w32host::ReadStandardInput(at, count, done)
                 : w32host::ReadFile(file.Handle, at, count, done);
  };
  // The longest line that fits the buffer, then CR and LF (and room to see that it is longer).
  const size_t limit = size_t(size - 1) + 2;
  std::vector<char> bytes(limit);
  size_t got = 0;
  bool ended = false, failed = false;
  while (got < limit && !ended) {
    uint32_t n = 0;
    if (read(bytes.data() + got, uint32_t(limit - got), &n) != 0) failed = true;
    if (failed || n == 0) break;
    for (size_t i = got; i < got + n; ++i) {
      if (bytes[i] == '\n') {
        ended = true;
        got = i;
        break;
      }
    }
    if (!ended) got += n;
  }
  char probe = 0;
  uint32_t extra = 0;
  const bool more = !ended && !failed && got == limit &&
                    read(&probe, 1, &extra) == 0 && extra > 0;
  if (!input) w32host::CloseFile(file.Handle);
  return TakeSecretLine(bytes, got, failed, more, buffer, size);
}

int HostReadSecret(LPCSTR prompt, LPSTR buffer, int size) {
  if (buffer == nullptr || size <= 0) return HostLineUnreadable;
  buffer[0] = '\0';
  std::wstring line;
  if (!w32host::ReadConsoleSecret(win32::Utf8ToWide(prompt != nullptr ? prompt : ""), &line))
    return HostLineUnreadable;
  std::string utf8 = win32::WideToUtf8(line);
  for (wchar_t& c : line) c = 0;
  std::vector<char> bytes(utf8.begin(), utf8.end());
  for (char& c : utf8) c = 0;
  const size_t got = bytes.size();
  // Longer than a line of size - 1 characters can be: too long, as from a file.
  const bool more = got > size_t(size - 1);
  return TakeSecretLine(bytes, more ? 0 : got, false, more, buffer, size);
}

bool HostUnattended() { return w32host::Unattended(); }

bool HostIsPlainName(LPCSTR name) { return IsPlainWindowsName(name); }

// Windows files have no permission bits of this kind.
void HostSetNewFileMode(int) {}

// As on every host: a bare program name runs from the current folder only when this program
// made it there, so once a command is named only files of its bare name (with ".exe" when it
// has no extension, as the program search adds it) are remembered.
void HostExpectCommand(LPCSTR commandLine) {
  std::wstring word = w32host::ProgramWord(win32::Utf8ToWide(commandLine != nullptr ? commandLine : ""));
  if (word.empty() || word.find_first_of(L"\\/:") != std::wstring::npos) {
    w32host::ExpectMadeFileName(std::wstring());  // no bare name: no made file can matter
    return;
  }
  w32host::ExpectMadeFileName(word);
  if (word.find(L'.') == std::wstring::npos) w32host::ExpectMadeFileName(word + L".exe");
}

int HostOpenInTerminal() { return HostNotReopened; }
void HostReportReopenedStart() {}
void HostReportReopenedEnd(int) {}

}  // namespace win16
