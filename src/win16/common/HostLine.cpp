// Which command lines are host options, the same on both backends: LayerMain starts no screen
// for them (posix) or attaches to the console it was started from (Windows). Plain code.
#include <cstring>

#include "win16/host.h"

namespace win16 {

bool IsUsageWord(const char* word) {
  return std::strcmp(word, "-h") == 0 || std::strcmp(word, "-?") == 0 || std::strcmp(word, "/?") == 0;
}

bool IsHostOptionLine(int count, const char* const* words) {
  if (count < 1 || words[0] == nullptr) return false;
  const char* first = words[0];
  if ((first[0] == '-' && first[1] == '-') || std::strcmp(first, "-q") == 0) return true;
  return count == 1 && IsUsageWord(first);
}

}  // namespace win16
