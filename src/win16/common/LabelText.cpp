// The texts of labels and boxes: '&' prefixes and word wrapping, shared by the window system's
// controls and message boxes and by both backends' unattended message-box report (plain code).
#include "common/LabelText.h"

#include "win16/keyboard.h"

namespace win16::user {

std::string StripPrefix(const std::string& text, char* mnemonic, size_t* at) {
  std::string out;
  char letter = 0;
  if (at) *at = std::string::npos;
  for (size_t i = 0; i < text.size(); i++) {
    if (text[i] == '&' && i + 1 < text.size()) {
      i++;
      if (text[i] != '&' && !letter) {
        letter = text[i];
        if (at) *at = out.size();
      }
    }
    out += text[i];
  }
  if (mnemonic) *mnemonic = letter;
  return out;
}

bool FindInWrap(const std::string& text, const std::vector<std::string>& lines, size_t at,
                int* row, int* column) {
  // The lines are pieces of the text in order, apart from the blanks and line ends that the
  // wrap used up between them.
  size_t from = 0;
  for (size_t i = 0; i < lines.size() && at != std::string::npos; i++) {
    size_t start = text.find(lines[i], from);
    if (start == std::string::npos || start > at) return false;
    if (at < start + lines[i].size()) {
      *row = int(i);
      *column = TextCells(std::string_view(text).substr(start, at - start));
      return true;
    }
    from = start + lines[i].size();
  }
  return false;
}

std::vector<std::string> WrapText(const std::string& text, int width) {
  std::vector<std::string> lines;
  if (width < 1) width = 1;
  size_t start = 0;
  for (;;) {
    size_t end = text.find('\n', start);
    std::string para = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!para.empty() && para.back() == '\r') para.pop_back();
    // Greedy fill: break at the last blank that fits; a word longer than a line is cut, between
    // characters. Widths count screen cells.
    std::string line;
    size_t i = 0;
    while (i < para.size()) {
      size_t j = para.find(' ', i);
      std::string word = para.substr(i, j == std::string::npos ? std::string::npos : j - i);
      i = j == std::string::npos ? para.size() : j + 1;
      while (TextCells(word) > width) {
        if (!line.empty()) {
          lines.push_back(line);
          line.clear();
        }
        size_t cut = FitCells(word, width);
        if (cut == 0) NextUtf8(word, cut);  // a character wider than the line stands alone
        lines.push_back(word.substr(0, cut));
        word = word.substr(cut);
      }
      if (line.empty())
        line = word;
      else if (TextCells(line) + 1 + TextCells(word) <= width)
        line += " " + word;
      else {
        lines.push_back(line);
        line = word;
      }
    }
    lines.push_back(line);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

}  // namespace win16::user
