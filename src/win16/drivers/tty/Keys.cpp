/*
 * Turns one read from the terminal into a key press by working backwards from the character to the
 * US key that would have typed it. KeyEvent sends characters to Character, which passes control
 * codes on to Control, and looks named keys up through NamedVk. Success always goes through Set,
 * so a false result leaves the caller's event untouched. Nothing is remembered between calls.
 */
#include "drivers/tty/Keys.h"

#include "win16/keyboard.h"

namespace win16::driver::tty {
namespace {

// Virtual keys beyond those of the platform header that a terminal can produce.
constexpr int VK_PRIOR = 0x21;
constexpr int VK_NEXT = 0x22;
constexpr int VK_INSERT = 0x2D;
constexpr int VK_F1 = 0x70;

// The US layout's punctuation: the character without and with Shift, and its key.
struct Punct { char Plain, Shifted; int Vk; };
constexpr Punct Punctuation[] = {
    {';', ':', 0xBA}, {'=', '+', 0xBB}, {',', '<', 0xBC}, {'-', '_', 0xBD},
    {'.', '>', 0xBE}, {'/', '?', 0xBF}, {'`', '~', 0xC0}, {'[', '{', 0xDB},
    {'\\', '|', 0xDC}, {']', '}', 0xDD}, {'\'', '"', 0xDE}};
// The index is the digit: '@' stands at 2, so it is Shift with the '2' key.
constexpr char ShiftedDigits[] = ")!@#$%^&*(";

// Clears the whole event first, so a reused one keeps nothing from an earlier read. Only presses
// are made here, no releases.
void Set(InputEvent* event, int vk, char32_t ch, unsigned mods) {
  *event = InputEvent{};
  event->kind = InputEvent::Kind::Key;
  event->vk = vk;
  event->ch = ch;
  event->mods = mods;
  event->down = true;
}

// The switch must come before the letter range: Tab, Enter and Backspace share codes with Ctrl+I,
// Ctrl+J, Ctrl+M and Ctrl+H, and the plain key wins.
bool Control(char32_t c, unsigned mods, InputEvent* event) {
  switch (c) {
    case 0x09: Set(event, VK_TAB, 0x09, mods); return true;
    case 0x0A: case 0x0D: Set(event, VK_RETURN, 0x0D, mods); return true;
    case 0x08: case 0x7F: Set(event, VK_BACK, 0x08, mods); return true;
    case 0x1B: Set(event, VK_ESCAPE, 0x1B, mods); return true;
    case 0x00: Set(event, VK_SPACE, 0, mods | ModCtrl); return true;
    case 0x1C: Set(event, 0xDC, 0x1C, mods | ModCtrl); return true;
    case 0x1D: Set(event, 0xDD, 0x1D, mods | ModCtrl); return true;
    // Ctrl+^ and Ctrl+_ need Shift on a US keyboard, hence both modifiers.
    case 0x1E: Set(event, '6', 0x1E, mods | ModCtrl | ModShift); return true;
    case 0x1F: Set(event, 0xBD, 0x1F, mods | ModCtrl | ModShift); return true;
    default: break;
  }
  if (c >= 0x01 && c <= 0x1A) {
    // Code 3 gives 'A' + 3 - 1, which is 'C'.
    Set(event, int('A' + c - 1), BYTE(c), mods | ModCtrl);
    return true;
  }
  return false;
}

bool Character(char32_t c, unsigned mods, InputEvent* event) {
  if (c < 0x20 || c == 0x7F) return Control(c, mods, event);
  if (c == ' ') {
    Set(event, VK_SPACE, ' ', mods);
    return true;
  }
  if (c >= 'a' && c <= 'z') {
    Set(event, int(c - 'a' + 'A'), BYTE(c), mods);
    return true;
  }
  if (c >= 'A' && c <= 'Z') {
    Set(event, int(c), BYTE(c), mods | ModShift);
    return true;
  }
  if (c >= '0' && c <= '9') {
    Set(event, int(c), BYTE(c), mods);
    return true;
  }
  if (c < 0x80) {
    for (int d = 0; d < 10; ++d) {
      if (char32_t(ShiftedDigits[d]) == c) {
        Set(event, '0' + d, BYTE(c), mods | ModShift);
        return true;
      }
    }
    for (const Punct& p : Punctuation) {
      if (char32_t(p.Plain) == c) {
        Set(event, p.Vk, BYTE(c), mods);
        return true;
      }
      if (char32_t(p.Shifted) == c) {
        Set(event, p.Vk, BYTE(c), mods | ModShift);
        return true;
      }
    }
  }
  // Any other character is typed as it is; control characters (C0 and C1) type nothing.
  if (IsControlChar(c) || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) return false;
  // No US key types these, so vk is 0: U+00E9 arrives as ch 0xE9 alone.
  Set(event, 0, c, mods);
  return true;
}

int NamedVk(NamedKey key, BYTE* ch) {
  *ch = 0;
  switch (key) {
    case NamedKey::Left: return VK_LEFT;
    case NamedKey::Right: return VK_RIGHT;
    case NamedKey::Up: return VK_UP;
    case NamedKey::Down: return VK_DOWN;
    case NamedKey::Home: return VK_HOME;
    case NamedKey::End: return VK_END;
    case NamedKey::Delete: return VK_DELETE;
    case NamedKey::Insert: return VK_INSERT;
    case NamedKey::PageUp: return VK_PRIOR;
    case NamedKey::PageDown: return VK_NEXT;
    // Shift is not added here; it has to come in with the read's own modifiers.
    case NamedKey::BackTab: *ch = 0x09; return VK_TAB;
    case NamedKey::Enter: *ch = 0x0D; return VK_RETURN;
    case NamedKey::Backspace: *ch = 0x08; return VK_BACK;
    case NamedKey::None: return 0;
    // Needs the function keys to be consecutive in NamedKey: F3 gives 0x70 + 2. A new key of
    // another sort needs its own case above.
    default: return VK_F1 + int(key) - int(NamedKey::F1);
  }
}

}  // namespace

bool KeyEvent(const RawInput& raw, InputEvent* event) {
  if (raw.Kind == RawInput::Kind::Char) return Character(raw.Ch, raw.Mods, event);
  // Mouse, resize and hangup reads stop here.
  if (raw.Kind != RawInput::Kind::Key || raw.Key == NamedKey::None) return false;
  BYTE ch = 0;
  int vk = NamedVk(raw.Key, &ch);
  Set(event, vk, ch, raw.Mods);
  return true;
}

}  // namespace win16::driver::tty
