// What a key read from the terminal means to the platform: its virtual key, the character it
// types and its modifiers, as a keyboard with the US layout would report them.
#pragma once

#include "drivers/tty/Terminal.h"
#include "win16/driver.h"

namespace win16::driver::tty {

// Fills a Key event from a Char or Key read. False when the read means nothing here: a control
// character (C0 or C1) that is no key of its own. Any other character is typed as it is.
//
// - Letters give their capital as vk and themselves as ch (a capital adds ModShift); digits and
//   punctuation give the vk of their key (the OEM keys for punctuation) with ModShift where the
//   US layout needs Shift; other characters give vk 0 and only their ch.
// - Tab, Enter (CR or LF), Esc, Space and Backspace (BS or DEL) give their vk and character;
//   Shift+Tab gives VK_TAB with ModShift.
// - The other control codes are Ctrl+key: Ctrl+C is vk 'C', ch 3, ModCtrl.
// - Named keys give their vk and ch 0 (Enter and Backspace give 13 and 8).
// - Alt (Esc before the key) adds ModAlt to whatever the key gives.
bool KeyEvent(const RawInput& raw, InputEvent* event);

}  // namespace win16::driver::tty
