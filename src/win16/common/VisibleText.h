// Shared by both backends' standard-error writers and the unattended message boxes: text that
// goes to a terminal or standard error without the power to drive it. Implemented in
// common/Strings.cpp (plain code).
#pragma once

#include <string>

namespace win16 {

// utf8 with its control characters (0x00-0x1F and 0x7F, line feeds apart, and carriage
// returns with keepReturn) shown as ^X, as unzip shows them, and the C1 controls and bytes that
// are no UTF-8 as \xNN: text from an archive or a
// configuration block that goes to a terminal or standard error never drives the terminal.
std::string VisibleText(const std::string& utf8, bool keepReturn);

}  // namespace win16
