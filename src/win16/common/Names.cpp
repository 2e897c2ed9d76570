// Names as Windows reads them (see Names.h).
#include "common/Names.h"

namespace win16 {
namespace {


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
  if (part.size() < 4 || !(SameLetters(part.substr(0, 3), "COM") || SameLetters(part.substr(0, 3), "LPT"))) {
    return false;
  }
  // A digit, or one of the superscript digits one to three, which Windows takes for digits too.
  const std::string_view digit = part.substr(3);
  if (digit.size() == 1) return digit[0] >= '0' && digit[0] <= '9';
  return digit == "\xC2\xB9" || digit == "\xC2\xB2" || digit == "\xC2\xB3";
}

// A part that Windows turns into another name by trimming its trailing dots and spaces: ".."
// (the folder above), "...", ".. ", " " and the like. A lone "." is the folder itself, which
// Windows reads as that, as every system does ("./readme.txt").
bool TrimmedToAnother(std::string_view part) {
  if (part.empty() || part == ".") return false;  // "a\\b": Windows joins the separators
  for (char c : part) {
    if (c != '.' && c != ' ') return false;
  }
  return true;
}

// The characters Windows refuses in a name: control characters (0x01-0x1F) and < > : " | ? *.
bool HasRefusedCharacter(std::string_view name) {
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || std::string_view("<>:\"|?*").find(c) != std::string_view::npos) return true;
  }
  return false;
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
  if (HasRefusedCharacter(name)) return false;
  return !AnyPart(name, [](std::string_view part) { return TrimmedToAnother(part) || IsDevicePart(part); });
}

}  // namespace win16
