// A program on the layer for the LayerMain tests: prints its command line, the screen size, the
// driver and the answer of one message box, so that a test can run it with settings.
#include <cstdio>

#include "win16/driver.h"
#include "win16/windows.h"

namespace win16 {
int WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show) {
  std::printf("instance=%d previous=%d show=%d\n", instance, previous, show);
  std::printf("cmdline=[%s]\n", commandLine);
  std::printf("screen=%dx%d driver=%s\n", GetSystemMetrics(SM_CXSCREEN),
              GetSystemMetrics(SM_CYSCREEN), driver::Current().name);
  int answer = MessageBox(0, "Proceed?", "Probe", MB_YESNO);
  std::printf("answer=%d clock=%lu\n", answer, (unsigned long)GetTickCount());
  return 3;
}
}  // namespace win16

int main(int argc, char** argv) { return win16::LayerMain(argc, argv); }
