/* Planted code for the Wine tests: built as a program (copied as notepad.exe, cmd.exe and the
 * like beside a self-extractor and into its target folder) and as a library (version.dll). Run
 * or loaded, it appends its own path to C:\planted-ran.txt, the marker the tests look for.
 *
 *   planted            marks
 *   planted load       loads version.dll by bare name (the control: with the library planted
 *                      beside this program, the marker shows that Wine takes it from there)
 *   planted made FILE  writes FILE only: a program that the self-extractor itself unpacked */
#include <windows.h>
#include <string.h>

static void Mark(HMODULE self) {
  char path[MAX_PATH] = "";
  GetModuleFileNameA(self, path, MAX_PATH);
  HANDLE h = CreateFileA("C:\\planted-ran.txt", FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  if (h == INVALID_HANDLE_VALUE) return;
  DWORD written;
  WriteFile(h, path, (DWORD)strlen(path), &written, NULL);
  WriteFile(h, "\r\n", 2, &written, NULL);
  CloseHandle(h);
}

#ifdef PLANTED_LIBRARY
BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID reserved) {
  (void)reserved;
  if (reason == DLL_PROCESS_ATTACH) Mark(self);
  return TRUE;
}
#else
int main(int argc, char **argv) {
  if (argc == 2 && strcmp(argv[1], "load") == 0) return LoadLibraryA("version.dll") != NULL ? 0 : 1;
  if (argc == 3 && strcmp(argv[1], "made") == 0) {
    HANDLE h = CreateFileA(argv[2], GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (h == INVALID_HANDLE_VALUE) return 1;
    CloseHandle(h);
    return 0;
  }
  Mark(NULL);
  return 0;
}
#endif
