// The process entry of a program on the layer under Win32: the command line is the system's
// own, after the program's name (arguments are not split and joined again, so quotes and
// blanks stay as typed), converted once from UTF-16 to the program's character set. The
// loader's search is made safe before anything else.
#include <string>
#include <vector>

#include "win16/host.h"
#include "win16/kernel.h"
#include "win32/Host.h"
#include "win32/Text.h"

namespace win16 {

namespace {
constexpr HINSTANCE ProgramInstance = 0x0001;
}  // namespace

int LayerMain(int argc, char** argv) {
  // First of all, before anything can load a library: the loader and SearchPath look in the
  // system folder only, never beside the downloaded program or in the current folder.
  w32host::SecureLoaderSearch();
  SetHostArguments(argc, argv);
  // Host options are lines for the console the program was typed in; a GUI program has none
  // of its own until it attaches to it.
  std::vector<const char*> words;
  for (int i = 0; i < HostArgumentCount(); ++i) words.push_back(HostArgument(i));
  if (IsHostOptionLine(int(words.size()), words.data())) w32host::AttachParentConsole();
  std::string oem = win32::WideToUtf8(w32host::CommandLineTail());
  std::vector<char> commandLine(oem.begin(), oem.end());
  commandLine.push_back(0);
  return WinMain(ProgramInstance, 0, commandLine.data(), SW_SHOWNORMAL);
}

}  // namespace win16
