// What both backends' message boxes share: the buttons and the icon of a style, and the
// unattended rule with its report on standard error (caption, icon, buttons with the default in
// angle brackets, the text's lines, the answer). Plain code over standard headers, so that the
// Win32 backend's files that include the system's headers take it too. Implemented in
// common/MessageBoxes.cpp.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace win16 {

struct MessageBoxButton {
  int Id;             // IDOK, IDCANCEL ...
  const char* Label;  // with its '&' mnemonic
};

// The buttons of the style's MB_TYPEMASK, in order (MB_OK for a type the layer does not know).
std::vector<MessageBoxButton> MessageBoxButtons(unsigned style);
// The index of the default button among them: MB_DEFBUTTON2 and MB_DEFBUTTON3 name the second
// and third, anything else (or a button the set lacks) the first.
size_t MessageBoxDefault(unsigned style);
// The icon of the style's MB_ICONMASK as the system icon's ordinal: 32513 (IDI_HAND, stop),
// 32514 (IDI_QUESTION), 32515 (IDI_EXCLAMATION), 32516 (IDI_ASTERISK, information), 0 for none.
unsigned MessageBoxIcon(unsigned style);

// The answer when nobody can: IDOK for a report with a single OK button, 0 for every question.
int UnattendedAnswer(unsigned style);
// The box written out for standard error, every line ended by '\n':
//   MessageBox "CAPTION" (icon NAME): [A] <B>
//     a line of the text
//     -> ANSWER (unattended)
// caption and text are UTF-8; they may come from an archive or its configuration, so their
// control characters are shown as ^X (common/VisibleText.h), never sent on. The text is split
// at line feeds (a carriage return before one dropped) as the window system's STATIC control
// breaks it, without a width.
std::string UnattendedReport(const std::string& caption, const std::string& text, unsigned style,
                             int answer);

}  // namespace win16
