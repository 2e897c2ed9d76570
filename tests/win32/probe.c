/* A test-side helper run under Wine beside the stub: finds the stub's windows by caption,
 * reports the main dialog's controls in dialog units, and presses buttons and types text the
 * way a user's input reaches a dialog (posted messages, so the stub is never blocked).
 *
 *   probe wait CAPTION SECONDS       waits for an enabled visible window; prints its caption
 *   probe gone CAPTION SECONDS       waits until no such window is left
 *   probe layout CAPTION FACE POINTS one line per control: id class x y cx cy visible text, in the
 *                                    dialog units of a dialog in that font
 *   probe texts CAPTION              the texts of the window's controls, one a line
 *   probe press CAPTION ID           a click on control ID (WM_COMMAND BN_CLICKED)
 *   probe dismiss CAPTION ID SECONDS a click on control ID, then the wait of gone
 *   probe type CAPTION ID TEXT       TEXT typed into control ID (WM_CHAR, one per character)
 *   probe settext CAPTION ID TEXT    control ID's text replaced (WM_SETTEXT)
 *   probe click CAPTION ID           a mouse click on button ID (BM_CLICK: a checkbox toggles)
 *   probe interrupt CAPTION ID MS    a click on control ID, then MS milliseconds later a key
 *                                    press on the window (as a user pressing a key mid-run)
 *   probe key CAPTION [VK]           a key press on the window (WM_KEYDOWN; VK a number,
 *                                    default the space bar)
 *   probe styles CAPTION ID          control ID's style and extended style, in hexadecimal
 *   probe close CAPTION              the window's Close command (WM_SYSCOMMAND SC_CLOSE)
 *   probe rect CAPTION               the window's frame in screen pixels: left top right bottom
 *   probe caption CAPTION            the window's caption (GetWindowTextW)
 *   probe focus CAPTION ID           the window brought to the front and control ID given the
 *                                    keyboard focus, so that key presses of the X server reach it
 *   probe acp                        the system's ANSI and OEM code pages (GetACP, GetOEMCP)
 *   probe console SECONDS TEXT CMD   runs the command line CMD on a console of the probe's own
 *                                    (its standard streams), types TEXT and Enter into it once
 *                                    the console shows "password: ", then prints what the
 *                                    console shows and "status N" (the command's exit status)
 *
 * CAPTION matches a caption that begins with it; "=CAPTION" matches the whole caption; a "~"
 * in front also finds a disabled window (an owner behind its modal box). Exit
 * status 0 on success, 1 when the window is not found in time or the control is missing.
 * Arguments and output are Unicode (the arguments through the wide command line, the output in
 * UTF-8), so that captions and texts in any script are matched and read as they are. */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const wchar_t *Wanted;
static HWND Found;

/* Writes text to standard output in UTF-8. */
static void PrintWide(const wchar_t *text) {
  char out[4096];
  int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, out, sizeof out, NULL, NULL);
  if (n > 0) fputs(out, stdout);
}

static int Matches(HWND w) {
  wchar_t title[512];
  const wchar_t *wanted = Wanted[0] == L'~' ? Wanted + 1 : Wanted;
  if (!IsWindowVisible(w) || (Wanted[0] != L'~' && !IsWindowEnabled(w))) return 0;
  GetWindowTextW(w, title, 512);
  if (wanted[0] == L'=') return wcscmp(title, wanted + 1) == 0;
  return wcsncmp(title, wanted, wcslen(wanted)) == 0;
}

static BOOL CALLBACK Visit(HWND w, LPARAM unused) {
  (void)unused;
  if (Matches(w)) {
    Found = w;
    return FALSE;
  }
  return TRUE;
}

static HWND FindCaption(const wchar_t *caption, double seconds) {
  DWORD end = GetTickCount() + (DWORD)(seconds * 1000);
  Wanted = caption;
  for (;;) {
    Found = NULL;
    EnumWindows(Visit, 0);
    if (Found != NULL || (LONG)(GetTickCount() - end) >= 0) return Found;
    Sleep(50);
  }
}

/* 0 once no window of the caption is left, 1 when one still is after the seconds. */
static int WaitGone(const wchar_t *caption, double seconds) {
  DWORD end = GetTickCount() + (DWORD)(seconds * 1000);
  while (FindCaption(caption, 0) != NULL) {
    if ((LONG)(GetTickCount() - end) >= 0) return 1;
    Sleep(50);
  }
  return 0;
}

static HWND Control(HWND dialog, const wchar_t *id) {
  HWND c = GetDlgItem(dialog, _wtoi(id));
  if (c == NULL) fprintf(stderr, "probe: no control %d\n", _wtoi(id));
  return c;
}

/* The dialog base units of a font as the dialog manager computes them: the average width of
 * the letters and the character height. (MapDialogRect does not reach into another process.) */
static int BaseX = 8, BaseY = 16;
static void MeasureFont(const wchar_t *face, int points) {
  static const char Letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  HDC dc = GetDC(NULL);
  HFONT font = CreateFontW(-MulDiv(points, GetDeviceCaps(dc, LOGPIXELSY), 72), 0, 0, 0, FW_NORMAL,
                           0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, face);
  HGDIOBJ kept = SelectObject(dc, font);
  TEXTMETRICA metrics;
  SIZE size;
  GetTextMetricsA(dc, &metrics);
  GetTextExtentPoint32A(dc, Letters, 52, &size);
  BaseX = (size.cx / 26 + 1) / 2;
  BaseY = metrics.tmHeight;
  DeleteObject(SelectObject(dc, kept));
  ReleaseDC(NULL, dc);
}

static void TextOf(HWND c, wchar_t *text, int size) {
  DWORD_PTR n = 0;
  text[0] = L'\0';
  if (!SendMessageTimeoutW(c, WM_GETTEXT, (WPARAM)size, (LPARAM)text, SMTO_BLOCK, 2000, &n)) text[0] = L'\0';
}

static BOOL CALLBACK PrintControl(HWND c, LPARAM dialogParam) {
  HWND dialog = (HWND)dialogParam;
  RECT units = {0, 0, 4, 8}, r;
  char cls[64];
  wchar_t text[1024];
  units.right = BaseX;  /* pixels of 4 horizontal and 8 vertical dialog units */
  units.bottom = BaseY;
  GetWindowRect(c, &r);
  MapWindowPoints(NULL, dialog, (POINT *)&r, 2);
  GetClassNameA(c, cls, sizeof cls);
  TextOf(c, text, 1024);
  printf("%d %s %d %d %d %d %d ", GetDlgCtrlID(c), cls, MulDiv(r.left, 4, units.right),
         MulDiv(r.top, 8, units.bottom), MulDiv(r.right - r.left, 4, units.right),
         MulDiv(r.bottom - r.top, 8, units.bottom), IsWindowVisible(c) ? 1 : 0);
  PrintWide(text);
  printf("\n");
  return TRUE;
}

static BOOL CALLBACK PrintText(HWND c, LPARAM unused) {
  wchar_t text[1024];
  (void)unused;
  TextOf(c, text, 1024);
  if (text[0] != L'\0') {
    PrintWide(text);
    printf("\n");
  }
  return TRUE;
}

/* The console's text, row by row, trailing blanks dropped. */
static void PrintConsole(HANDLE out) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  SHORT y;
  if (!GetConsoleScreenBufferInfo(out, &info)) return;
  for (y = 0; y <= info.dwCursorPosition.Y; y++) {
    wchar_t row[512];
    DWORD n = 0;
    COORD at = {0, y};
    DWORD width = (DWORD)info.dwSize.X < 511 ? (DWORD)info.dwSize.X : 511;
    ReadConsoleOutputCharacterW(out, row, width, at, &n);
    while (n > 0 && row[n - 1] == L' ') n--;
    row[n] = L'\0';
    PrintWide(row);
    printf("\n");
  }
}

static int ConsoleShows(HANDLE out, const wchar_t *text) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  static wchar_t all[512 * 64];
  DWORD n = 0;
  COORD at = {0, 0};
  if (!GetConsoleScreenBufferInfo(out, &info)) return 0;
  ReadConsoleOutputCharacterW(out, all, 512 * 64 - 1, at, &n);
  all[n] = L'\0';
  return wcsstr(all, text) != NULL;
}

static int RunOnConsole(double seconds, const wchar_t *typed, wchar_t *command) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, NULL, TRUE};
  STARTUPINFOW start;
  PROCESS_INFORMATION child;
  HANDLE in, out;
  DWORD end = GetTickCount() + (DWORD)(seconds * 1000), code = 0;
  size_t i;
  FreeConsole();
  if (!AllocConsole()) return 1;
  in = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                   OPEN_EXISTING, 0, NULL);
  out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                    OPEN_EXISTING, 0, NULL);
  memset(&start, 0, sizeof start);
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = in;
  start.hStdOutput = out;
  start.hStdError = out;
  if (!CreateProcessW(NULL, command, NULL, NULL, TRUE, 0, NULL, NULL, &start, &child)) return 1;
  while (!ConsoleShows(out, L"password: ") && (LONG)(GetTickCount() - end) < 0 &&
         WaitForSingleObject(child.hProcess, 50) == WAIT_TIMEOUT) {
  }
  for (i = 0; i <= wcslen(typed); i++) {
    INPUT_RECORD key[2];
    DWORD written = 0;
    wchar_t c = typed[i] != L'\0' ? typed[i] : L'\r';
    memset(key, 0, sizeof key);
    key[0].EventType = key[1].EventType = KEY_EVENT;
    key[0].Event.KeyEvent.bKeyDown = TRUE;
    key[0].Event.KeyEvent.wRepeatCount = key[1].Event.KeyEvent.wRepeatCount = 1;
    key[0].Event.KeyEvent.uChar.UnicodeChar = key[1].Event.KeyEvent.uChar.UnicodeChar = c;
    key[0].Event.KeyEvent.wVirtualKeyCode = key[1].Event.KeyEvent.wVirtualKeyCode =
        c == L'\r' ? VK_RETURN : (WORD)(VkKeyScanW(c) & 0xFF);
    WriteConsoleInputW(in, key, 2, &written);
  }
  if (WaitForSingleObject(child.hProcess, (DWORD)(seconds * 1000)) != WAIT_OBJECT_0) {
    TerminateProcess(child.hProcess, 99);
    WaitForSingleObject(child.hProcess, 5000);
  }
  GetExitCodeProcess(child.hProcess, &code);
  PrintConsole(out);
  printf("status %lu\n", code);
  return 0;
}

int main(void) {
  HWND w, c;
  int argc = 0;
  wchar_t **argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv == NULL || argc < 2) return 2;
  if (wcscmp(argv[1], L"acp") == 0) {
    printf("%u %u\n", GetACP(), GetOEMCP());
    return 0;
  }
  if (wcscmp(argv[1], L"console") == 0 && argc == 5) return RunOnConsole(_wtof(argv[2]), argv[3], argv[4]);
  if (argc < 3) return 2;
  if (wcscmp(argv[1], L"wait") == 0 && argc == 4) {
    wchar_t title[512];
    w = FindCaption(argv[2], _wtof(argv[3]));
    if (w == NULL) return 1;
    GetWindowTextW(w, title, 512);
    PrintWide(title);
    printf("\n");
    return 0;
  }
  if (wcscmp(argv[1], L"gone") == 0 && argc == 4) return WaitGone(argv[2], _wtof(argv[3]));
  w = FindCaption(argv[2], 10);
  if (w == NULL) {
    fprintf(stderr, "probe: no window \"");
    PrintWide(argv[2]);
    fprintf(stderr, "\"\n");
    return 1;
  }
  if (wcscmp(argv[1], L"layout") == 0 && argc == 5) {
    MeasureFont(argv[3], _wtoi(argv[4]));
    EnumChildWindows(w, PrintControl, (LPARAM)w);
  } else if (wcscmp(argv[1], L"texts") == 0) {
    EnumChildWindows(w, PrintText, 0);
  } else if (wcscmp(argv[1], L"caption") == 0) {
    wchar_t title[512];
    GetWindowTextW(w, title, 512);
    PrintWide(title);
    printf("\n");
  } else if (wcscmp(argv[1], L"focus") == 0 && argc == 4) {
    DWORD self = GetCurrentThreadId(), owner = GetWindowThreadProcessId(w, NULL);
    if ((c = Control(w, argv[3])) == NULL) return 1;
    AttachThreadInput(self, owner, TRUE);
    SetForegroundWindow(w);
    SetActiveWindow(w);
    SetFocus(c);
    AttachThreadInput(self, owner, FALSE);
  } else if (wcscmp(argv[1], L"rect") == 0) {
    RECT r;
    GetWindowRect(w, &r);
    printf("%ld %ld %ld %ld\n", (long)r.left, (long)r.top, (long)r.right, (long)r.bottom);
  } else if (wcscmp(argv[1], L"press") == 0 && argc == 4) {
    if ((c = Control(w, argv[3])) == NULL) return 1;
    PostMessageA(w, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(c), BN_CLICKED), (LPARAM)c);
  } else if (wcscmp(argv[1], L"dismiss") == 0 && argc == 5) {
    if ((c = Control(w, argv[3])) == NULL) return 1;
    PostMessageA(w, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(c), BN_CLICKED), (LPARAM)c);
    return WaitGone(argv[2], _wtof(argv[4]));
  } else if (wcscmp(argv[1], L"settext") == 0 && argc == 5) {
    DWORD_PTR result = 0;
    if ((c = Control(w, argv[3])) == NULL) return 1;
    SendMessageTimeoutW(c, WM_SETTEXT, 0, (LPARAM)argv[4], SMTO_BLOCK, 5000, &result);
  } else if (wcscmp(argv[1], L"click") == 0 && argc == 4) {
    if ((c = Control(w, argv[3])) == NULL) return 1;
    PostMessageA(c, BM_CLICK, 0, 0);
  } else if (wcscmp(argv[1], L"interrupt") == 0 && argc == 5) {
    if ((c = Control(w, argv[3])) == NULL) return 1;
    PostMessageA(w, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(c), BN_CLICKED), (LPARAM)c);
    Sleep((DWORD)_wtoi(argv[4]));
    PostMessageA(w, WM_KEYDOWN, VK_SPACE, 0x00390001);
  } else if (wcscmp(argv[1], L"key") == 0) {
    WPARAM vk = argc >= 4 ? (WPARAM)_wtoi(argv[3]) : VK_SPACE;
    PostMessageA(w, WM_KEYDOWN, vk, (LPARAM)(MapVirtualKeyA((UINT)vk, 0) << 16 | 1));
  } else if (wcscmp(argv[1], L"styles") == 0 && argc == 4) {
    if ((c = Control(w, argv[3])) == NULL) return 1;
    printf("%08lx %08lx\n", (unsigned long)GetWindowLongA(c, GWL_STYLE), (unsigned long)GetWindowLongA(c, GWL_EXSTYLE));
  } else if (wcscmp(argv[1], L"close") == 0) {
    PostMessageA(w, WM_SYSCOMMAND, SC_CLOSE, 0);
  } else if (wcscmp(argv[1], L"type") == 0 && argc == 5) {
    const wchar_t *p;
    if ((c = Control(w, argv[3])) == NULL) return 1;
    for (p = argv[4]; *p != L'\0'; p++) PostMessageW(c, WM_CHAR, (WPARAM)*p, 1);
  } else {
    return 2;
  }
  fflush(stdout);
  return 0;
}
