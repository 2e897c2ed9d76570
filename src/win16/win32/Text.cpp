// Character set conversions at the Win32 boundary (see Text.h), over the layer's UTF-8 steps.
#include "win32/Text.h"

#include <cstring>

#include "win16/keyboard.h"

namespace win16::win32 {

std::wstring Utf8ToWide(std::string_view utf8) {
  std::wstring out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    char32_t u = NextUtf8(utf8, i);
    if (u >= 0x10000) {
      u -= 0x10000;
      out.push_back(wchar_t(0xD800 + (u >> 10)));
      out.push_back(wchar_t(0xDC00 + (u & 0x3FF)));
    } else {
      out.push_back(wchar_t(u));
    }
  }
  return out;
}

std::string WideToUtf8(std::wstring_view wide) {
  std::string out;
  out.reserve(wide.size());
  for (size_t i = 0; i < wide.size(); i++) {
    char32_t u = char16_t(wide[i]);
    if (u >= 0xD800 && u < 0xDC00 && i + 1 < wide.size() && char16_t(wide[i + 1]) >= 0xDC00 &&
        char16_t(wide[i + 1]) < 0xE000) {
      u = 0x10000 + ((u - 0xD800) << 10) + (char16_t(wide[i + 1]) - 0xDC00);
      i++;
    } else if (u >= 0xD800 && u < 0xE000) {
      u = BadUtf8;
    }
    AppendUtf8(out, u);
  }
  return out;
}

int CopyOut(const std::string& text, char* buffer, int size) {
  if (buffer == nullptr || size <= 0) return 0;
  const int n = int(Utf8Fit(text, size_t(size - 1)));
  std::memcpy(buffer, text.data(), size_t(n));
  buffer[n] = '\0';
  return n;
}

std::wstring HostPathOf(std::string_view name) {
  std::wstring wide = Utf8ToWide(name);
  for (wchar_t& c : wide) {
    if (c == L'/') c = L'\\';
  }
  return wide;
}

}  // namespace win16::win32
