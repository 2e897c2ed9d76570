// KERNEL program start: WinExec splits its command line into words, finds the program (a DOS
// path through the drive map, or a bare name: in the current folder when this program made that
// file there, else on PATH) and starts it with posix_spawn, never through a shell, without
// waiting. Owns the start hooks and the list of
// started children that WaitForStartedPrograms waits for.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <string>
#include <vector>

#include "posix/dos/DosHost.h"
#include "win16/host.h"
#include "win16/kernel.h"

extern char** environ;

namespace win16 {
namespace {

ProgramStartHooks StartHooks{nullptr, nullptr};
std::vector<pid_t> StartedPrograms;

// WinExec's error numbers.
constexpr UINT ExecFileNotFound = 2;
constexpr UINT ExecPathNotFound = 3;
constexpr UINT ExecAccessDenied = 5;
constexpr UINT ExecOutOfMemory = 8;
constexpr UINT ExecBadFormat = 11;
constexpr UINT ExecStarted = 33;  // any value above 31 means started

// Words separated by blanks and tabs; a double quote starts or ends a quoted stretch in which
// blanks belong to the word (the quotes themselves are dropped).
std::vector<std::string> SplitCommandLine(const char* line) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  bool quoted = false;
  for (const char* p = line; *p != '\0'; ++p) {
    if (*p == '"') {
      quoted = !quoted;
      inWord = true;
    } else if ((*p == ' ' || *p == '\t') && !quoted) {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += *p;
      inWord = true;
    }
  }
  if (inWord) words.push_back(word);
  return words;
}

bool IsExecutableFile(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The host file of the program word: a word with a folder part or a drive is a DOS path.
// A bare name is taken from the current folder only when this program made that file there
// (the current folder is where it unpacked, which others may have written to as well: a
// program of theirs under a common name never runs instead of the system's); otherwise it is
// looked up in the absolute folders of PATH, as a shell would (relative entries, which would
// mean the current folder again, are passed over). 0 with the host path, or WinExec's error
// number.
UINT FindProgram(const std::string& word, std::string& host) {
  if (word.find_first_of("\\/:") != std::string::npos) {
    dos::ResolvedPath path;
    WORD error = 0;
    if (!dos::DosToHost(word, path, error)) return error == 2 ? ExecFileNotFound : ExecPathNotFound;
    struct stat info;
    if (stat(path.Host.c_str(), &info) != 0) return dos::DosErrorFromErrno(errno, path.Host) == 3 ? ExecPathNotFound : ExecFileNotFound;
    if (S_ISDIR(info.st_mode)) return ExecAccessDenied;
    host = path.Host;
    return 0;
  }
  if (IsExecutableFile(word)) {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) != nullptr && dos::IsMadeFile(std::string(cwd) + "/" + word)) {
      host = "./" + word;
      return 0;
    }
  }
  const char* path = std::getenv("PATH");
  std::string list = path != nullptr ? path : "/usr/bin:/bin";
  size_t i = 0;
  while (i <= list.size()) {
    size_t end = list.find(':', i);
    if (end == std::string::npos) end = list.size();
    std::string folder = list.substr(i, end - i);
    i = end + 1;
    if (folder.empty() || folder[0] != '/') continue;
    std::string candidate = folder + "/" + word;
    if (IsExecutableFile(candidate) && access(candidate.c_str(), X_OK) == 0) {
      host = candidate;
      return 0;
    }
  }
  return ExecFileNotFound;
}

// An argument: a DOS path on a mapped drive ("D:\DATA\A.ZIP") becomes its host path, so that
// the started host program can open it; every other word passes as it is.
std::string HostArgument(const std::string& word) {
  if (word.size() >= 3 && std::isalpha(static_cast<unsigned char>(word[0])) && word[1] == ':' &&
      (word[2] == '\\' || word[2] == '/')) {
    dos::ResolvedPath path;
    WORD error = 0;
    if (dos::DosToHost(word, path, error)) return path.Host;
  }
  return word;
}

UINT ExecErrorOf(int error) {
  switch (error) {
    case ENOENT: return ExecFileNotFound;
    case ENOTDIR: return ExecPathNotFound;
    case EACCES:
    case EPERM:
    case ETXTBSY: return ExecAccessDenied;
    case ENOMEM:
    case E2BIG:
    case EAGAIN: return ExecOutOfMemory;
    default: return ExecBadFormat;  // ENOEXEC, ELIBBAD, EINVAL ...: not a program the host runs
  }
}

}  // namespace

void HostExpectCommand(LPCSTR commandLine) {
  std::vector<std::string> words = SplitCommandLine(commandLine != nullptr ? commandLine : "");
  if (words.empty() || words[0].find_first_of("\\/:") != std::string::npos) {
    dos::ExpectMadeFileName(std::string());  // no bare name: no made file can matter
    return;
  }
  // The host name FindProgram asks about for this word.
  dos::ExpectMadeFileName(words[0]);
}

UINT WinExec(LPCSTR commandLine, UINT show) {
  (void)show;
  if (commandLine == nullptr) return ExecFileNotFound;
  std::vector<std::string> words = SplitCommandLine(commandLine);
  if (words.empty()) return ExecFileNotFound;
  std::string program;
  UINT error = FindProgram(words[0], program);
  if (error != 0) return error;
  if (access(program.c_str(), X_OK) != 0) return ExecAccessDenied;

  std::vector<std::string> arguments;
  arguments.push_back(words[0]);
  for (size_t i = 1; i < words.size(); ++i) arguments.push_back(HostArgument(words[i]));
  std::vector<char*> argv;
  for (auto& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);

  // The child starts with the host's default signal handling and nothing blocked, whatever
  // the layer changed for itself (the terminal driver, the file-size signal).
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigset_t defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int s : {SIGINT, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU, SIGPIPE, SIGXFSZ, SIGWINCH, SIGCHLD, SIGHUP, SIGTERM}) {
    sigaddset(&defaults, s);
  }
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  if (StartHooks.Before != nullptr) StartHooks.Before();
  pid_t child = 0;
  // glibc's posix_spawn reports a failing exec as its result, so a program that cannot run is
  // told from one that started.
  int result = posix_spawn(&child, program.c_str(), nullptr, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  if (result != 0) {
    if (StartHooks.AfterFailure != nullptr) StartHooks.AfterFailure();
    return ExecErrorOf(result);
  }
  StartedPrograms.push_back(child);
  return ExecStarted;
}

void SetProgramStartHooks(const ProgramStartHooks& hooks) { StartHooks = hooks; }

int WaitForStartedPrograms() {
  int result = 0;
  for (pid_t child : StartedPrograms) {
    int status = 0;
    int waited;
    while ((waited = waitpid(child, &status, 0)) < 0 && errno == EINTR) {
    }
    if (waited < 0 || result != 0) continue;
    if (WIFEXITED(status)) result = WEXITSTATUS(status);
    else if (WIFSIGNALED(status)) result = 128 + WTERMSIG(status);
  }
  StartedPrograms.clear();
  return result;
}

}  // namespace win16
