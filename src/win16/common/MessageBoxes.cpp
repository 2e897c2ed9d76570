// The message boxes' buttons, icons, unattended answer and report, the same on both backends
// (the report is what scripts and tests read from an unattended run). Plain code; called by
// window/user/MessageBox.cpp and win32/HostUser.cpp.
#include "common/MessageBoxes.h"

#include "common/LabelText.h"
#include "common/VisibleText.h"
#include "win16/user.h"

namespace win16 {
namespace {

constexpr UINT MB_ABORTRETRYIGNORE = 0x0002;
constexpr UINT MB_RETRYCANCEL = 0x0005;
constexpr UINT MB_DEFBUTTON3 = 0x0200;
// The system icons' ordinals (IDI_HAND, IDI_QUESTION, IDI_EXCLAMATION, IDI_ASTERISK).
constexpr unsigned IconStop = 32513;
constexpr unsigned IconQuestion = 32514;
constexpr unsigned IconExclamation = 32515;
constexpr unsigned IconInformation = 32516;

const char* IconName(unsigned icon) {
  switch (icon) {
    case IconStop: return "stop";
    case IconQuestion: return "question";
    case IconExclamation: return "exclamation";
    case IconInformation: return "information";
    default: return "none";
  }
}

}  // namespace

std::vector<MessageBoxButton> MessageBoxButtons(unsigned style) {
  switch (style & MB_TYPEMASK) {
    case MB_OKCANCEL: return {{IDOK, "OK"}, {IDCANCEL, "Cancel"}};
    case MB_ABORTRETRYIGNORE: return {{IDABORT, "&Abort"}, {IDRETRY, "&Retry"}, {IDIGNORE, "&Ignore"}};
    case MB_YESNOCANCEL: return {{IDYES, "&Yes"}, {IDNO, "&No"}, {IDCANCEL, "Cancel"}};
    case MB_YESNO: return {{IDYES, "&Yes"}, {IDNO, "&No"}};
    case MB_RETRYCANCEL: return {{IDRETRY, "&Retry"}, {IDCANCEL, "Cancel"}};
    default: return {{IDOK, "OK"}};
  }
}

size_t MessageBoxDefault(unsigned style) {
  const size_t def = (style & MB_DEFMASK) == MB_DEFBUTTON2   ? 1
                     : (style & MB_DEFMASK) == MB_DEFBUTTON3 ? 2
                                                             : 0;
  return def < MessageBoxButtons(style).size() ? def : 0;
}

unsigned MessageBoxIcon(unsigned style) {
  switch (style & MB_ICONMASK) {
    case MB_ICONSTOP: return IconStop;
    case MB_ICONQUESTION: return IconQuestion;
    case MB_ICONEXCLAMATION: return IconExclamation;
    case MB_ICONINFORMATION: return IconInformation;
    default: return 0;
  }
}

int UnattendedAnswer(unsigned style) { return (style & MB_TYPEMASK) == MB_OK ? IDOK : 0; }

std::string UnattendedReport(const std::string& caption, const std::string& text, unsigned style,
                             int answer) {
  const std::vector<MessageBoxButton> buttons = MessageBoxButtons(style);
  const size_t def = MessageBoxDefault(style);
  std::string out = "MessageBox \"" + VisibleText(caption, false) + "\" (icon " +
                    IconName(MessageBoxIcon(style)) + "):";
  for (size_t i = 0; i < buttons.size(); i++) {
    const std::string label = user::StripPrefix(buttons[i].Label, nullptr);
    out += i == def ? " <" + label + ">" : " [" + label + "]";
  }
  out += '\n';
  for (const std::string& line : user::WrapText(text, 0x7FFF))
    out += "  " + VisibleText(line, false) + "\n";
  out += "  -> " + std::to_string(answer) + " (unattended)\n";
  return out;
}

}  // namespace win16
