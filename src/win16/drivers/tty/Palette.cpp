/*
 * Maps RGB colours to the colour numbers and attributes a terminal can show. LookForCell is the
 * outermost step: it gets colours from LookFor for the terminal's depth, then adjusts the
 * attributes for mnemonic and dimmed cells. LookFor in turn uses the nearest-colour searches,
 * which compare squared RGB distances. Nothing here keeps state.
 */
#include "drivers/tty/Palette.h"

namespace win16::driver::tty {
namespace {

constexpr COLORREF Classic[16] = {
    RGB(0, 0, 0),       RGB(128, 0, 0),   RGB(0, 128, 0),   RGB(128, 128, 0),
    RGB(0, 0, 128),     RGB(128, 0, 128), RGB(0, 128, 128), RGB(192, 192, 192),
    RGB(128, 128, 128), RGB(255, 0, 0),   RGB(0, 255, 0),   RGB(255, 255, 0),
    RGB(0, 0, 255),     RGB(255, 0, 255), RGB(0, 255, 255), RGB(255, 255, 255)};

// The six levels of each axis of the xterm colour cube (colours 16..231).
constexpr int CubeLevels[6] = {0, 95, 135, 175, 215, 255};

// Squared distance; the root is not needed because results are only compared with each other.
long Distance(COLORREF a, COLORREF b) {
  long dr = long(GetRValue(a)) - GetRValue(b);
  long dg = long(GetGValue(a)) - GetGValue(b);
  long db = long(GetBValue(a)) - GetBValue(b);
  return dr * dr + dg * dg + db * db;
}

// Searches the first count entries of Classic; on a tie the lower number wins because the
// comparison is strict.
int NearestOf(COLORREF colour, int count) {
  int best = 0;
  for (int i = 1; i < count; ++i) {
    if (Distance(colour, Classic[i]) < Distance(colour, Classic[best])) best = i;
  }
  return best;
}

int CubeLevel(int v) {
  int best = 0;
  for (int i = 1; i < 6; ++i) {
    int d = v - CubeLevels[i], e = v - CubeLevels[best];
    if (d * d < e * e) best = i;
  }
  return best;
}

// Brightness scaled by 1000, fit only for comparing with another Luma.
long Luma(COLORREF c) { return 299L * GetRValue(c) + 587L * GetGValue(c) + 114L * GetBValue(c); }

}  // namespace

int Nearest16(COLORREF colour) { return NearestOf(colour, 16); }

int Nearest256(COLORREF colour) {
  // Exact matches come first, so pure red gives 9 rather than its equal in the cube, 196.
  for (int i = 0; i < 16; ++i) {
    if (Classic[i] == colour) return i;
  }
  int r = CubeLevel(GetRValue(colour)), g = CubeLevel(GetGValue(colour)),
      b = CubeLevel(GetBValue(colour));
  int cube = 16 + 36 * r + 6 * g + b;
  COLORREF cubeColour = RGB(BYTE(CubeLevels[r]), BYTE(CubeLevels[g]), BYTE(CubeLevels[b]));
  // The grey ramp: 232..255 are 8, 18, ..., 238.
  int average = (GetRValue(colour) + GetGValue(colour) + GetBValue(colour)) / 3;
  // Adding 5 rounds to the nearest step. For RGB(200, 200, 200) the step is 197 / 10 = 19, level
  // 198, which beats the cube's 215 and gives colour 251.
  int step = average < 8 ? 0 : (average - 8 + 5) / 10;
  if (step > 23) step = 23;
  BYTE level = BYTE(8 + 10 * step);
  COLORREF greyColour = RGB(level, level, level);
  return Distance(colour, greyColour) < Distance(colour, cubeColour) ? 232 + step : cube;
}

Look LookFor(COLORREF fg, COLORREF bg, ColourDepth depth) {
  Look look;
  switch (depth) {
    case ColourDepth::Full:
      look.Fg = Nearest256(fg);
      look.Bg = Nearest256(bg);
      break;
    case ColourDepth::Sixteen:
      look.Fg = Nearest16(fg);
      look.Bg = Nearest16(bg);
      break;
    case ColourDepth::Eight: {
      int f = Nearest16(fg);
      // Bright blue is 12, which becomes 4 with bold.
      look.Fg = f & 7;
      look.Bold = f >= 8;
      // Only the first eight are searched, since bold brightens the foreground alone; a white
      // background becomes silver, 7.
      look.Bg = NearestOf(bg, 8);
      break;
    }
    case ColourDepth::Mono:
      look.Fg = 7;
      look.Bg = 0;
      look.Reverse = Luma(bg) < Luma(fg);
      break;
  }
  return look;
}

Look LookForCell(const Cell& cell, const Abilities& can) {
  Look look = LookFor(cell.fg, cell.bg, can.Depth);
  if (cell.attr & CellMnemonic) {
    if (can.Underline) look.Underline = true;
    else look.Bold = true;
  }
  bool dim = (cell.attr & CellDim) != 0;
  switch (can.Depth) {
    case ColourDepth::Full:
    case ColourDepth::Sixteen:
      break;
    case ColourDepth::Eight:
      if (dim && can.Dim) {
        look.Dim = true;
        // Must follow the mnemonic step: this clears bold from either source, the bright
        // foreground or the mnemonic fallback.
        look.Bold = false;
      }
      break;
    case ColourDepth::Mono:
      if (dim && can.Dim) look.Dim = true;
      else if (!dim && !can.Dim && can.Bold) look.Bold = true;
      break;
  }
  return look;
}

}  // namespace win16::driver::tty
