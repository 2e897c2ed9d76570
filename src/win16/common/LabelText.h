// The texts of labels and boxes: '&' prefixes and word wrapping. Plain code, shared by the
// window system's controls and both backends' unattended message-box report. Implemented in
// common/LabelText.cpp.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace win16::user {

// Text with '&' prefixes: the text shown and the mnemonic letter (0 when none); at, when given,
// receives the letter's index in the text shown (npos when none).
std::string StripPrefix(const std::string& text, char* mnemonic, size_t* at = nullptr);
// Lines of text broken at blanks to fit width cells; '\n' breaks a line.
std::vector<std::string> WrapText(const std::string& text, int width);
// Where the character at index at of text lies in WrapText(text, width)'s lines: false when it
// is not shown (a blank the wrap used up, or npos).
bool FindInWrap(const std::string& text, const std::vector<std::string>& lines, size_t at,
                int* row, int* column);

}  // namespace win16::user
