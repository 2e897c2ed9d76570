// The extraction tests' view of the headless layer: a fresh layer per test, answers queued as
// clicks on the buttons of the next message boxes (each box is read from the window list while
// it waits), and the boxes of an unattended run read back from what the layer writes to
// standard error.
#include <sstream>

#include "ExtractFixture.h"
#include "win16/headless.h"

namespace sfxtest {
namespace {

using namespace win16;

std::vector<ShownBox> Answered;

// The button set and icon of a box, from its buttons' ids and an icon control (id 20).
unsigned StyleOf(const std::vector<int>& ids, bool icon) {
  auto has = [&](int id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); };
  unsigned style = MB_OK;
  if (has(IDYES) && has(IDNO)) {
    style = has(IDCANCEL) ? MB_YESNOCANCEL : MB_YESNO;
  } else if (has(IDOK) && has(IDCANCEL)) {
    style = MB_OKCANCEL;
  }
  return style | (icon ? 0x8000u : 0u);  // 0x8000: "some icon" (the window list does not say which)
}

// Reads the message box that waits now (the topmost window) into Answered.
void RecordOpenBox(int answer) {
  const std::vector<win16::headless::WindowInfo> windows = win16::headless::Windows();
  if (windows.empty()) return;
  const win16::headless::WindowInfo& box = windows.front();
  ShownBox shown{"", box.Text, 0, answer};
  std::vector<int> ids;
  bool icon = false;
  for (const auto& child : box.Children) {
    if (child.Id == 0xFFFF || child.Id == -1) shown.text = child.Text;
    if (child.Id == 20) icon = true;
    if (child.ClassName == "Button" || child.ClassName == "BUTTON" || child.ClassName == "button") ids.push_back(child.Id);
  }
  shown.style = StyleOf(ids, icon);
  shown.busy = headless::Screen().busy;
  Answered.push_back(shown);
}

// The blocks the layer writes for boxes nobody answers:
//   MessageBox "CAPTION" (icon NAME): [A] <B>
//     text line
//     -> N (unattended)
std::vector<ShownBox> ParseUnattended(const std::string& err) {
  std::vector<ShownBox> out;
  std::istringstream in(err);
  std::string line;
  ShownBox* current = nullptr;
  while (std::getline(in, line)) {
    if (line.rfind("MessageBox \"", 0) == 0) {
      ShownBox box;
      const size_t close = line.find("\" (icon ");
      box.caption = line.substr(12, close - 12);
      const std::string icon = line.substr(close + 8, line.find(')', close) - close - 8);
      box.style = icon == "stop" ? MB_ICONSTOP : icon == "question" ? MB_ICONQUESTION : 0;
      const bool yes = line.find("Yes") != std::string::npos, cancel = line.find("Cancel") != std::string::npos;
      if (yes) box.style |= cancel ? MB_YESNOCANCEL : MB_YESNO;
      else if (cancel) box.style |= MB_OKCANCEL;
      box.answer = -1;
      out.push_back(box);
      current = &out.back();
    } else if (current != nullptr && line.rfind("  -> ", 0) == 0) {
      current->answer = std::stoi(line.substr(5));
      current = nullptr;
    } else if (current != nullptr && line.rfind("  ", 0) == 0) {
      if (!current->text.empty()) current->text += '\n';
      current->text += line.substr(2);
    }
  }
  return out;
}

}  // namespace

void StartLayer() {
  win16::headless::Start();
  Answered.clear();
}

void QueueAnswer(int id) {
  win16::headless::AtIdle([id] { RecordOpenBox(id); });
  win16::headless::Script("click id=" + std::to_string(id));
}

void ClearAnswers() {
  win16::headless::Start();
  Answered.clear();
}

std::vector<ShownBox> TakeBoxes(const std::string& capturedStderr) {
  std::vector<ShownBox> out = Answered;
  Answered.clear();
  for (const ShownBox& box : ParseUnattended(capturedStderr)) out.push_back(box);
  return out;
}

}  // namespace sfxtest
