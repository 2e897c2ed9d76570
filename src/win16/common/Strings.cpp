// KERNEL and USER string helpers: lstrcpy, lstrcat, lstrlen, lstrcmpi (ANSI case folding) and
// the wsprintf formatter with its bounded form wsnprintf; the password-file line, the text
// made safe for a terminal and the pieces of a list, for both backends. Calls AnsiLower of the
// KEYBOARD part.
#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include "common/ListText.h"
#include "common/SecretLine.h"
#include "common/VisibleText.h"
#include "win16/host.h"
#include "win16/kernel.h"
#include "win16/keyboard.h"

namespace win16 {
namespace {

// The platform's wsprintf writes at most 1024 bytes, the NUL included.
constexpr size_t WsprintfLimit = 1024;

// A bounded output: keeps at most Size - 1 bytes and always room for the NUL. A text cut there
// loses the character it would have cut too (End).
struct FormatSink {
  char* Buffer;
  size_t Size;
  size_t Length;
  int FirstDropped = -1;
  void Put(char c) {
    if (Length + 1 < Size) {
      Buffer[Length++] = c;
    } else if (FirstDropped < 0) {
      FirstDropped = BYTE(c);
    }
  }
  void End() {
    if (FirstDropped >= 0 && (FirstDropped & 0xC0) == 0x80) {
      // The cut fell inside a character: its first bytes go too.
      size_t start = Length;
      while (start > 0 && (BYTE(Buffer[start - 1]) & 0xC0) == 0x80 && Length - start < 3) --start;
      if (start > 0 && BYTE(Buffer[start - 1]) >= 0xC0) Length = start - 1;
    }
    Buffer[Length] = '\0';
  }
  void Repeat(char c, int n) {
    for (int i = 0; i < n; ++i) Put(c);
  }
};

struct FieldFormat {
  bool LeftAlign = false;
  bool ZeroPad = false;
  bool Prefix = false;   // '#': 0x before hexadecimal digits
  int Width = 0;
  int Precision = -1;    // %s: at most this many characters
  bool Long = false;     // 'l': a 32-bit argument
};

// Writes text padded to the field width.
void PutPadded(FormatSink& out, const FieldFormat& field, const char* text, int length, bool numeric) {
  int pad = field.Width > length ? field.Width - length : 0;
  if (field.LeftAlign) {
    for (int i = 0; i < length; ++i) out.Put(text[i]);
    out.Repeat(' ', pad);
    return;
  }
  if (field.ZeroPad && numeric) {
    // The sign and the 0x prefix stay in front of the zeros.
    int lead = 0;
    if (length > 0 && text[0] == '-') lead = 1;
    else if (length > 1 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) lead = 2;
    for (int i = 0; i < lead; ++i) out.Put(text[i]);
    out.Repeat('0', pad);
    for (int i = lead; i < length; ++i) out.Put(text[i]);
    return;
  }
  out.Repeat(' ', pad);
  for (int i = 0; i < length; ++i) out.Put(text[i]);
}

// Digits of value in base 10 or 16 into text (at least 24 bytes); returns their count.
int FormatUnsigned(char* text, uint32_t value, int base, bool upper, bool negative, bool prefix) {
  char digits[16];
  int n = 0;
  const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  do {
    digits[n++] = set[value % uint32_t(base)];
    value /= uint32_t(base);
  } while (value != 0);
  int length = 0;
  if (negative) text[length++] = '-';
  if (prefix) {
    text[length++] = '0';
    text[length++] = upper ? 'X' : 'x';
  }
  while (n > 0) text[length++] = digits[--n];
  return length;
}

// The one formatter behind wsprintf and wsnprintf. Returns the characters stored.
int FormatInto(char* buffer, size_t size, const char* format, va_list args) {
  if (buffer == nullptr || size == 0) return 0;
  FormatSink out{buffer, size, 0, -1};
  for (const char* p = format; p != nullptr && *p != '\0'; ++p) {
    if (*p != '%') {
      out.Put(*p);
      continue;
    }
    const char* start = p++;
    FieldFormat field;
    for (;; ++p) {
      if (*p == '-') field.LeftAlign = true;
      else if (*p == '0') field.ZeroPad = true;
      else if (*p == '#') field.Prefix = true;
      else break;
    }
    while (*p >= '0' && *p <= '9') field.Width = field.Width < 1000 ? field.Width * 10 + (*p++ - '0') : field.Width;
    if (*p == '.') {
      field.Precision = 0;
      ++p;
      while (*p >= '0' && *p <= '9') field.Precision = field.Precision < 100000 ? field.Precision * 10 + (*p++ - '0') : field.Precision;
    }
    if (*p == 'l' || *p == 'L') {
      field.Long = true;
      ++p;
    } else if (*p == 'h') {
      ++p;
    }
    char text[24];
    switch (*p) {
      case 's': {
        const char* s = va_arg(args, const char*);
        if (s == nullptr) s = "(null)";
        int length = 0;
        while (s[length] != '\0' && (field.Precision < 0 || length < field.Precision)) ++length;
        PutPadded(out, field, s, length, false);
        break;
      }
      case 'c': {
        text[0] = char(va_arg(args, int));
        PutPadded(out, field, text, 1, false);
        break;
      }
      case 'd':
      case 'i': {
        int32_t value = field.Long ? int32_t(va_arg(args, LONG)) : int32_t(va_arg(args, int));
        bool negative = value < 0;
        uint32_t magnitude = negative ? 0u - uint32_t(value) : uint32_t(value);
        PutPadded(out, field, text, FormatUnsigned(text, magnitude, 10, false, negative, false), true);
        break;
      }
      case 'u':
      case 'x':
      case 'X': {
        uint32_t value = field.Long ? uint32_t(va_arg(args, DWORD)) : uint32_t(va_arg(args, unsigned));
        int base = *p == 'u' ? 10 : 16;
        bool prefix = field.Prefix && base == 16 && value != 0;
        PutPadded(out, field, text, FormatUnsigned(text, value, base, *p == 'X', false, prefix), true);
        break;
      }
      case '\0':
        // A lone '%' at the end is dropped; the loop ends here.
        --p;
        break;
      default:
        // Unknown field types print the character after the '%' (the platform's "%%" is one).
        if (*p == '%' && p == start + 1) out.Put('%');
        else out.Put(*p);
        break;
    }
  }
  out.End();
  return int(out.Length);
}

}  // namespace

// Copies src with its NUL; the caller's buffer must hold it. Returns dest.
LPSTR lstrcpy(LPSTR dest, LPCSTR src) {
  std::memmove(dest, src, std::strlen(src) + 1);
  return dest;
}

LPSTR lstrcat(LPSTR dest, LPCSTR src) {
  std::memmove(dest + std::strlen(dest), src, std::strlen(src) + 1);
  return dest;
}

// 0 for a null pointer, as the platform answers.
int lstrlen(LPCSTR text) { return text == nullptr ? 0 : int(std::strlen(text)); }

// Negative, 0 or positive as a sorts before, equal to or after b, comparing byte by byte with
// the ASCII letters folded to lower case (AnsiLower): the bytes of other characters compare as
// they are.
int lstrcmpi(LPCSTR a, LPCSTR b) {
  for (size_t i = 0;; ++i) {
    char ca[2] = {a[i], '\0'};
    char cb[2] = {b[i], '\0'};
    AnsiLower(ca);
    AnsiLower(cb);
    int x = BYTE(ca[0]);
    int y = BYTE(cb[0]);
    if (x != y) return x < y ? -1 : 1;
    if (x == 0) return 0;
  }
}

int wsprintf(LPSTR buffer, LPCSTR format, ...) {
  va_list args;
  va_start(args, format);
  int length = FormatInto(buffer, WsprintfLimit, format, args);
  va_end(args);
  return length;
}

int wsnprintf(LPSTR buffer, size_t size, LPCSTR format, ...) {
  va_list args;
  va_start(args, format);
  int length = FormatInto(buffer, size, format, args);
  va_end(args);
  return length;
}

}  // namespace win16

namespace win16 {

int TakeSecretLine(std::vector<char>& bytes, size_t got, bool failed, bool more, LPSTR buffer,
                   int size) {
  auto wipe = [](char* p, size_t n) {
    volatile char* v = p;
    for (size_t i = 0; i < n; ++i) v[i] = 0;
  };
  int result = 0;
  if (failed) {
    result = HostLineUnreadable;
  } else if (more) {
    result = HostLineTooLong;
  } else {
    size_t length = got;
    if (length > 0 && bytes[length - 1] == '\r') --length;
    std::string ansi(bytes.data(), length);
    if (!IsUtf8(ansi) || ansi.find('\0') != std::string::npos) {
      result = HostLineNotAnsi;
    } else if (ansi.size() > size_t(size - 1)) {
      result = HostLineTooLong;
    } else {
      for (size_t i = 0; i < ansi.size(); ++i) buffer[i] = ansi[i];
      buffer[ansi.size()] = '\0';
      result = int(ansi.size());
    }
    wipe(ansi.data(), ansi.size());
  }
  wipe(bytes.data(), bytes.size());
  return result;
}

std::string VisibleText(const std::string& utf8, bool keepReturn) {
  static const char Hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    const size_t at = i;
    const char32_t c = NextUtf8(utf8, i);
    if ((c < 0x20 && c != '\n' && !(keepReturn && c == '\r')) || c == 0x7F) {
      out += '^';
      out += c == 0x7F ? '?' : char(c + 0x40);
    } else if ((c == BadUtf8 && i - at == 1) || (c >= 0x80 && c < 0xA0)) {
      // A byte that is no UTF-8 and the C1 controls (0x9B is CSI to many terminals).
      const unsigned v = c == BadUtf8 ? BYTE(utf8[at]) : unsigned(c);
      out += "\\x";
      out += Hex[v >> 4];
      out += Hex[v & 15];
    } else {
      out.append(utf8, at, i - at);
    }
  }
  return out;
}

namespace {

template <class Char>
std::vector<std::basic_string<Char>> Pieces(std::basic_string_view<Char> list, Char separator) {
  std::vector<std::basic_string<Char>> pieces;
  for (size_t start = 0;;) {
    const size_t end = list.find(separator, start);
    pieces.emplace_back(list.substr(start, end == list.npos ? list.npos : end - start));
    if (end == list.npos) return pieces;
    start = end + 1;
  }
}

}  // namespace

std::vector<std::string> SplitList(std::string_view list, char separator) { return Pieces(list, separator); }

std::vector<std::wstring> SplitList(std::wstring_view list, wchar_t separator) { return Pieces(list, separator); }

}  // namespace win16
