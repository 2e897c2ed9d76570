// A program on the layer that shows one message box, built for both backends so that the Wine
// test can compare what each writes for a box nobody answers:
//   boxprobe STYLE CAPTION TEXT
// STYLE in hex, CAPTION and TEXT as 'x' and the hex of their ANSI bytes (so that control
// characters reach MessageBox as they are, whatever the command line does with them, and an
// empty text is still a word). The exit status is the answer.
#include <cstdlib>
#include <string>
#include <vector>

#include "win16/windows.h"

namespace win16 {
namespace {

std::string FromHex(const std::string& hex) {
  std::string out;
  for (size_t i = 1; i + 1 < hex.size(); i += 2) out += char(std::strtoul(hex.substr(i, 2).c_str(), nullptr, 16));
  return out;
}

}  // namespace

int WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int) {
  std::vector<std::string> words;
  std::string word;
  for (const char* p = commandLine;; p++) {
    if (*p == ' ' || *p == '\0') {
      if (!word.empty()) words.push_back(word);
      word.clear();
      if (*p == '\0') break;
    } else {
      word += *p;
    }
  }
  if (words.size() != 3) return 100;
  const std::string caption = FromHex(words[1]), text = FromHex(words[2]);
  return MessageBox(0, text.c_str(), caption.c_str(), UINT(std::strtoul(words[0].c_str(), nullptr, 16)));
}

}  // namespace win16

int main(int argc, char** argv) { return win16::LayerMain(argc, argv); }
