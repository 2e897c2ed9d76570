// Names as Windows reads them: the parts of a relative name that the system would take for
// something other than a file or folder of that name. Plain code: the native test suite checks
// it too.
#pragma once

#include <string_view>

namespace win16 {

// True when a part of the name (UTF-8, parts between '\' or '/') is one of the system's device
// names: CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM0-COM9 and LPT0-LPT9 (the superscript digits
// one to three counting as digits), in any case and with any extension, spaces before the extension
// ignored. Windows opens the device for such a name in every folder, so "notes\com1.txt" would
// send the data to a serial port and "nul.txt" would swallow it without a word. A drive in
// front of the part ("C:nul") is passed over.
bool NamesDevice(std::string_view name);

// True when Windows creates exactly the file or folders the relative name (UTF-8) spells inside
// the folder it is joined to. False for:
//   - a character Windows refuses in a name: a control character or < > " | ? *, and ':' (an
//     alternate data stream of a file, "a:b", "x::$DATA", which on NTFS can also make a folder,
//     or, in the first part, a path relative to a drive's current folder);
//   - a part made of dots and spaces only ("..", ". .", "...", ".. "), "." alone apart: Windows
//     trims trailing dots and spaces, so such a part becomes ".." or nothing, another name; "."
//     is the folder itself there as everywhere;
//   - a device name (NamesDevice).
// Absolute names and "\\?\", "\\.\" and UNC prefixes start with a separator, which the caller
// refuses before this test. Dots and spaces inside a part, and at its end after anything else
// ("v1.", "notes "), are names Windows writes without their tail, inside the folder.
bool IsPlainWindowsName(std::string_view name);

}  // namespace win16
