// KEYBOARD character sets: code page 437 (OEM) and code page 1252 (ANSI) as 256-entry Unicode
// tables, the best-fit reverse mapping, the OEM/ANSI conversions, ANSI case mapping and the
// UTF-8 conversions used at the host boundary. Owns the tables; called from all of the layer.
#include <algorithm>
#include <array>
#include <iterator>
#include <utility>

#include "win16/keyboard.h"

namespace win16 {
namespace {

// Code page 437, bytes 0x80 to 0xFF (Unicode's mapping table CP437.TXT). Bytes below 0x80 are
// ASCII; the control bytes 0x00-0x1F and 0x7F stand for themselves, as they do in file names.
const char16_t Oem437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};
static_assert(std::size(Oem437High) == 128);

// Code page 1252, bytes 0x80 to 0x9F (CP1252.TXT); 0xA0-0xFF are Latin-1. The five bytes the
// code page leaves undefined (81, 8D, 8F, 90, 9D) stand for the C1 controls of the same value.
const char16_t Ansi1252C1[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98
};
static_assert(std::size(Ansi1252C1) == 32);

// Best fit: a character without an exact counterpart is written as its nearest relative
// (the letter without its accent, typographic quotes as plain ones, box lines as + - |).
// Tried only after the exact mapping failed; a result the target lacks too becomes '?'.
struct BestFit {
  char16_t From;
  char16_t To;
};
const BestFit BestFits[] = {
    // Latin-1 signs and letters that code page 437 lacks
    {0x00A6, '|'}, {0x00A8, '"'}, {0x00A9, 'c'}, {0x00AD, '-'}, {0x00AE, 'r'}, {0x00AF, '-'},
    {0x00B3, '3'}, {0x00B4, '\''}, {0x00B8, ','}, {0x00B9, '1'},
    {0x00C0, 'A'}, {0x00C1, 'A'}, {0x00C2, 'A'}, {0x00C3, 'A'}, {0x00C8, 'E'}, {0x00CA, 'E'},
    {0x00CB, 'E'}, {0x00CC, 'I'}, {0x00CD, 'I'}, {0x00CE, 'I'}, {0x00CF, 'I'}, {0x00D0, 'D'},
    {0x00D2, 'O'}, {0x00D3, 'O'}, {0x00D4, 'O'}, {0x00D5, 'O'}, {0x00D7, 'x'}, {0x00D8, 'O'},
    {0x00D9, 'U'}, {0x00DA, 'U'}, {0x00DB, 'U'}, {0x00DD, 'Y'}, {0x00E3, 'a'}, {0x00F0, 'd'},
    {0x00F5, 'o'}, {0x00F8, 'o'}, {0x00FD, 'y'},
    // the additions of code page 1252
    {0x0152, 'O'}, {0x0153, 'o'}, {0x0160, 'S'}, {0x0161, 's'}, {0x0178, 'Y'}, {0x017D, 'Z'},
    {0x017E, 'z'}, {0x02C6, '^'}, {0x02DC, '~'}, {0x2013, '-'}, {0x2014, '-'}, {0x2018, '\''},
    {0x2019, '\''}, {0x201A, ','}, {0x201C, '"'}, {0x201D, '"'}, {0x201E, '"'}, {0x2020, '+'},
    {0x2021, '+'}, {0x2022, 0x2219}, {0x2026, '.'}, {0x2030, '%'}, {0x2039, '<'}, {0x203A, '>'},
    {0x2122, 'T'},
    // the Greek letters, signs and lines of code page 437 that code page 1252 lacks
    {0x0393, 'G'}, {0x0398, 'T'}, {0x03A3, 'S'}, {0x03A6, 'F'}, {0x03A9, 'O'}, {0x03B1, 'a'},
    {0x03B4, 'd'}, {0x03B5, 'e'}, {0x03C0, 'p'}, {0x03C3, 's'}, {0x03C4, 't'}, {0x03C6, 'f'},
    {0x207F, 'n'}, {0x20A7, 'P'}, {0x2219, 0x00B7}, {0x221A, 'v'}, {0x221E, '8'}, {0x2229, 'n'},
    {0x2248, '~'}, {0x2261, '='}, {0x2264, '<'}, {0x2265, '>'}, {0x2310, 0x00AC},
};

// Box drawing (U+2500-U+257F): lines that only run across are '-', only down '|', others '+'.
char32_t BoxBestFit(char32_t c) {
  switch (c) {
    case 0x2500: case 0x2550: return '-';
    case 0x2502: case 0x2551: return '|';
    default: return '+';
  }
}

// A code page's bytes by their code point: the code points below 0x100 in a table of their
// own, the others sorted. A code point that two bytes map to gives the lower byte. Built
// without allocating, since it is needed at start-up.
struct ReverseTable {
  std::array<int16_t, 256> Low;                     // the byte of code point n, or -1
  std::array<std::pair<char32_t, BYTE>, 256> High;  // (code point, byte), sorted
};

ReverseTable BuildReverse(char32_t (*forward)(BYTE)) {
  ReverseTable table;
  table.Low.fill(-1);
  for (int b = 0; b < 256; ++b) {
    const char32_t c = forward(BYTE(b));
    table.High[size_t(b)] = {c, BYTE(b)};
    if (c < 0x100 && table.Low[c] < 0) table.Low[c] = int16_t(b);
  }
  std::sort(table.High.begin(), table.High.end());
  return table;
}

// The byte of c in table, or -1.
int FindReverse(const ReverseTable& table, char32_t c) {
  if (c < 0x100) return table.Low[c];
  auto it = std::lower_bound(table.High.begin(), table.High.end(), c,
                             [](const std::pair<char32_t, BYTE>& entry, char32_t key) { return entry.first < key; });
  return it != table.High.end() && it->first == c ? it->second : -1;
}

// The exact byte of c, or the byte of its best fit; '?' when neither exists.
BYTE ReverseMap(const ReverseTable& table, char32_t c, bool* exact) {
  // Both code pages are ASCII below 0x80, and no byte above it stands for an ASCII character.
  if (c < 0x80) {
    if (exact != nullptr) *exact = true;
    return BYTE(c);
  }
  if (int b = FindReverse(table, c); b >= 0) {
    if (exact != nullptr) *exact = true;
    return BYTE(b);
  }
  if (exact != nullptr) *exact = false;
  char32_t fit = 0;
  if (c >= 0x2500 && c <= 0x257F) {
    fit = BoxBestFit(c);
  } else {
    for (const BestFit& entry : BestFits) {
      if (entry.From == c) fit = entry.To;
    }
  }
  if (fit != 0) {
    if (int b = FindReverse(table, fit); b >= 0) return BYTE(b);
  }
  return '?';
}

const ReverseTable& OemReverse() {
  static const ReverseTable table = BuildReverse(OemToUnicode);
  return table;
}
const ReverseTable& AnsiReverse() {
  static const ReverseTable table = BuildReverse(AnsiToUnicode);
  return table;
}

// ANSI case pairs beyond ASCII: the Latin-1 letters (0xC0-0xDE with 0xE0-0xFE, × and ÷
// excepted) and the four of the 0x80 row.
BYTE AnsiToLowerByte(BYTE c) {
  if (c >= 'A' && c <= 'Z') return BYTE(c + 32);
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return BYTE(c + 32);
  switch (c) {
    case 0x8A: return 0x9A;
    case 0x8C: return 0x9C;
    case 0x8E: return 0x9E;
    case 0x9F: return 0xFF;
    default: return c;
  }
}
BYTE AnsiToUpperByte(BYTE c) {
  if (c >= 'a' && c <= 'z') return BYTE(c - 32);
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return BYTE(c - 32);
  switch (c) {
    case 0x9A: return 0x8A;
    case 0x9C: return 0x8C;
    case 0x9E: return 0x8E;
    case 0xFF: return 0x9F;
    default: return c;
  }
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

// The next code point of utf8 from position i (advanced past it); 0xFFFD for a malformed,
// overlong or surrogate sequence, which then consumes one byte.
char32_t NextUtf8(std::string_view utf8, size_t& i) {
  BYTE lead = BYTE(utf8[i]);
  if (lead < 0x80) {
    ++i;
    return lead;
  }
  int extra = (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2 : (lead & 0xF8) == 0xF0 ? 3 : -1;
  if (extra < 0 || i + size_t(extra) >= utf8.size()) {
    ++i;
    return 0xFFFD;
  }
  char32_t c = lead & (0x3F >> extra);
  for (int k = 1; k <= extra; ++k) {
    BYTE next = BYTE(utf8[i + size_t(k)]);
    if ((next & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    c = (c << 6) | (next & 0x3F);
  }
  static const char32_t Minimum[4] = {0, 0x80, 0x800, 0x10000};
  if (c < Minimum[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    ++i;
    return 0xFFFD;
  }
  i += size_t(extra) + 1;
  return c;
}

std::string FromUtf8(std::string_view utf8, const ReverseTable& table, bool* exact) {
  std::string out;
  out.reserve(utf8.size());
  bool allExact = true;
  for (size_t i = 0; i < utf8.size();) {
    char32_t c = NextUtf8(utf8, i);
    bool one = false;
    out += char(ReverseMap(table, c, &one));
    allExact = allExact && one && c != 0xFFFD;
  }
  if (exact != nullptr) *exact = allExact;
  return out;
}

}  // namespace

char32_t OemToUnicode(BYTE c) { return c < 0x80 ? char32_t(c) : char32_t(Oem437High[c - 0x80]); }

char32_t AnsiToUnicode(BYTE c) {
  if (c >= 0x80 && c < 0xA0) return Ansi1252C1[c - 0x80];
  return c;
}

BYTE UnicodeToOem(char32_t c, bool* exact) { return ReverseMap(OemReverse(), c, exact); }
BYTE UnicodeToAnsi(char32_t c, bool* exact) { return ReverseMap(AnsiReverse(), c, exact); }

namespace {

// The byte-to-byte conversions, worked out once through Unicode: every path name the program
// handles goes through them, several times.
using ByteTable = std::array<BYTE, 256>;
ByteTable ByteConversion(char32_t (*from)(BYTE), BYTE (*to)(char32_t, bool*)) {
  ByteTable table{};
  for (int b = 0; b < 256; ++b) table[size_t(b)] = to(from(BYTE(b)), nullptr);
  return table;
}
const ByteTable& OemToAnsiBytes() {
  static const ByteTable table = ByteConversion(OemToUnicode, UnicodeToAnsi);
  return table;
}
const ByteTable& AnsiToOemBytes() {
  static const ByteTable table = ByteConversion(AnsiToUnicode, UnicodeToOem);
  return table;
}

}  // namespace

BOOL OemToAnsi(LPCSTR src, LPSTR dest) {
  const ByteTable& table = OemToAnsiBytes();
  size_t i = 0;
  for (; src[i] != '\0'; ++i) dest[i] = char(table[BYTE(src[i])]);
  dest[i] = '\0';
  return TRUE;
}

BOOL AnsiToOem(LPCSTR src, LPSTR dest) {
  const ByteTable& table = AnsiToOemBytes();
  size_t i = 0;
  for (; src[i] != '\0'; ++i) dest[i] = char(table[BYTE(src[i])]);
  dest[i] = '\0';
  return TRUE;
}

void OemToAnsiBuff(LPCSTR src, LPSTR dest, UINT count) {
  const ByteTable& table = OemToAnsiBytes();
  for (UINT i = 0; i < count; ++i) dest[i] = char(table[BYTE(src[i])]);
}

void AnsiToOemBuff(LPCSTR src, LPSTR dest, UINT count) {
  const ByteTable& table = AnsiToOemBytes();
  for (UINT i = 0; i < count; ++i) dest[i] = char(table[BYTE(src[i])]);
}

LPSTR AnsiUpper(LPSTR text) {
  for (char* p = text; *p != '\0'; ++p) *p = char(AnsiToUpperByte(BYTE(*p)));
  return text;
}

LPSTR AnsiLower(LPSTR text) {
  for (char* p = text; *p != '\0'; ++p) *p = char(AnsiToLowerByte(BYTE(*p)));
  return text;
}

std::string OemToUtf8(std::string_view oem) {
  // ASCII is its own UTF-8: taken as it is up to the first byte beyond it.
  size_t ascii = 0;
  while (ascii < oem.size() && BYTE(oem[ascii]) < 0x80) ++ascii;
  std::string out(oem.substr(0, ascii));
  if (ascii == oem.size()) return out;
  out.reserve(oem.size() * 3);
  for (char c : oem.substr(ascii)) AppendUtf8(out, OemToUnicode(BYTE(c)));
  return out;
}

std::string AnsiToUtf8(std::string_view ansi) {
  std::string out;
  out.reserve(ansi.size());
  for (char c : ansi) AppendUtf8(out, AnsiToUnicode(BYTE(c)));
  return out;
}

std::string Utf8ToOem(std::string_view utf8, bool* exact) { return FromUtf8(utf8, OemReverse(), exact); }
std::string Utf8ToAnsi(std::string_view utf8, bool* exact) { return FromUtf8(utf8, AnsiReverse(), exact); }

}  // namespace win16
