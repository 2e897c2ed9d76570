// The host's side of a program on the layer (win16/host.h): the arguments LayerMain was given,
// lines on the standard streams, host paths in DOS form, whether anyone can answer, permission
// bits of written files, and reopening the program in a terminal emulator. Owns the argument
// list; LayerMain fills it.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "posix/dos/DosHost.h"
#include "posix/System.h"
#include "win16/driver.h"
#include "common/ListText.h"
#include "common/SecretLine.h"
#include "common/VisibleText.h"
#include "win16/host.h"

extern char** environ;

namespace win16 {
namespace {

std::vector<std::string>& Arguments() {
  static std::vector<std::string> arguments;
  return arguments;
}

std::string& ProgramPath() {
  static std::string path;
  return path;
}

// Lines kept for the end (HostWriteLineAtEnd), with their streams.
std::vector<std::pair<int, std::string>>& LinesAtEnd() {
  static std::vector<std::pair<int, std::string>> lines;
  return lines;
}

HostReportWriter TheReportWriter = nullptr;

// Set in the environment of the program reopened in a terminal emulator, so that a terminal
// emulator that gives it no terminal all the same cannot make it reopen itself for ever. Its
// value names the report file: an empty file in a folder of the first program's own (mode
// 0700), into which the reopened program writes "started" when it begins and its exit status
// when it ends. A terminal emulator's own status says little (xterm ends 0 when it cannot open
// its display, others return at once and run the program on), the report says what happened.
constexpr const char* ReopenedVariable = "WIN16_REOPENED";
constexpr const char* ReportStarted = "started\n";
// The screen the dialogs are laid out for (the terminal driver's smallest).
constexpr int DialogCols = 80;
constexpr int DialogRows = 25;

std::FILE* StreamOf(int stream) { return stream == HostOutput ? stdout : stderr; }

std::string ExecutableHostPath() {
  char buffer[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return {};
  buffer[n] = '\0';
  return buffer;
}

// The process's user, read once: nothing in the program changes it.
uid_t EffectiveUser() {
  static const uid_t user = geteuid();
  return user;
}

// The terminal emulator's name behind program: its base name, through the links of a
// command found on PATH (x-terminal-emulator is a link to the one chosen), without the
// ".wrapper" of Debian's wrappers.
std::string TerminalKind(const std::string& program) {
  std::string path = program;
  if (program.find('/') == std::string::npos) {
    const char* search = std::getenv("PATH");
    for (const std::string& folder : SplitList(search != nullptr ? search : "", ':')) {
      const std::string candidate = folder + "/" + program;
      if (access(candidate.c_str(), X_OK) == 0) {
        path = candidate;
        break;
      }
    }
  }
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) != nullptr) path = resolved;
  std::string name = path.substr(path.rfind('/') + 1);
  const std::string wrapper = ".wrapper";
  if (name.size() > wrapper.size() && name.compare(name.size() - wrapper.size(), wrapper.size(), wrapper) == 0)
    name.resize(name.size() - wrapper.size());
  return name;
}

// The words that ask a terminal emulator for a window of cols x rows cells, as each of the
// common ones takes them; none for one not known.
std::vector<std::string> SizeWords(const std::string& kind, int cols, int rows) {
  const std::string size = std::to_string(cols) + "x" + std::to_string(rows);
  if (kind == "xterm" || kind == "uxterm" || kind == "lxterm" || kind == "koi8rxterm" ||
      kind == "rxvt" || kind == "urxvt" || kind == "rxvt-unicode" || kind == "aterm" ||
      kind == "eterm" || kind == "Eterm" || kind == "st" || kind == "stterm")
    return {kind == "st" || kind == "stterm" ? "-g" : "-geometry", size};
  if (kind == "gnome-terminal" || kind == "mate-terminal" || kind == "xfce4-terminal" ||
      kind == "terminator" || kind == "lxterminal" || kind == "tilix" || kind == "sakura" ||
      kind == "qterminal" || kind == "terminology")
    return {"--geometry=" + size};
  if (kind == "konsole")
    return {"-p", "TerminalColumns=" + std::to_string(cols), "-p", "TerminalRows=" + std::to_string(rows)};
  if (kind == "kitty")
    return {"-o", "initial_window_width=" + std::to_string(cols) + "c", "-o",
            "initial_window_height=" + std::to_string(rows) + "c", "-o", "remember_window_size=no"};
  if (kind == "alacritty")
    return {"-o", "window.dimensions.columns=" + std::to_string(cols), "-o",
            "window.dimensions.lines=" + std::to_string(rows)};
  if (kind == "foot") return {"--window-size-chars=" + size};
  return {};
}

// Starts program with the size the dialogs need, "-e", the executable and the arguments, and
// waits for it. Its exit status, or -1 when it could not be started. The terminal emulator
// never gets the program as a lone word after -e: xterm (and others) hand a lone word they
// cannot run to the shell as a command line, which would read a file name holding ';' or
// '$(...)' as commands (a downloaded file that is removed just after its start cannot be run).
// /bin/sh is given the path as its $0 and runs it with exec, quoted, so the name is never
// parsed.
int RunTerminal(const std::string& program, const std::string& self) {
  std::vector<std::string> words = {program};
  for (const std::string& w : SizeWords(TerminalKind(program), DialogCols, DialogRows)) words.push_back(w);
  for (const char* w : {"-e", "/bin/sh", "-c", "exec \"$0\" \"$@\""}) words.push_back(w);
  words.push_back(self);
  for (const std::string& a : Arguments()) words.push_back(a);
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  if (posix_spawnp(&child, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

}  // namespace

void SetHostArguments(int argc, char** argv) {
  Arguments().clear();
  ProgramPath() = argc > 0 && argv[0] != nullptr ? argv[0] : "";
  for (int i = 1; i < argc; ++i) Arguments().push_back(argv[i]);
}

const char* HostProgramPath() { return ProgramPath().c_str(); }

int HostArgumentCount() { return int(Arguments().size()); }

const char* HostArgument(int index) {
  if (index < 0 || index >= HostArgumentCount()) return nullptr;
  return Arguments()[size_t(index)].c_str();
}

void HostWriteLine(int stream, LPCSTR ansi) {
  std::FILE* out = StreamOf(stream);
  std::fputs(VisibleText(ansi != nullptr ? ansi : "", false).c_str(), out);
  std::fputc('\n', out);
  std::fflush(out);
}

void HostWriteText(int stream, LPCSTR ansi) {
  std::FILE* out = StreamOf(stream);
  std::fputs(VisibleText(ansi != nullptr ? ansi : "", true).c_str(), out);
  std::fflush(out);
}

// Asked once per stream: the progress line asks for every entry.
bool HostStreamIsTerminal(int stream) {
  static const bool output = isatty(STDOUT_FILENO) != 0;
  static const bool error = isatty(STDERR_FILENO) != 0;
  return stream == HostOutput ? output : error;
}

void HostWriteLineAtEnd(int stream, LPCSTR ansi) {
  if (driver::Current().SharesTerminal()) {
    LinesAtEnd().emplace_back(stream, ansi != nullptr ? ansi : "");
    return;
  }
  HostWriteLine(stream, ansi);
}

void HostWriteLinesKeptForEnd() {
  for (const auto& [stream, line] : LinesAtEnd()) HostWriteLine(stream, line.c_str());
  LinesAtEnd().clear();
}

void HostSetReportWriter(HostReportWriter writer) { TheReportWriter = writer; }
HostReportWriter HostCurrentReportWriter() { return TheReportWriter; }

bool HostPathFromDos(LPCSTR dos, LPCSTR base, const char* hostBase, LPSTR host, int size) {
  if (dos == nullptr || host == nullptr || size <= 0) return false;
  dos::ResolvedPath path, folder;
  WORD error = 0;
  if (!dos::DosToHost(dos, path, error)) return false;
  std::string shown = path.Host;
  // Both resolved the same way, so the folder's host form is a prefix of the path's exactly
  // when the path lies inside it.
  if (base != nullptr && hostBase != nullptr && *hostBase != '\0' &&
      dos::DosToHost(base, folder, error)) {
    const std::string& root = folder.Host;
    const bool inside = path.Host.compare(0, root.size(), root) == 0 &&
                        (path.Host.size() == root.size() || path.Host[root.size()] == '/' ||
                         root == "/");
    if (inside) {
      std::string rest = path.Host.substr(root.size());
      if (!rest.empty() && rest[0] == '/') rest.erase(0, 1);
      shown = hostBase;
      if (!rest.empty() && shown.back() != '/') shown += '/';
      shown += rest;
    }
  }
  if (shown.size() + 1 > size_t(size)) return false;
  std::memcpy(host, shown.c_str(), shown.size() + 1);
  return true;
}

char HostSeparator() { return '/'; }

bool HostPathToDos(const char* hostPath, LPSTR dos, int size) {
  if (hostPath == nullptr || *hostPath == '\0' || dos == nullptr || size <= 0) return false;
  std::string host = hostPath;
  if (host[0] != '/') {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == nullptr) return false;
    host = std::string(cwd) + "/" + host;
  }
  std::string oem;
  if (!dos::HostToDos(host, oem)) return false;
  if (oem.size() + 1 > size_t(size)) return false;
  for (size_t i = 0; i < oem.size(); ++i) dos[i] = oem[i];
  dos[oem.size()] = '\0';
  return true;
}

int HostPathKind(const char* hostPath) {
  struct stat info;
  if (hostPath == nullptr || stat(hostPath, &info) != 0) return HostPathMissing;
  return S_ISDIR(info.st_mode) ? HostPathFolder : HostPathOther;
}

int HostReadFirstLine(const char* hostPath, LPSTR buffer, int size) {
  if (hostPath == nullptr || buffer == nullptr || size <= 0) return HostLineUnreadable;
  KeepSecretsOutOfCoreDumps();  // the line is a password
  buffer[0] = '\0';
  const bool standardInput = std::strcmp(hostPath, "-") == 0;
  const int fd = standardInput ? STDIN_FILENO : open(hostPath, O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return HostLineUnreadable;
  // The longest line that fits the buffer, then CR and LF (and room to see that it is longer).
  const size_t limit = size_t(size - 1) + 2;
  std::vector<char> bytes(limit);
  size_t got = 0;
  bool ended = false;
  bool failed = false;
  while (got < limit && !ended) {
    const ssize_t n = read(fd, bytes.data() + got, limit - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failed = true;
    if (n <= 0) break;
    for (size_t i = got; i < got + size_t(n); ++i) {
      if (bytes[i] == '\n') {
        ended = true;
        got = i;  // the line ends here
        break;
      }
    }
    if (!ended) got += size_t(n);
  }
  // Without a line feed the file must have ended within the limit.
  char probe = 0;
  const bool more = !ended && !failed && got == limit && read(fd, &probe, 1) > 0;
  if (!standardInput) close(fd);
  return TakeSecretLine(bytes, got, failed, more, buffer, size);
}

namespace {

// The terminal's settings while a secret is typed, put back by the signals that end the
// program as well, so that a Ctrl+C at the prompt never leaves the terminal without echo.
struct termios SavedTerminal;
volatile sig_atomic_t TerminalSaved = 0;
constexpr int PromptSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};
struct sigaction PreviousActions[std::size(PromptSignals)];

void RestoreTerminalAndRaise(int signal) {
  if (TerminalSaved) tcsetattr(STDIN_FILENO, TCSAFLUSH, &SavedTerminal);
  TerminalSaved = 0;
  for (size_t i = 0; i < std::size(PromptSignals); ++i)
    sigaction(PromptSignals[i], &PreviousActions[i], nullptr);
  if (write(STDERR_FILENO, "\n", 1) < 0) {
    // Nothing to be done: the program ends.
  }
  raise(signal);
}

}  // namespace

int HostReadSecret(LPCSTR prompt, LPSTR buffer, int size) {
  if (buffer == nullptr || size <= 0) return HostLineUnreadable;
  buffer[0] = '\0';
  if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &SavedTerminal) != 0) return HostLineUnreadable;
  KeepSecretsOutOfCoreDumps();
  struct sigaction action {};
  action.sa_handler = RestoreTerminalAndRaise;
  sigemptyset(&action.sa_mask);
  for (size_t i = 0; i < std::size(PromptSignals); ++i)
    sigaction(PromptSignals[i], &action, &PreviousActions[i]);
  struct termios quiet = SavedTerminal;
  quiet.c_lflag &= tcflag_t(~(ECHO | ECHONL));
  quiet.c_lflag |= ICANON;
  TerminalSaved = 1;
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  // The prompt once echo is off: what is typed after it is never shown.
  std::FILE* out = isatty(STDERR_FILENO) ? stderr : stdout;
  std::fputs(VisibleText(prompt != nullptr ? prompt : "", false).c_str(), out);
  std::fflush(out);
  // The line is read byte by byte, so that nothing typed after it is taken from the terminal.
  const size_t limit = size_t(size - 1) + 2;
  std::vector<char> bytes(limit);
  size_t got = 0;
  bool ended = false, failed = false;
  while (got < limit) {
    char c = 0;
    const ssize_t n = read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failed = true;
    if (n <= 0) break;
    if (c == '\n') {
      ended = true;
      break;
    }
    bytes[got++] = c;
  }
  bool more = false;
  if (!ended && !failed && got == limit) {
    // Too long: the rest of the line is read and dropped, not left for whoever reads next.
    more = true;
    for (char c = 0; read(STDIN_FILENO, &c, 1) == 1 && c != '\n';) c = 0;
  }
  tcsetattr(STDIN_FILENO, TCSANOW, &SavedTerminal);
  TerminalSaved = 0;
  for (size_t i = 0; i < std::size(PromptSignals); ++i)
    sigaction(PromptSignals[i], &PreviousActions[i], nullptr);
  std::fputc('\n', out);
  std::fflush(out);
  // Ctrl+D on an empty line: nothing was typed.
  if (!ended && got == 0) failed = true;
  return TakeSecretLine(bytes, got, failed, more, buffer, size);
}

bool HostIsPlainName(LPCSTR) { return true; }

namespace {

// The report file of a reopened program, opened only when it is the empty or already started
// regular file of this user that the first program made: never created, never through a link.
std::string& ReportPath() {
  static std::string path;
  return path;
}

int OpenReport() {
  const std::string& path = ReportPath();
  if (path.empty() || path[0] != '/') return -1;
  const int fd = open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != EffectiveUser() ||
      info.st_nlink != 1 || info.st_size > 16) {
    close(fd);
    return -1;
  }
  return fd;
}

void WriteReport(const std::string& text) {
  const int fd = OpenReport();
  if (fd < 0) return;
  if (ftruncate(fd, 0) == 0 && pwrite(fd, text.data(), text.size(), 0) < 0) {
    // Nothing to be done: the first program then goes by the terminal emulator's status.
  }
  close(fd);
}

// What the report file says: the reopened program's exit status, ReportNone when it never
// started, ReportNoStatus when it started but did not end by returning (a closed window).
constexpr int ReportNone = -1;
constexpr int ReportNoStatus = -2;
int ReadReport(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return ReportNone;
  char text[17] = {};
  const ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0) return ReportNone;
  char* end = nullptr;
  const long status = std::strtol(text, &end, 10);
  if (end != text && *end == '\n' && status >= 0 && status <= 255) return int(status);
  return ReportNoStatus;
}

// A private folder for the report file (TMPDIR, else /tmp), or an empty path.
std::string MakeReportFile(std::string& folder) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && base[0] == '/' ? base : "/tmp") +
                        "/win16-reopen-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return {};
  folder = pattern;
  std::string path = folder + "/report";
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    rmdir(folder.c_str());
    folder.clear();
    return {};
  }
  close(fd);
  return path;
}

}  // namespace

// The variable is taken out of the environment here, so that programs this one starts (the
// command run when done) neither report nor count as reopened.
void HostReportReopenedStart() {
  const char* path = std::getenv(ReopenedVariable);
  if (path == nullptr || *path == '\0') return;
  ReportPath() = path;
  unsetenv(ReopenedVariable);
  WriteReport(ReportStarted);
}

void HostReportReopenedEnd(int status) { WriteReport(std::to_string(status & 0xFF) + "\n"); }

int HostOpenInTerminal() {
  // Any terminal on a standard stream means a person at a shell, not a desktop's double-click.
  if (isatty(STDIN_FILENO) || isatty(STDOUT_FILENO) || isatty(STDERR_FILENO)) return HostNotReopened;
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((display == nullptr || *display == '\0') && (wayland == nullptr || *wayland == '\0'))
    return HostNotReopened;
  if (const char* driver = std::getenv("WIN16_DRIVER"); driver != nullptr && *driver != '\0')
    return HostNotReopened;
  if (!ReportPath().empty()) return HostNotReopened;
  if (const char* again = std::getenv(ReopenedVariable); again != nullptr && *again != '\0')
    return HostNotReopened;
  const std::string self = ExecutableHostPath();
  if (self.empty()) return HostNoTerminal;
  // The program's own file must still be there, as the file that runs now: a file removed
  // since the start (a browser's temporary copy) or replaced by another is not started again.
  struct stat named, running;
  if (stat(self.c_str(), &named) != 0 || stat("/proc/self/exe", &running) != 0 ||
      named.st_dev != running.st_dev || named.st_ino != running.st_ino) {
    return HostNotReopened;
  }
  std::string folder;
  const std::string report = MakeReportFile(folder);
  if (report.empty()) return HostNoTerminal;
  setenv(ReopenedVariable, report.c_str(), 1);
  std::vector<std::string> candidates;
  if (const char* terminal = std::getenv("TERMINAL"); terminal != nullptr && *terminal != '\0')
    candidates.push_back(terminal);
  candidates.push_back("x-terminal-emulator");
  candidates.push_back("xterm");
  int result = HostNoTerminal;
  for (const std::string& program : candidates) {
    const int status = RunTerminal(program, self);
    if (status < 0) continue;
    const int reported = ReadReport(report);
    if (reported >= 0) {
      result = reported;
    } else if (reported == ReportNoStatus) {
      // Started but ended without a word: the window was closed, or the program was killed.
      result = status != 0 ? status : 1;
    } else if (status == 0) {
      // A terminal emulator that hands the program to a server of its own and returns: the
      // program runs there, and its status is not ours to know.
      result = 0;
    } else {
      continue;  // it never ran the program (no display, say): try the next one
    }
    break;
  }
  unlink(report.c_str());
  rmdir(folder.c_str());
  unsetenv(ReopenedVariable);
  return result;
}

}  // namespace win16
