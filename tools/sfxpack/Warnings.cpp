// Warnings about a self-extractor that packs but may not do what its maker expects: no default
// folder (the files then go to the user's TEMP folder), and a command run when done whose
// program is neither an executable entry of the archive nor a program on this host's PATH.
// One line each on standard error; -q leaves them out. Called by Pack once the entries are
// written.
#include <cstdio>
#include <string>
#include <vector>

#include "Host.h"
#include "SfxPack.h"

namespace sfxpack {
namespace {

void Warn(const std::string& text) {
  const std::string line = "sfxpack: warning: " + Printable(text) + "\n";
  WriteError(line.data(), line.size());
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }

bool SameName(const std::string& a, const std::string& b, bool ignoreCase) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ignoreCase ? Lower(a[i]) != Lower(b[i]) : a[i] != b[i]) return false;
  }
  return true;
}

// The program of a command line as the stub starts it: the text up to the first blank (a
// double-quoted first word up to its closing quote).
std::string ProgramOf(const std::string& command) {
  if (!command.empty() && command[0] == '"') {
    const size_t end = command.find('"', 1);
    return command.substr(1, end == std::string::npos ? std::string::npos : end - 1);
  }
  return command.substr(0, command.find(' '));
}

// The program as an entry name: '\' as '/', a leading "./" dropped; empty for a path that does
// not count from the target folder (a drive, a root).
std::string AsEntryName(std::string program) {
  for (char& c : program) {
    if (c == '\\') c = '/';
  }
  while (program.rfind("./", 0) == 0) program.erase(0, 2);
  if (program.empty() || program[0] == '/' || (program.size() > 1 && program[1] == ':')) return {};
  return program;
}

// An entry that this stub can start: on Linux a file with an execute bit (made on Unix); on
// Windows a program file by its extension, the extension also left off as the system allows.
bool IsStartableEntry(const Entry& e, const std::string& program, bool windows) {
  if (e.IsFolder()) return false;
  if (!windows) {
    const bool unix = (e.VersionMadeBy >> 8) == HostUnix;
    return SameName(e.Name, program, false) && unix && ((e.ExternalAttributes >> 16) & 0111) != 0;
  }
  for (const char* extension : {"", ".exe", ".com", ".bat", ".cmd"}) {
    const std::string name = program + extension;
    if (!SameName(e.Name, name, true)) continue;
    const std::string tail = name.size() >= 4 ? name.substr(name.size() - 4) : "";
    for (const char* runs : {".exe", ".com", ".bat", ".cmd"}) {
      if (SameName(tail, runs, true)) return true;
    }
  }
  return false;
}

}  // namespace

void WarnAboutSettings(const Options& o, const std::vector<Entry>& entries, bool windowsStub) {
  if (o.Quiet) return;
  if (o.Folder.empty()) {
    Warn("no --folder: the self-extractor proposes (and with --auto unzips into) the user's "
         "TEMP folder");
  }
  if (o.Run.empty()) return;
  const std::string program = ProgramOf(o.Run);
  const std::string entry = AsEntryName(program);
  for (const Entry& e : entries) {
    if (!entry.empty() && IsStartableEntry(e, entry, windowsStub)) return;
  }
#ifdef _WIN32
  const bool sameKind = windowsStub;
#else
  const bool sameKind = !windowsStub;
#endif
  // A program of another kind of system cannot be looked for here.
  if (!sameKind || FindsProgram(program)) return;
  Warn("--run " + program + " is neither a program in the archive" +
       (windowsStub ? "" : " (a file with its execute bit)") +
       " nor on this system's PATH: the self-extractor may not be able to start it");
}

}  // namespace sfxpack
