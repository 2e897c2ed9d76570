// The terminal driver's translation tables: what a read key means to the platform, and how the
// window system's colours look at each colour depth.
#include <gtest/gtest.h>

#include "drivers/tty/Keys.h"
#include "drivers/tty/Palette.h"

using namespace win16;
using namespace win16::driver;
using namespace win16::driver::tty;

namespace {

// Builds a character as the terminal sends it. Shift is not passed in mods for a capital or a
// shifted sign: KeyEvent has to work it out from the character, so Char(U'O') with mods 0 must
// come back with ModShift.
RawInput Char(char32_t c, unsigned mods = 0) {
  RawInput in;
  in.Kind = RawInput::Kind::Char;
  in.Ch = c;
  in.Mods = mods;
  return in;
}

// Builds a key that has no character of its own. Modifiers are given outright here, since no
// character exists to deduce them from.
RawInput Named(NamedKey key, unsigned mods = 0) {
  RawInput in;
  in.Kind = RawInput::Kind::Key;
  in.Key = key;
  in.Mods = mods;
  return in;
}

// One row of the table: the raw input and the event expected from it. A vk of 0 stands for a
// character that no virtual key is assigned to, and a ch of 0 for a key that types nothing.
struct KeyCase {
  const char* what;
  RawInput raw;
  int vk;
  int ch;
  unsigned mods;
};

TEST(TtyKeys, TranslatesWhatTheTerminalSends) {
  const KeyCase cases[] = {
      {"letter", Char(U'o'), 'O', 'o', 0},
      {"capital", Char(U'O'), 'O', 'O', ModShift},
      {"Alt+letter", Char(U'o', ModAlt), 'O', 'o', ModAlt},
      {"Alt+Shift+letter", Char(U'U', ModAlt), 'U', 'U', ModAlt | ModShift},
      {"digit", Char(U'7'), '7', '7', 0},
      {"shifted digit", Char(U'!'), '1', '!', ModShift},
      {"path separator", Char(U'/'), 0xBF, '/', 0},
      {"backslash", Char(U'\\'), 0xDC, '\\', 0},
      {"colon", Char(U':'), 0xBA, ':', ModShift},
      {"space", Char(U' '), VK_SPACE, ' ', 0},
      {"tab", Char(U'\t'), VK_TAB, 9, 0},
      {"Shift+Tab", Named(NamedKey::BackTab, ModShift), VK_TAB, 9, ModShift},
      {"Enter as CR", Char(U'\r'), VK_RETURN, 13, 0},
      {"Enter as LF", Char(U'\n'), VK_RETURN, 13, 0},
      {"keypad Enter", Named(NamedKey::Enter), VK_RETURN, 13, 0},
      {"Esc", Char(0x1B), VK_ESCAPE, 27, 0},
      {"Backspace as DEL", Char(0x7F), VK_BACK, 8, 0},
      {"Backspace as BS", Char(0x08), VK_BACK, 8, 0},
      {"Backspace key", Named(NamedKey::Backspace), VK_BACK, 8, 0},
      {"Ctrl+C", Char(0x03), 'C', 3, ModCtrl},
      {"Ctrl+Q", Char(0x11), 'Q', 17, ModCtrl},
      {"Delete", Named(NamedKey::Delete), VK_DELETE, 0, 0},
      {"Shift+Home", Named(NamedKey::Home, ModShift), VK_HOME, 0, ModShift},
      {"End", Named(NamedKey::End), VK_END, 0, 0},
      {"Ctrl+Left", Named(NamedKey::Left, ModCtrl), VK_LEFT, 0, ModCtrl},
      {"Up", Named(NamedKey::Up), VK_UP, 0, 0},
      {"Down", Named(NamedKey::Down), VK_DOWN, 0, 0},
      {"Right", Named(NamedKey::Right), VK_RIGHT, 0, 0},
      {"F1", Named(NamedKey::F1), 0x70, 0, 0},
      {"F12", Named(NamedKey::F12), 0x7B, 0, 0},
      {"accented letter", Char(U'\u00E9'), 0, 0xE9, 0},
      {"euro sign", Char(U'\u20AC'), 0, 0x20AC, 0},
      {"Cyrillic", Char(U'\u0416'), 0, 0x416, 0},
      {"CJK", Char(U'\u4E2D'), 0, 0x4E2D, 0},
      {"beyond 16 bits", Char(U'\U0001F600'), 0, 0x1F600, 0},
      {"Alt+accented letter", Char(U'\u00FC', ModAlt), 0, 0xFC, ModAlt},
  };
  for (const KeyCase& c : cases) {
    InputEvent e;
    ASSERT_TRUE(KeyEvent(c.raw, &e)) << c.what;
    EXPECT_EQ(e.kind, InputEvent::Kind::Key) << c.what;
    EXPECT_EQ(e.vk, c.vk) << c.what;
    EXPECT_EQ(int(e.ch), c.ch) << c.what;
    EXPECT_EQ(e.mods, c.mods) << c.what;
    EXPECT_TRUE(e.down) << c.what;
  }
}

TEST(TtyKeys, DropsWhatTypesNoCharacter) {
  InputEvent e;
  EXPECT_FALSE(KeyEvent(Char(U'\u009B'), &e));  // a C1 control (CSI)
  EXPECT_FALSE(KeyEvent(Named(NamedKey::None), &e));
  RawInput mouse;
  mouse.Kind = RawInput::Kind::Mouse;
  EXPECT_FALSE(KeyEvent(mouse, &e));
  // A real question mark is still typed.
  ASSERT_TRUE(KeyEvent(Char(U'?'), &e));
  EXPECT_EQ(e.ch, '?');
}

// In the terminal's order red adds 1, green 2 and blue 4, so RGB(128, 128, 0) is 1 + 2 = 3; the
// full-strength colours add 8, which makes yellow 11. The greys stand apart: silver is 7 and the
// darker grey 8.
TEST(TtyPalette, ClassicColoursAreTheTerminalsSixteen) {
  struct { COLORREF colour; int index; } cases[] = {
      {RGB(0, 0, 0), 0},       {RGB(128, 0, 0), 1},     {RGB(0, 128, 0), 2},
      {RGB(128, 128, 0), 3},   {RGB(0, 0, 128), 4},     {RGB(128, 0, 128), 5},
      {RGB(0, 128, 128), 6},   {RGB(192, 192, 192), 7}, {RGB(128, 128, 128), 8},
      {RGB(255, 0, 0), 9},     {RGB(0, 255, 0), 10},    {RGB(255, 255, 0), 11},
      {RGB(0, 0, 255), 12},    {RGB(255, 0, 255), 13},  {RGB(0, 255, 255), 14},
      {RGB(255, 255, 255), 15}};
  for (const auto& c : cases) {
    EXPECT_EQ(Nearest16(c.colour), c.index) << c.index;
    // Some of these colours occur twice among the 256: pure red is 9 and also 16 + 36 * 5 = 196 in
    // the cube. The low index has to win such a tie.
    EXPECT_EQ(Nearest256(c.colour), c.index) << c.index;
  }
  // Inexact colours: 200 is 8 away from silver's 192 but 55 from white's 255.
  EXPECT_EQ(Nearest16(RGB(200, 200, 200)), 7);
  EXPECT_EQ(Nearest16(RGB(10, 10, 140)), 4);
}

TEST(TtyPalette, OtherColoursTakeTheNearestOf256) {
  // The cube's levels are 0, 95, 135, 175, 215 and 255, so 255 is step 5, 135 step 2 and 0 step 0,
  // which gives index 208.
  EXPECT_EQ(Nearest256(RGB(255, 135, 0)), 16 + 36 * 5 + 6 * 2 + 0);  // exact cube colour
  // The ramp holds 8 + 10 * n from index 232 on; n = 9 gives 98, closer to 100 than the cube's 95.
  EXPECT_EQ(Nearest256(RGB(100, 100, 100)), 232 + 9);                // grey ramp: 98
  EXPECT_EQ(Nearest256(RGB(240, 240, 240)), 255);                    // 238, the lightest grey
}

TEST(TtyPalette, LooksAtEachDepth) {
  const COLORREF text = RGB(0, 0, 0), face = RGB(192, 192, 192);
  const COLORREF caption = RGB(0, 0, 128), white = RGB(255, 255, 255);

  Look dialog = LookFor(text, face, ColourDepth::Sixteen);
  EXPECT_EQ(dialog.Fg, 0);
  EXPECT_EQ(dialog.Bg, 7);
  EXPECT_FALSE(dialog.Reverse);

  // With eight colours, white's index 15 does not fit: it becomes 15 - 8 = 7, and bold supplies
  // the brightness.
  Look bar = LookFor(white, caption, ColourDepth::Eight);
  EXPECT_EQ(bar.Fg, 7);  // bright white as bold silver
  EXPECT_TRUE(bar.Bold);
  EXPECT_EQ(bar.Bg, 4);
  // By squared distance silver wins with 3 * 64 * 64 = 12288, against 128 * 128 = 16384 for olive.
  // A plain sum of differences would choose olive instead, 128 against 192.
  Look shadow = LookFor(text, RGB(128, 128, 128), ColourDepth::Eight);
  EXPECT_EQ(shadow.Bg, 7);  // grey has no background of its own: the nearest base colour

  // Without colours, light on dark is what stands out: the caption bar and selections.
  EXPECT_FALSE(LookFor(text, face, ColourDepth::Mono).Reverse);
  EXPECT_TRUE(LookFor(white, caption, ColourDepth::Mono).Reverse);
  EXPECT_TRUE(LookFor(face, text, ColourDepth::Mono).Reverse);
}

// Mnemonics and disabled controls on terminals of each kind: underlined where the terminal can
// underline (bold where not); dim where colour alone cannot show it.
TEST(TtyPalette, MnemonicAndDisabledCells) {
  const COLORREF text = RGB(0, 0, 0), grey = RGB(128, 128, 128), face = RGB(192, 192, 192);
  // The fourth member holds the cell's flags; left out, as for the plain letter, it is zero.
  const Cell letter{'U', text, face, CellMnemonic}, plain{'n', text, face};
  const Cell disabled{'n', grey, face, CellDim};
  struct Case {
    const char* what;
    Abilities can;
    Cell cell;
    bool bold, underline, dim;
  };
  // The members are positional: after the depth comes underline, then dim, as the names of the
  // reduced sets below show. Reordering them in Abilities would silently change what these rows
  // test.
  const Abilities full{ColourDepth::Full, true, true, true};
  const Abilities eight{ColourDepth::Eight, true, true, true};
  const Abilities eightNoDim{ColourDepth::Eight, true, false, true};
  const Abilities mono{ColourDepth::Mono, true, true, true};
  const Abilities monoNoDim{ColourDepth::Mono, true, false, true};
  const Abilities noUnderline{ColourDepth::Sixteen, false, true, true};
  // Grey is index 8, which eight colours can only show as black plus bold; dim is preferred where
  // the terminal has it. In mono without dim the contrast is turned round: ordinary text goes bold
  // so that disabled text looks fainter.
  const Case cases[] = {
      {"mnemonic", full, letter, false, true, false},
      {"mnemonic without underline: bold", noUnderline, letter, true, false, false},
      {"plain letter", full, plain, false, false, false},
      {"disabled, 256 colours: its grey", full, disabled, false, false, false},
      {"disabled, 8 colours: dim, not bold black", eight, disabled, false, false, true},
      {"disabled, 8 colours without dim: bright black", eightNoDim, disabled, true, false, false},
      {"disabled, mono", mono, disabled, false, false, true},
      {"mono without dim: the rest bold", monoNoDim, plain, true, false, false},
      {"mono without dim: disabled plain", monoNoDim, disabled, false, false, false},
      {"mono without dim: mnemonic", monoNoDim, letter, true, true, false},
  };
  for (const Case& c : cases) {
    Look look = LookForCell(c.cell, c.can);
    EXPECT_EQ(look.Bold, c.bold) << c.what;
    EXPECT_EQ(look.Underline, c.underline) << c.what;
    EXPECT_EQ(look.Dim, c.dim) << c.what;
  }
  // Full depth keeps index 8 itself, so the disabled cell needs neither dim nor bold.
  EXPECT_EQ(LookForCell(disabled, full).Fg, 8);  // the classic grey
}

}  // namespace
