// Signal-time restoration of the terminal. Everything a handler touches is set up beforehand in
// plain static storage; the handler itself calls write, tcsetattr, sigaction and raise only.
#include "drivers/tty/Restore.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define SFX_TTY_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SFX_TTY_SANITIZER 1
#endif
#endif
#ifdef SFX_TTY_SANITIZER
#include <sanitizer/common_interface_defs.h>
#endif

namespace win16::driver::tty {
namespace {

constexpr int FatalSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int FatalSignalCount = sizeof FatalSignals / sizeof FatalSignals[0];

struct sigaction PreviousActions[FatalSignalCount];
bool Installed[FatalSignalCount];
volatile sig_atomic_t Armed = 0;
volatile sig_atomic_t Lent = 0;
int TerminalFd = -1;
termios SavedModes;
char ResetSequence[1024];
std::size_t ResetLength = 0;

int SlotOf(int sig) {
  for (int i = 0; i < FatalSignalCount; ++i) {
    if (FatalSignals[i] == sig) return i;
  }
  return -1;
}

// Async-signal-safe: undoes the program's terminal modes once.
void GiveBack() {
  if (!Armed) return;
  Armed = 0;
  if (Lent) return;  // the terminal is already in its ordinary state
  const char* p = ResetSequence;
  std::size_t left = ResetLength;
  while (left > 0) {
    ssize_t n = write(TerminalFd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    p += n;
    left -= std::size_t(n);
  }
  tcsetattr(TerminalFd, TCSANOW, &SavedModes);
}

bool IsFault(int sig) { return sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL; }

void OnSignal(int sig, siginfo_t* info, void*) {
  int savedErrno = errno;
  if (Lent && (sig == SIGINT || sig == SIGQUIT)) {
    errno = savedErrno;
    return;  // the started program's Ctrl+C; it reaches that program on its own
  }
  GiveBack();
  int slot = SlotOf(sig);
  if (slot >= 0) sigaction(sig, &PreviousActions[slot], nullptr);
  // A real fault is raised again by the faulting instruction when this handler returns, so the
  // previous handler sees the real fault; anything sent is sent again. The signal is blocked
  // while this handler runs, so either arrives once it returns.
  if (!(IsFault(sig) && info != nullptr && info->si_code > 0)) raise(sig);
  errno = savedErrno;
}

}  // namespace

void RestoreInstall() {
  Lent = 0;
  RestoreRemove();
#ifdef SFX_TTY_SANITIZER
  // A sanitiser's report ends the process without a signal; give the terminal back first.
  __sanitizer_set_death_callback(GiveBack);
#endif
  struct sigaction action {};
  action.sa_sigaction = OnSignal;
  action.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (int i = 0; i < FatalSignalCount; ++i) {
    struct sigaction previous {};
    sigaction(FatalSignals[i], nullptr, &previous);
    // A signal somebody chose to ignore (nohup's SIGHUP) stays ignored.
    if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_IGN) continue;
    Installed[i] = sigaction(FatalSignals[i], &action, &PreviousActions[i]) == 0;
  }
}

void RestoreArm(int fd, const termios& saved, const char* reset, std::size_t length) {
  Armed = 0;
  TerminalFd = fd;
  SavedModes = saved;
  ResetLength = length < sizeof ResetSequence ? length : sizeof ResetSequence;
  std::memcpy(ResetSequence, reset, ResetLength);
  Lent = 0;
  Armed = 1;
}

void RestoreRemove() {
  Armed = 0;
  bool lent = Lent != 0;
  for (int i = 0; i < FatalSignalCount; ++i) {
    if (!Installed[i]) continue;
    if (lent && (FatalSignals[i] == SIGINT || FatalSignals[i] == SIGQUIT)) continue;
    sigaction(FatalSignals[i], &PreviousActions[i], nullptr);
    Installed[i] = false;
  }
}

void RestoreLent(bool lent) { Lent = lent ? 1 : 0; }

}  // namespace win16::driver::tty
