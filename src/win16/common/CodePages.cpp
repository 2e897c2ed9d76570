// The program's character set and the one code page that archives bring: the program's 8-bit
// text is UTF-8 in the OEM and the ANSI role alike, so OemToAnsi and AnsiToOem are copies and a
// name holds any character; code page 437 is the character set of ZIP entry names without the
// UTF-8 flag, as a 256-entry table. Also the UTF-8 helpers that step, cut and measure text by
// characters (screen cells on the POSIX side). Owns the tables; called from all of the layer,
// the stub's archive walker and sfxpack.
#include <algorithm>
#include <array>
#include <cstring>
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

// The bytes of code page 437 by their code point, sorted: for the exact reverse mapping.
struct ReverseEntry {
  char32_t Code;
  BYTE Byte;
};
const std::array<ReverseEntry, 128>& Cp437Reverse() {
  static const std::array<ReverseEntry, 128> table = [] {
    std::array<ReverseEntry, 128> t{};
    for (int b = 0; b < 128; ++b) t[size_t(b)] = {Oem437High[b], BYTE(0x80 + b)};
    std::sort(t.begin(), t.end(), [](const ReverseEntry& a, const ReverseEntry& b) { return a.Code < b.Code; });
    return t;
  }();
  return table;
}

// Characters two cells wide on a terminal (East Asian Wide and Fullwidth, the emoji blocks):
// first and last code point of each range, sorted.
struct Range {
  char32_t First;
  char32_t Last;
};
const Range WideRanges[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},
    {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x25FD, 0x25FE},   {0x2614, 0x2615},
    {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
    {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},
    {0x26D4, 0x26D4},   {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},
    {0x26FA, 0x26FA},   {0x26FD, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},
    {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755},
    {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x2E80, 0x303E},
    {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},
    {0xA960, 0xA97F},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},
    {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x16FE0, 0x16FE4},
    {0x17000, 0x18CFF}, {0x1B000, 0x1B2FF}, {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF},
    {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F200, 0x1F251}, {0x1F300, 0x1F320},
    {0x1F32D, 0x1F335}, {0x1F337, 0x1F37C}, {0x1F37E, 0x1F393}, {0x1F3A0, 0x1F3CA},
    {0x1F3CF, 0x1F3D3}, {0x1F3E0, 0x1F3F0}, {0x1F3F4, 0x1F3F4}, {0x1F3F8, 0x1F43E},
    {0x1F440, 0x1F440}, {0x1F442, 0x1F4FC}, {0x1F4FF, 0x1F53D}, {0x1F54B, 0x1F54E},
    {0x1F550, 0x1F567}, {0x1F57A, 0x1F57A}, {0x1F595, 0x1F596}, {0x1F5A4, 0x1F5A4},
    {0x1F5FB, 0x1F64F}, {0x1F680, 0x1F6C5}, {0x1F6CC, 0x1F6CC}, {0x1F6D0, 0x1F6D2},
    {0x1F6D5, 0x1F6D7}, {0x1F6EB, 0x1F6EC}, {0x1F6F4, 0x1F6FC}, {0x1F7E0, 0x1F7EB},
    {0x1F90C, 0x1F93A}, {0x1F93C, 0x1F945}, {0x1F947, 0x1F9FF}, {0x1FA70, 0x1FAFF},
    {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};
// Characters drawn on the cell before them (combining marks, joiners, variation selectors).
const Range ZeroWidthRanges[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x0610, 0x061A}, {0x064B, 0x065F},
    {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x200B, 0x200F}, {0x20D0, 0x20FF}, {0xFE00, 0xFE0F},
    {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF}, {0xE0100, 0xE01EF},
};

bool InRanges(const Range* begin, const Range* end, char32_t c) {
  const Range* it = std::lower_bound(begin, end, c, [](const Range& r, char32_t key) { return r.Last < key; });
  return it != end && it->First <= c;
}

}  // namespace

// ---- The program's character set --------------------------------------------------------------

BOOL OemToAnsi(LPCSTR src, LPSTR dest) {
  if (src != dest) std::memmove(dest, src, std::strlen(src) + 1);
  return TRUE;
}

BOOL AnsiToOem(LPCSTR src, LPSTR dest) { return OemToAnsi(src, dest); }

void OemToAnsiBuff(LPCSTR src, LPSTR dest, UINT count) {
  if (src != dest) std::memmove(dest, src, count);
}

void AnsiToOemBuff(LPCSTR src, LPSTR dest, UINT count) { OemToAnsiBuff(src, dest, count); }

// Only the ASCII letters change case: the bytes of a multi-byte character are never touched, and
// other scripts' case rules are the host's (file names) or nobody's (texts).
LPSTR AnsiUpper(LPSTR text) {
  for (char* p = text; *p != '\0'; ++p) {
    if (*p >= 'a' && *p <= 'z') *p = char(*p - 32);
  }
  return text;
}

LPSTR AnsiLower(LPSTR text) {
  for (char* p = text; *p != '\0'; ++p) {
    if (*p >= 'A' && *p <= 'Z') *p = char(*p + 32);
  }
  return text;
}

// ---- Code page 437 ----------------------------------------------------------------------------

char32_t Cp437ToUnicode(BYTE c) { return c < 0x80 ? char32_t(c) : char32_t(Oem437High[c - 0x80]); }

int UnicodeToCp437(char32_t c) {
  if (c < 0x80) return int(c);
  const auto& table = Cp437Reverse();
  auto it = std::lower_bound(table.begin(), table.end(), c,
                             [](const ReverseEntry& e, char32_t key) { return e.Code < key; });
  return it != table.end() && it->Code == c ? it->Byte : -1;
}

std::string Cp437ToUtf8(std::string_view cp437) {
  // ASCII is its own UTF-8: taken as it is up to the first byte beyond it.
  size_t ascii = 0;
  while (ascii < cp437.size() && BYTE(cp437[ascii]) < 0x80) ++ascii;
  std::string out(cp437.substr(0, ascii));
  if (ascii == cp437.size()) return out;
  out.reserve(cp437.size() * 3);
  for (char c : cp437.substr(ascii)) AppendUtf8(out, Cp437ToUnicode(BYTE(c)));
  return out;
}

bool Utf8ToCp437(std::string_view utf8, std::string& cp437) {
  cp437.clear();
  cp437.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    const int b = UnicodeToCp437(NextUtf8(utf8, i));
    if (b < 0) return false;  // also a byte that is not UTF-8 (BadUtf8)
    cp437 += char(b);
  }
  return true;
}

// ---- UTF-8 --------------------------------------------------------------------------------------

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

char32_t NextUtf8(std::string_view utf8, size_t& i) {
  const BYTE lead = BYTE(utf8[i]);
  if (lead < 0x80) {
    ++i;
    return lead;
  }
  const int extra = Utf8TrailBytes(lead);
  if (extra < 0 || i + size_t(extra) >= utf8.size()) {
    ++i;
    return BadUtf8;
  }
  char32_t c = lead & (0x3F >> extra);
  for (int k = 1; k <= extra; ++k) {
    const BYTE next = BYTE(utf8[i + size_t(k)]);
    if ((next & 0xC0) != 0x80) {
      ++i;
      return BadUtf8;
    }
    c = (c << 6) | (next & 0x3F);
  }
  static const char32_t Minimum[4] = {0, 0x80, 0x800, 0x10000};
  if (c < Minimum[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    ++i;
    return BadUtf8;
  }
  i += size_t(extra) + 1;
  return c;
}

bool IsUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const size_t at = i;
    if (NextUtf8(text, i) == BadUtf8 && i - at == 1) return false;  // a real U+FFFD takes 3 bytes
  }
  return true;
}

size_t Utf8Fit(std::string_view text, size_t bytes) {
  if (bytes >= text.size()) return text.size();
  size_t end = 0;
  for (size_t i = 0; i < text.size();) {
    NextUtf8(text, i);
    if (i > bytes) break;
    end = i;
  }
  return end;
}

size_t PrevUtf8(std::string_view text, size_t i) {
  if (i == 0) return 0;
  // A character is at most four bytes: the start is the last boundary before i among them.
  size_t from = i >= 4 ? i - 4 : 0;
  size_t start = i - 1;
  for (size_t k = from; k < i; ++k) {
    size_t next = k;
    if ((BYTE(text[k]) & 0xC0) == 0x80) continue;  // a continuation byte starts nothing
    NextUtf8(text, next);
    if (next == i) start = k;
  }
  return start;
}

int CharCells(char32_t c) {
  if (c == 0) return 0;
  if (InRanges(std::begin(ZeroWidthRanges), std::end(ZeroWidthRanges), c)) return 0;
  if (c >= 0x1100 && InRanges(std::begin(WideRanges), std::end(WideRanges), c)) return 2;
  return 1;
}

int TextCells(std::string_view text) {
  int cells = 0;
  for (size_t i = 0; i < text.size();) cells += CharCells(NextUtf8(text, i));
  return cells;
}

size_t FitCells(std::string_view text, int cells) {
  int used = 0;
  size_t end = 0;
  for (size_t i = 0; i < text.size();) {
    const int w = CharCells(NextUtf8(text, i));
    if (used + w > cells) break;
    used += w;
    end = i;
  }
  return end;
}

}  // namespace win16
