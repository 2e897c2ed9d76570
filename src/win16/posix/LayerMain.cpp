// The process entry of a program on the layer: picks and starts the driver (headless for a
// command line of host options), lends the device to programs the stub starts (the kernel's
// program start hooks), keeps the arguments for the host services and joins them into the
// command line (as the host gave them: the program's character set is the host's UTF-8),
// calls WinMain, and gives the device back on every way out (return, exception, exit). Output
// that could not be written turns a status of 0 into 2.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "win16/driver.h"
#include "win16/host.h"
#include "win16/kernel.h"

namespace win16 {
namespace {

constexpr HINSTANCE ProgramInstance = 0x0001;

void SuspendDevice() { driver::Current().Suspend(); }
void ResumeDevice() { driver::Current().Resume(); }
void StopAtExit() { driver::StopCurrent(); }

// Gives the device back when the scope is left, also by an exception.
struct DeviceGuard {
  ~DeviceGuard() { driver::StopCurrent(); }
};

}  // namespace

int LayerMain(int argc, char** argv) {
  // Options in the host's own style ("--list", "--target DIR", "-h") come from scripts and people at
  // a shell prompt, who want lines on the standard streams, not a dialog: unless a driver is
  // asked for, such a program runs on the headless driver, even on a terminal.
  const char* asked = std::getenv("WIN16_DRIVER");
  if (IsHostOptionLine(argc - 1, argv + 1) && (asked == nullptr || *asked == '\0'))
    driver::Select(driver::HeadlessDriver);
  driver::EnsureStarted();
  static bool registered = false;
  if (!registered) {
    registered = true;
    std::atexit(StopAtExit);
  }
  SetProgramStartHooks(ProgramStartHooks{SuspendDevice, ResumeDevice});
  SetHostArguments(argc, argv);
  HostReportReopenedStart();
  // The arguments as the host gave them: the program's character set is the host's.
  std::string oem;
  for (int i = 1; i < argc; i++) {
    if (i > 1) oem += ' ';
    oem += argv[i];
  }
  std::vector<char> commandLine(oem.begin(), oem.end());
  commandLine.push_back(0);
  const bool waitForStarted = driver::Current().SharesTerminal();
  int result;
  {
    DeviceGuard guard;
    result = WinMain(ProgramInstance, 0, commandLine.data(), SW_SHOWNORMAL);
  }
  if (waitForStarted) {
    const int started = WaitForStartedPrograms();
    if (result == 0) result = started;
  }
  HostWriteLinesKeptForEnd();
  // Output that could not be written (a full disk, a closed stream) means the work was not
  // done, however the program ended: a listing cut short is no success.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    const char* name = argv[0] != nullptr ? argv[0] : "";
    if (const char* slash = std::strrchr(name, '/')) name = slash + 1;
    std::fprintf(stderr, "%s: cannot write to standard output\n", name);
    if (result == 0) result = 2;
  }
  HostReportReopenedEnd(result);
  return result;
}

}  // namespace win16
