// The command line: ParseCommandLine. Sets State.AutoMode and may replace the folder;
// upper-cases the switch word in place. Called once by WinMain, after the configuration block
// and the startup message, before the long-name warning and the main dialog.
#include "SfxState.h"
#include "SfxShared.h"
#include "image/Image.h"
#include "startup/Startup.h"

namespace sfx {

namespace {
constexpr char Blank = ' ';
constexpr char Quote = '"';
}  // namespace

// One switch, "-" or "/" then "NOAUTO" or "AUTO" by prefix; after "AUTO" and its blanks the
// rest of the line (cut at the first double quote when it starts with one) is the folder. A
// folder longer than TargetFolder holds is cut to 260 characters. Reports nothing, never aborts.
void ParseCommandLine(char* commandLine) {
  char* p = commandLine;
  while (*p != 0 && *p != '-' && *p != '/') ++p;
  if (*p == 0) return;
  char* word = p + 1;

  const char* noAuto = MessageText(MessageNoAutoSwitch);
  const char* autoWord = MessageText(MessageAutoSwitch);
  int noAutoLength = lstrlen(noAuto);
  int autoLength = lstrlen(autoWord);
  int shortest = noAutoLength < autoLength ? noAutoLength : autoLength;
  if (lstrlen(word) < shortest) return;

  // Bit 5 is cleared on every byte of the word, letter or not.
  for (char* q = word; *q != 0 && *q != Blank; ++q) *q = char(*q & 0xDF);

  if (lstrlen(word) >= noAutoLength && CompareBytes(word, noAuto, uint16_t(noAutoLength)) == 0) {
    State.AutoMode = 0;
    return;
  }
  if (CompareBytes(word, autoWord, uint16_t(autoLength)) != 0) return;
  State.AutoMode = 1;

  char* folder = word + autoLength;
  while (*folder == Blank) ++folder;
  if (*folder == 0) return;
  bool quoted = *folder == Quote;
  if (quoted) ++folder;

  char taken[PathBufferSize];
  int i = 0;
  for (; folder[i] != 0 && i < int(PathBufferSize) - 1; ++i) taken[i] = folder[i];
  taken[i] = 0;
  if (quoted) {
    for (char* q = taken; *q != 0; ++q) {
      if (*q == Quote) {
        *q = 0;
        break;
      }
    }
  }
  SetTargetFolder(taken);
}

}  // namespace sfx
