// What an entry name may hold (see NameRules.h).
#include "extract/NameRules.h"

#include <cstdint>

namespace sfx {
namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// The code point at i (advanced past it), or -1 for a byte that starts no well-formed UTF-8
// character (an overlong form, a surrogate, beyond U+10FFFF, cut off).
long NextCharacter(std::string_view text, size_t& i) {
  const uint8_t lead = uint8_t(text[i]);
  const int extra = lead < 0x80 ? 0 : lead >= 0xC2 && lead <= 0xDF ? 1 : lead >= 0xE0 && lead <= 0xEF ? 2
                  : lead >= 0xF0 && lead <= 0xF4 ? 3 : -1;
  if (extra < 0 || text.size() - i <= size_t(extra)) return -1;
  long c = lead & (0x7F >> extra);
  for (int k = 1; k <= extra; ++k) {
    const uint8_t next = uint8_t(text[i + size_t(k)]);
    if ((next & 0xC0) != 0x80) return -1;
    c = c << 6 | (next & 0x3F);
  }
  if ((extra == 2 && c < 0x800) || (extra == 3 && (c < 0x10000 || c > 0x10FFFF)) || (c >= 0xD800 && c <= 0xDFFF)) return -1;
  i += size_t(extra) + 1;
  return c;
}

}  // namespace

NameFault FindNameFault(std::string_view name) {
  for (size_t i = 0; i < name.size();) {
    const long c = NextCharacter(name, i);
    if (c < 0) return NameFault::NotUtf8;
    if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return NameFault::Control;
  }
  if (!name.empty() && IsSeparator(name[0])) return NameFault::Absolute;
  if (name.size() >= 2 && name[1] == ':') return NameFault::Drive;
  for (size_t start = 0; start <= name.size();) {
    size_t stop = start;
    while (stop < name.size() && !IsSeparator(name[stop])) ++stop;
    if (name.substr(start, stop - start) == "..") return NameFault::Climbs;
    start = stop + 1;
  }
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
  }
  return "";
}

}  // namespace sfx
