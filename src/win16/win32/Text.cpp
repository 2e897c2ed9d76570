// Character set conversions at the Win32 boundary (see Text.h).
#include "win32/Text.h"

#include <cstring>
#include <vector>

#include "win16/keyboard.h"

namespace win16::win32 {
namespace {

// Converts text between the single-byte OEM and ANSI sets, UTF-16 and UTF-8, and finds the wide
// path behind an OEM one. Widen and Narrow hold the loops for the single-byte sets, and the named
// wrappers hand them the table function for one character. The UTF-8 pair works by bit arithmetic
// and needs no table. One list for the whole process pairs OEM paths with wide ones:
// RememberHostPath fills it and HostPathOf searches it before it converts, so a lossy path must be
// remembered before it is looked up.
template <typename ToUnicode>
std::wstring Widen(std::string_view text, ToUnicode toUnicode) {
  std::wstring wide;
  wide.reserve(text.size());
  for (char c : text) {
    char32_t u = toUnicode(BYTE(c));
    if (u > 0xFFFF) u = U'?';
    wide.push_back(wchar_t(u));
  }
  return wide;
}

template <typename FromUnicode>
std::string Narrow(std::wstring_view wide, FromUnicode fromUnicode, bool* exact) {
  std::string text;
  bool allExact = true;
  for (size_t i = 0; i < wide.size(); i++) {
    char32_t u = char16_t(wide[i]);
    if (u >= 0xD800 && u < 0xDC00 && i + 1 < wide.size() && char16_t(wide[i + 1]) >= 0xDC00 &&
        char16_t(wide[i + 1]) < 0xE000) {
      // A surrogate pair becomes one code point: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
      // 0x1F600. The table function is then asked once, so the pair yields one byte, not two.
      u = 0x10000 + ((u - 0xD800) << 10) + (char16_t(wide[i + 1]) - 0xDC00);
      i++;
    }
    bool one = true;
    text.push_back(char(fromUnicode(u, &one)));
    // One character without a counterpart makes the whole text inexact, but the loop goes on so
    // that the text is complete. An empty text counts as exact.
    allExact = allExact && one;
  }
  if (exact != nullptr) *exact = allExact;
  return text;
}

struct Remembered {
  std::string Oem;
  std::wstring Wide;
};
std::vector<Remembered>& RememberedPaths() {
  static std::vector<Remembered> paths;
  return paths;
}

}  // namespace

std::wstring OemToWide(std::string_view oem) { return Widen(oem, OemToUnicode); }
std::wstring AnsiToWide(std::string_view ansi) { return Widen(ansi, AnsiToUnicode); }
std::string WideToOem(std::wstring_view wide, bool* exact) {
  return Narrow(wide, [](char32_t u, bool* e) { return UnicodeToOem(u, e); }, exact);
}
std::string WideToAnsi(std::wstring_view wide, bool* exact) {
  return Narrow(wide, [](char32_t u, bool* e) { return UnicodeToAnsi(u, e); }, exact);
}

std::string WideToUtf8(std::wstring_view wide) {
  std::string out;
  for (size_t i = 0; i < wide.size(); i++) {
    char32_t u = char16_t(wide[i]);
    if (u >= 0xD800 && u < 0xDC00 && i + 1 < wide.size()) {
      u = 0x10000 + ((u - 0xD800) << 10) + (char16_t(wide[i + 1]) - 0xDC00);
      i++;
    }
    if (u < 0x80) {
      out.push_back(char(u));
    } else if (u < 0x800) {
      // U+00E9 gives C3 A9: 0xE9 >> 6 is 3 for the lead byte, and the low six bits, 0x29, go into
      // the second.
      out.push_back(char(0xC0 | (u >> 6)));
      out.push_back(char(0x80 | (u & 0x3F)));
    } else if (u < 0x10000) {
      out.push_back(char(0xE0 | (u >> 12)));
      out.push_back(char(0x80 | ((u >> 6) & 0x3F)));
      out.push_back(char(0x80 | (u & 0x3F)));
    } else {
      out.push_back(char(0xF0 | (u >> 18)));
      out.push_back(char(0x80 | ((u >> 12) & 0x3F)));
      out.push_back(char(0x80 | ((u >> 6) & 0x3F)));
      out.push_back(char(0x80 | (u & 0x3F)));
    }
  }
  return out;
}

std::wstring Utf8ToWide(std::string_view utf8) {
  std::wstring out;
  for (size_t i = 0; i < utf8.size();) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    // The lead byte tells how many bytes follow; -1 marks a stray continuation byte or a lead of
    // 0xF8 and above.
    int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
    char32_t u = extra == 0 ? c : extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 0x07);
    // A sequence cut off by the end of the text fails here, before the loop below could read past
    // it.
    bool ok = extra >= 0 && i + size_t(extra) < utf8.size() + (extra == 0 ? 1 : 0);
    for (int k = 1; ok && k <= extra; k++) {
      unsigned char d = static_cast<unsigned char>(utf8[i + size_t(k)]);
      if ((d & 0xC0) != 0x80) ok = false;
      u = (u << 6) | (d & 0x3F);
    }
    if (!ok || u > 0x10FFFF || (u >= 0xD800 && u < 0xE000)) {
      out.push_back(wchar_t(0xFFFD));
      // Only the lead byte is skipped, so decoding resumes at the next byte and a valid character
      // right after a broken one is kept.
      i++;
      continue;
    }
    if (u >= 0x10000) {
      u -= 0x10000;
      out.push_back(wchar_t(0xD800 + (u >> 10)));
      out.push_back(wchar_t(0xDC00 + (u & 0x3FF)));
    } else {
      out.push_back(wchar_t(u));
    }
    i += size_t(extra) + 1;
  }
  return out;
}

void RememberHostPath(const std::string& oem, const std::wstring& wide) {
  for (Remembered& r : RememberedPaths()) {
    if (r.Oem == oem) {
      // The newest wide path replaces the older one, so an OEM form occurs once in the list.
      r.Wide = wide;
      return;
    }
  }
  RememberedPaths().push_back({oem, wide});
}

int CopyOut(const std::string& text, char* buffer, int size) {
  if (buffer == nullptr || size <= 0) return 0;
  // One byte is kept for the NUL: size 5 takes four characters of "abcdef" and returns 4.
  int n = int(text.size()) < size - 1 ? int(text.size()) : size - 1;
  std::memcpy(buffer, text.data(), size_t(n));
  buffer[n] = '\0';
  return n;
}

std::wstring HostPathOf(std::string_view oem) {
  for (const Remembered& r : RememberedPaths()) {
    // The match is exact, including case and the kind of separator.
    if (r.Oem == oem) return r.Wide;
  }
  std::wstring wide = OemToWide(oem);
  for (wchar_t& c : wide) {
    if (c == L'/') c = L'\\';
  }
  return wide;
}

}  // namespace win16::win32
