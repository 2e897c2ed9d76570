// Character set conversions at the Win32 boundary (see Text.h), over the layer's UTF-8 steps.
#include "win32/Text.h"

#include <cstring>

#include "win16/keyboard.h"

namespace win16::win32 {

std::wstring Utf8ToWide(std::string_view utf8) { return Utf8ToUtf16<std::wstring>(utf8); }

std::string WideToUtf8(std::wstring_view wide) { return Utf16ToUtf8(wide.data(), wide.size()); }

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
