// Names as Windows reads them (see Names.h).
#include "common/Names.h"

namespace win16::win32 {
namespace {

constexpr char SuperscriptTwo = char(0xFD);  // '²' in code page 437

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

char Upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; }

bool SameLetters(std::string_view part, std::string_view upper) {
  if (part.size() != upper.size()) return false;
  for (size_t i = 0; i < part.size(); i++) {
    if (Upper(part[i]) != upper[i]) return false;
  }
  return true;
}

bool IsDevicePart(std::string_view part) {
  if (part.size() >= 2 && part[1] == ':') part.remove_prefix(2);
  part = part.substr(0, part.find('.'));
  while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
  for (std::string_view device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
    if (SameLetters(part, device)) return true;
  }
  if (part.size() != 4) return false;
  const bool port = SameLetters(part.substr(0, 3), "COM") || SameLetters(part.substr(0, 3), "LPT");
  return port && ((part[3] >= '0' && part[3] <= '9') || part[3] == SuperscriptTwo);
}

bool OnlyDotsAndSpaces(std::string_view part) {
  if (part.empty()) return false;  // "a\\b": Windows joins the separators
  for (char c : part) {
    if (c != '.' && c != ' ') return false;
  }
  return true;
}

// Calls test for every part between separators; true when it holds for one.
template <typename Test>
bool AnyPart(std::string_view name, Test test) {
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = start;
    while (end < name.size() && !IsSeparator(name[end])) ++end;
    if (test(name.substr(start, end - start))) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

bool NamesDevice(std::string_view name) { return AnyPart(name, IsDevicePart); }

bool IsPlainWindowsName(std::string_view name) {
  if (name.find(':') != std::string_view::npos) return false;
  return !AnyPart(name, [](std::string_view part) { return OnlyDotsAndSpaces(part) || IsDevicePart(part); });
}

}  // namespace win16::win32
