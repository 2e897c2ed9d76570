// Splitting a Windows command line into arguments (see CommandLine.h).
#include "win32/CommandLine.h"

namespace win16::win32 {

// The rules of the C runtime: blanks separate arguments outside quotes; 2n backslashes before a
// quote are n backslashes and the quote toggles quoting, 2n+1 are n and a literal quote;
// backslashes before anything else are themselves.
std::vector<std::wstring> SplitCommandLine(const std::wstring& tail) {
  std::vector<std::wstring> words;
  size_t i = 0;
  while (i < tail.size()) {
    while (i < tail.size() && (tail[i] == L' ' || tail[i] == L'\t')) i++;
    if (i >= tail.size()) break;
    std::wstring word;
    bool quoted = false;
    while (i < tail.size() && (quoted || (tail[i] != L' ' && tail[i] != L'\t'))) {
      size_t slashes = 0;
      while (i < tail.size() && tail[i] == L'\\') {
        slashes++;
        i++;
      }
      if (i < tail.size() && tail[i] == L'"') {
        word.append(slashes / 2, L'\\');
        if (slashes % 2 == 1) {
          word.push_back(L'"');
        } else if (quoted && i + 1 < tail.size() && tail[i + 1] == L'"') {
          word.push_back(L'"');  // "" inside quotes is a literal quote
          i++;
        } else {
          quoted = !quoted;
        }
        i++;
      } else {
        word.append(slashes, L'\\');
        if (i < tail.size() && (quoted || (tail[i] != L' ' && tail[i] != L'\t'))) word.push_back(tail[i++]);
      }
    }
    words.push_back(word);
  }
  return words;
}

}  // namespace win16::win32
