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

constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kSignalCount = sizeof kSignals / sizeof kSignals[0];

struct sigaction g_previous[kSignalCount];
bool g_installed[kSignalCount];
volatile sig_atomic_t g_armed = 0;
volatile sig_atomic_t g_lent = 0;
int g_fd = -1;
termios g_saved;
char g_reset[1024];
std::size_t g_resetLength = 0;

int SlotOf(int sig) {
  for (int i = 0; i < kSignalCount; ++i) {
    if (kSignals[i] == sig) return i;
  }
  return -1;
}

// Async-signal-safe: undoes the program's terminal modes once.
void GiveBack() {
  if (!g_armed) return;
  g_armed = 0;
  if (g_lent) return;  // the terminal is already in its ordinary state
  const char* p = g_reset;
  std::size_t left = g_resetLength;
  while (left > 0) {
    ssize_t n = write(g_fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    p += n;
    left -= std::size_t(n);
  }
  tcsetattr(g_fd, TCSANOW, &g_saved);
}

bool IsFault(int sig) { return sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL; }

void OnSignal(int sig, siginfo_t* info, void*) {
  int savedErrno = errno;
  if (g_lent && (sig == SIGINT || sig == SIGQUIT)) {
    errno = savedErrno;
    return;  // the started program's Ctrl+C; it reaches that program on its own
  }
  GiveBack();
  int slot = SlotOf(sig);
  if (slot >= 0) sigaction(sig, &g_previous[slot], nullptr);
  // A real fault is raised again by the faulting instruction when this handler returns, so the
  // previous handler sees the real fault; anything sent is sent again. The signal is blocked
  // while this handler runs, so either arrives once it returns.
  if (!(IsFault(sig) && info != nullptr && info->si_code > 0)) raise(sig);
  errno = savedErrno;
}

}  // namespace

void RestoreInstall() {
  g_lent = 0;
  RestoreRemove();
#ifdef SFX_TTY_SANITIZER
  // A sanitiser's report ends the process without a signal; give the terminal back first.
  __sanitizer_set_death_callback(GiveBack);
#endif
  struct sigaction action {};
  action.sa_sigaction = OnSignal;
  action.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (int i = 0; i < kSignalCount; ++i) {
    struct sigaction previous {};
    sigaction(kSignals[i], nullptr, &previous);
    // A signal somebody chose to ignore (nohup's SIGHUP) stays ignored.
    if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_IGN) continue;
    g_installed[i] = sigaction(kSignals[i], &action, &g_previous[i]) == 0;
  }
}

void RestoreArm(int fd, const termios& saved, const char* reset, std::size_t length) {
  g_armed = 0;
  g_fd = fd;
  g_saved = saved;
  g_resetLength = length < sizeof g_reset ? length : sizeof g_reset;
  std::memcpy(g_reset, reset, g_resetLength);
  g_lent = 0;
  g_armed = 1;
}

void RestoreRemove() {
  g_armed = 0;
  bool lent = g_lent != 0;
  for (int i = 0; i < kSignalCount; ++i) {
    if (!g_installed[i]) continue;
    if (lent && (kSignals[i] == SIGINT || kSignals[i] == SIGQUIT)) continue;
    sigaction(kSignals[i], &g_previous[i], nullptr);
    g_installed[i] = false;
  }
}

void RestoreLent(bool lent) { g_lent = lent ? 1 : 0; }

}  // namespace win16::driver::tty
