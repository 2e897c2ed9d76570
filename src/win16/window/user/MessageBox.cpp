// MessageBox as a real modal dialog: the text wrapped to the screen, the caption, an icon and
// the button set of the style, laid out in cells and built as a 16-bit dialog template that the
// dialog manager runs (so Enter, Esc, Tab, mnemonics and the mouse work as in any dialog). Its
// modal loop dispatches paint and timer messages to the other windows. With no one to answer,
// the box is written to standard error and answered by the unattended rule: IDOK for a report
// with a single OK button, 0 for every question (the buttons, icons, rule and report are both
// backends', common/MessageBoxes.h).
#include <algorithm>
#include <cstdio>

#include "common/MessageBoxes.h"
#include "window/user/TemplateWriter.h"
#include "window/user/UserInternal.h"
#include "win16/host.h"
#include "win16/keyboard.h"

namespace win16::user {
namespace {

constexpr DWORD DS_ABSALIGN = 0x01;

// The message box's dialog template; controls are placed in cells.
struct TemplateWriter : TemplateFieldWriter {
  // One control; the position and size are given in cells and stored in dialog units.
  void Item(int x, int y, int cx, int cy, WORD id, DWORD style, BYTE cls, const std::string& text,
            WORD ordinal = 0) {
    U16(WORD(x * 4));
    U16(WORD(y * 8));
    U16(WORD(cx * 4));
    U16(WORD(cy * 8));
    U16(id);
    U32(style);
    U8(cls);
    if (ordinal) {
      U8(0xFF);
      U16(ordinal);
    } else {
      Text(text);
    }
    U8(0);
  }
};

struct BoxState {
  UINT Style;
  std::vector<MessageBoxButton> Buttons;
  int DefaultId;
};

std::map<HWND, BoxState>& Boxes() {
  static std::map<HWND, BoxState> boxes;
  return boxes;
}

// Set by MessageBox just before the dialog is created, taken at WM_INITDIALOG.
BoxState PendingBox;

BOOL BoxProc(HWND box, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG: {
      Boxes()[box] = PendingBox;
      SendMessage(box, DM_SETDEFID, WPARAM(PendingBox.DefaultId), 0);
      if (HWND b = GetDlgItem(box, PendingBox.DefaultId)) DialogSetFocus(box, b);
      return FALSE;
    }
    case WM_COMMAND: {
      auto it = Boxes().find(box);
      if (it == Boxes().end()) return FALSE;
      for (const MessageBoxButton& b : it->second.Buttons) {
        if (b.Id == int(wParam)) {
          EndDialog(box, b.Id);
          return TRUE;
        }
      }
      // Esc without a Cancel button: a box with the single OK button answers OK, the others
      // stay open (as on the platform).
      if (wParam == IDCANCEL && (it->second.Style & MB_TYPEMASK) == MB_OK) EndDialog(box, IDOK);
      return TRUE;
    }
    case WM_DESTROY:
      Boxes().erase(box);
      return FALSE;
    default:
      return FALSE;
  }
}

void WriteToStandardError(LPCSTR caption, LPCSTR text, UINT style, int answer) {
  const std::string report = UnattendedReport(caption, text, style, answer);
  std::fputs(report.c_str(), stderr);
  std::fflush(stderr);
}

}  // namespace
}  // namespace win16::user

namespace win16 {
using namespace user;

int MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT style) {
  if (!caption) caption = "Error";
  if (!text) text = "";
  if (HostReportWriter writer = HostCurrentReportWriter()) {
    const int answer = UnattendedAnswer(style);
    writer(text, answer);
    return answer;
  }
  if (!Interactive()) {
    int answer = UnattendedAnswer(style);
    WriteToStandardError(caption, text, style, answer);
    return answer;
  }
  const driver::Screen& screen = TheScreen();
  std::vector<MessageBoxButton> buttons = MessageBoxButtons(style);
  WORD icon = WORD(MessageBoxIcon(style));
  int iconWidth = icon ? 5 : 0;
  // Layout in cells: margins of 2 across and 1 down, the icon left of the text, the buttons
  // centred in a row below with 2 cells between them. The text wraps at 60 cells (less on a
  // narrow screen).
  int maxText = std::max(16, std::min(screen.cols - 6 - iconWidth, 60));
  std::vector<std::string> lines = WrapText(text, maxText);
  int textWidth = 0;
  for (const std::string& l : lines) textWidth = std::max(textWidth, TextCells(l));
  std::vector<int> widths;
  int buttonsWidth = 0;
  for (const MessageBoxButton& b : buttons) {
    int w = std::max(10, TextCells(StripPrefix(b.Label, nullptr)) + 4);
    widths.push_back(w);
    buttonsWidth += w + (buttonsWidth ? 2 : 0);
  }
  int clientWidth = std::max({iconWidth + textWidth, buttonsWidth, TextCells(caption) + 4}) + 4;
  clientWidth = std::min(clientWidth, screen.cols - 2);
  int textRows = std::max(int(lines.size()), icon ? 1 : 0);
  int maxRows = screen.rows - 2 - 4;
  if (maxRows < 1 || clientWidth < buttonsWidth) return 0;  // the box cannot be shown
  textRows = std::min(textRows, maxRows);
  int clientHeight = textRows + 4;
  int x = (screen.cols - clientWidth) / 2, y = (screen.rows - clientHeight) / 2;

  TemplateWriter t;
  BYTE items = BYTE(1 + (icon ? 1 : 0) + buttons.size());
  t.U32(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_ABSALIGN);
  t.U8(items);
  t.U16(WORD(x * 4));
  t.U16(WORD(y * 8));
  t.U16(WORD(clientWidth * 4));
  t.U16(WORD(clientHeight * 8));
  t.U8(0);  // no menu
  t.U8(0);  // the dialog class
  t.Text(caption);
  if (icon) t.Item(2, 1, 3, 1, 20, WS_CHILD | WS_VISIBLE | SS_ICON, 0x82, "", icon);
  t.Item(2 + iconWidth, 1, clientWidth - 4 - iconWidth, textRows, 0xFFFF,
         WS_CHILD | WS_VISIBLE | WS_GROUP | SS_LEFT | SS_NOPREFIX, 0x82, text);
  const size_t def = MessageBoxDefault(style);
  int bx = (clientWidth - buttonsWidth) / 2;
  for (size_t i = 0; i < buttons.size(); i++) {
    DWORD bs = WS_CHILD | WS_VISIBLE | WS_TABSTOP | (i == def ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
    if (i == 0) bs |= WS_GROUP;
    t.Item(bx, textRows + 2, widths[i], 1, WORD(buttons[i].Id), bs, 0x80, buttons[i].Label);
    bx += widths[i] + 2;
  }

  owner = TopLevelOf(owner);
  const bool disabledOwner = DisableModalOwner(owner);
  PendingBox = BoxState{style, buttons, buttons[def].Id};
  HWND box = CreateDialogFromTemplate(t.Bytes.data(), t.Bytes.size(), owner, BoxProc, true);
  if (!box) {
    EnableModalOwner(owner, disabledOwner);
    return 0;
  }
  DialogInfo* d = Find(box)->Dialog.get();
  d->OwnerDisabled = disabledOwner;
  d->UnattendedResult = UnattendedAnswer(style);
  std::string c = caption, x2 = text;
  d->OnUnattended = [c, x2, style](int answer) { WriteToStandardError(c.c_str(), x2.c_str(), style, answer); };
  ShowWindow(box, SW_SHOWNORMAL);
  d->Shown = true;
  int result = RunModalLoop(box);
  EnableModalOwner(owner, disabledOwner);
  return result < 0 ? 0 : result;
}

}  // namespace win16
