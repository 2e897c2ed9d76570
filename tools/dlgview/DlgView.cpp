// dlgview: shows a 16-bit dialog template (a binary file in the platform's in-memory format) with
// DialogBoxIndirect on the headless screen, through a dialog procedure that handles nothing,
// prints the screen (and with --colours the colour blocks) once the dialog is up, and exits: the
// unattended rule then ends the dialog as Esc would.
//   dlgview [--colours] [--screen COLSxROWS] [--window] TEMPLATE
// --window prints only the dialog's rectangle instead of the whole screen.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "win16/headless.h"
#include "win16/windows.h"

namespace {

win16::BOOL IgnoreEverything(win16::HWND, win16::UINT, win16::WPARAM, win16::LPARAM) {
  return win16::FALSE;
}

// A class the template names but no one registered here (the program's own controls, such as
// a progress meter) is shown as a plain box with its class name.
win16::LRESULT PlaceholderProc(win16::HWND window, win16::UINT message, win16::WPARAM wParam,
                               win16::LPARAM lParam) {
  using namespace win16;
  if (message == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    RECT r;
    GetClientRect(window, &r);
    FillRect(dc, &r, HBRUSH(COLOR_WINDOW + 1));
    char name[64] = "";
    GetWindowText(window, name, sizeof name);
    SetBkColor(dc, GetSysColor(COLOR_WINDOW));
    SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    TextOut(dc, 0, 0, name, lstrlen(name));
    EndPaint(window, &ps);
    return 0;
  }
  return DefWindowProc(window, message, wParam, lParam);
}

// The class names of the template's controls that are texts (not predefined class bytes).
// Walks the 16-bit layout; stops quietly at anything out of bounds.
std::vector<std::string> ClassNames(const std::vector<char>& t) {
  std::vector<std::string> names;
  size_t p = 0;
  auto byte = [&](size_t i) { return i < t.size() ? (unsigned char)t[i] : 0; };
  auto skipText = [&] { while (p < t.size() && t[p]) p++; p++; };
  auto skipName = [&] { if (byte(p) == 0xFF) p += 3; else skipText(); };
  if (t.size() < 13) return names;
  unsigned long style = byte(0) | byte(1) << 8 | byte(2) << 16 | (unsigned long)byte(3) << 24;
  int count = byte(4);
  p = 13;
  skipName();  // menu
  skipName();  // class
  skipText();  // caption
  if (style & 0x40) {
    p += 2;
    skipText();
  }
  for (int i = 0; i < count && p < t.size(); i++) {
    p += 14;
    if (byte(p) & 0x80) {
      p++;
    } else {
      size_t start = p;
      skipText();
      if (p <= t.size()) names.emplace_back(t.data() + start);
    }
    skipName();
    p += 1 + byte(p);
  }
  return names;
}

int Usage() {
  std::fprintf(stderr, "usage: dlgview [--colours] [--screen COLSxROWS] [--window] TEMPLATE\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace win16;
  bool colours = false, windowOnly = false;
  headless::Options options;
  const char* path = nullptr;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (a == "--colours" || a == "--colors") {
      colours = true;
    } else if (a == "--window") {
      windowOnly = true;
    } else if (a == "--screen" && i + 1 < argc) {
      if (std::sscanf(argv[++i], "%dx%d", &options.Cols, &options.Rows) != 2) return Usage();
    } else if (!path && a[0] != '-') {
      path = argv[i];
    } else {
      return Usage();
    }
  }
  if (!path) return Usage();
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.eof() && !in) {
    std::fprintf(stderr, "dlgview: cannot read %s\n", path);
    return 1;
  }
  headless::Start(options);
  std::vector<std::string> names = ClassNames(bytes);
  for (const std::string& name : names) {
    WNDCLASS wc{};
    wc.lpfnWndProc = PlaceholderProc;
    wc.lpszClassName = name.c_str();
    RegisterClass(&wc);  // fails harmlessly for the predefined names
  }
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, DWORD(bytes.size()));
  void* p = GlobalLock(block);
  if (!p) {
    std::fprintf(stderr, "dlgview: no memory for the template\n");
    return 1;
  }
  std::memcpy(p, bytes.data(), bytes.size());
  GlobalUnlock(block);
  bool shown = false;
  headless::AtIdle([&] {
    shown = true;
    std::string text;
    HWND dialog = GetActiveWindow();
    if (windowOnly && dialog) {
      RECT r;
      GetWindowRect(dialog, &r);
      text = headless::DumpRect(r, colours);
    } else {
      text = headless::Dump(colours);
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
  });
  int result = DialogBoxIndirect(1, block, 0, IgnoreEverything);
  GlobalFree(block);
  headless::Stop();
  if (result == -1) {
    std::fprintf(stderr, "dlgview: %s is not a dialog template the layer can create\n", path);
    return 1;
  }
  return shown ? 0 : 1;
}
