// What an entry name may hold (see NameRules.h).
#include "extract/NameRules.h"

#include "win16/keyboard.h"

namespace sfx {
namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

}  // namespace

NameFault FindNameFault(std::string_view name) {
  for (size_t i = 0; i < name.size();) {
    const size_t at = i;
    const char32_t c = win16::NextUtf8(name, i);
    if (c == win16::BadUtf8 && i - at == 1) return NameFault::NotUtf8;  // a real U+FFFD is 3 bytes
    if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return NameFault::Control;
  }
  if (!name.empty() && IsSeparator(name[0])) return NameFault::Absolute;
  if (name.size() >= 2 && name[1] == ':') return NameFault::Drive;
  bool onlyDots = true;  // every part "." (or empty between separators)
  for (size_t start = 0; start <= name.size();) {
    size_t stop = start;
    while (stop < name.size() && !IsSeparator(name[stop])) ++stop;
    const std::string_view part = name.substr(start, stop - start);
    if (part == "..") return NameFault::Climbs;
    if (!part.empty() && part != ".") onlyDots = false;
    start = stop + 1;
  }
  // A file named "." or "./.": the target folder itself, which no file may replace (asking
  // whether to overwrite it would turn a broken name into a question). A folder entry "./"
  // (bsdtar's for the folder it packs) names nothing to make; an empty name is the walker's.
  if (onlyDots && !name.empty() && !IsSeparator(name.back())) return NameFault::NoFile;
  return NameFault::None;
}

const char* NameFaultText(NameFault fault) {
  switch (fault) {
    case NameFault::None: return "";
    case NameFault::Control: return "the name holds a control character";
    case NameFault::NotUtf8: return "the name is not valid UTF-8";
    case NameFault::Absolute: return "an absolute path";
    case NameFault::Drive: return "the name starts with a drive";
    case NameFault::Climbs: return "a '..' in the name climbs out of the folder";
    case NameFault::NoFile: return "the name is '.' parts only, the folder itself";
  }
  return "";
}

}  // namespace sfx
