// The window system's colours on a terminal. Its colours are those of the classic 16-colour
// display, which are exactly the 16 colours a terminal numbers 0..15 (black, maroon, green,
// olive, navy, purple, teal, silver, then grey and the bright ones); other colours take the
// nearest colour the terminal has.
#pragma once

#include "drivers/tty/Terminal.h"
#include "win16/driver.h"
#include "win16/types.h"

namespace win16::driver::tty {

// The nearest of the 16 classic colours, in the terminal's numbering.
int Nearest16(COLORREF colour);
// The terminal colour for 256-colour terminals: one of the 16 when exact, else the nearest of
// the colour cube and the grey ramp.
int Nearest256(COLORREF colour);
// How a cell in these colours is drawn at this depth: with 8 colours a bright foreground is the
// base colour in bold; without colours a cell is reversed when its background is the darker.
Look LookFor(COLORREF fg, COLORREF bg, ColourDepth depth);
// How a cell of the window system is drawn on a terminal with these abilities: its colours
// (LookFor), its mnemonic letter underlined (bold where the terminal cannot underline), and a
// disabled control's cells dim. With 16 or more colours the disabled text's grey says it all;
// with 8 colours that grey would be bold black, so a terminal that can dim shows it dim
// instead; without colours dim is the only way, and a terminal that cannot dim either shows
// every other cell bold.
Look LookForCell(const Cell& cell, const Abilities& can);

}  // namespace win16::driver::tty
