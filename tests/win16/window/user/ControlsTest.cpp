// The standard controls through real input in a small dialog: the single-line edit field
// (typing, Backspace, Delete, Home, End, arrows, Shift selections, the whole text selected on
// entry, EM_LIMITTEXT, ES_AUTOHSCROLL, ES_PASSWORD), the auto checkbox (Space, click,
// BM_GETCHECK, BM_SETCHECK), BM_SETSTYLE, and static texts (wrapping, SS_CENTER, SS_NOPREFIX).
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>

#include "UserFixture.h"
#include "window/user/UserInternal.h"

namespace win16::testing {
namespace {

struct Outcome {
  std::string Text;
  int Check = -1;
  std::string Screen;  // the dialog's rectangle
};
Outcome Last;

BOOL ControlsProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) return TRUE;
  if (message == WM_COMMAND && wParam == IDCANCEL) {
    char text[300];
    GetDlgItemText(dialog, 10, text, sizeof text);
    Last.Text = text;
    Last.Check = int(IsDlgButtonChecked(dialog, 11));
    RECT r;
    GetWindowRect(dialog, &r);
    Last.Screen = headless::DumpRect(r);
    EndDialog(dialog, 0);
    return TRUE;
  }
  return FALSE;
}

class ControlsTest : public LayerTest {
protected:
  // A dialog 40 cells by 6 at the top left: an edit field of 20 cells (client 18) on row 1, a
  // checkbox on row 3 and a static on row 4; Esc ends it and keeps what the controls hold.
  Outcome Run(DWORD editStyle, const std::string& script, const std::string& editText = "",
              const std::string& staticText = "static", DWORD staticStyle = SS_LEFT,
              std::function<void(HWND)> init = nullptr) {
    TemplateWriter t;
    t.Dialog(WS_POPUP | WS_VISIBLE | WS_CAPTION | DS_SETFONT, 3, 4, 8, 160, 48, "Controls");
    t.Item(8, 8, 80, 8, 10, WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | editStyle, 0x81, editText);
    t.Item(8, 24, 100, 8, 11, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 0x80, "&Check me");
    t.Item(0, 32, 160, 16, 12, WS_CHILD | WS_VISIBLE | staticStyle, 0x82, staticText);
    if (init) headless::AtIdle([init] { init(GetActiveWindow()); });
    headless::Script(script + "; key Esc");
    HGLOBAL block = t.Block();
    Last = Outcome{};
    EXPECT_EQ(DialogBoxIndirect(1, block, 0, ControlsProc), 0);
    GlobalFree(block);
    return Last;
  }
};

TEST_F(ControlsTest, EditFieldKeys) {
  struct Case {
    const char* script;
    const char* initial;
    const char* text;
  };
  const Case cases[] = {
      {"type hello", "", "hello"},
      {"type replaced", "old text", "replaced"},  // the text is selected when the field is entered
      {"key End; type !", "old", "old!"},
      {"key Home; key Delete", "hello", "ello"},
      {"key End; key Left; key Backspace", "abc", "ac"},
      {"key End; key Left Left; type X", "abc", "aXbc"},
      {"key Right; key Delete", "abc", "abc"},  // Right collapses the selection at the end
      {"key Home; key Shift+Right Shift+Right; key Delete", "abcd", "cd"},
      {"key End; key Shift+Home; type z", "abcd", "z"},
      {"key Backspace", "all of it", ""},
      {"key Home; key Backspace; key End; key Delete", "same", "same"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    EXPECT_EQ(Run(ES_AUTOHSCROLL, c.script, c.initial).Text, c.text);
  }
}

// The caret shows in the field with the focus, behind the last character typed, and goes when
// the focus leaves the field.
TEST_F(ControlsTest, CaretFollowsTheField) {
  driver::Screen inField, onCheckbox;
  RECT field{};
  auto grab = [&](driver::Screen* out) {
    return [&, out] {
      *out = headless::Screen();
      GetWindowRect(GetDlgItem(GetActiveWindow(), 10), &field);
    };
  };
  headless::Script("type abc; key Left");
  headless::AtIdle(grab(&inField));
  headless::Script("key Tab");
  headless::AtIdle(grab(&onCheckbox));
  Run(ES_AUTOHSCROLL, "");
  EXPECT_TRUE(inField.caretVisible);
  EXPECT_EQ(inField.caret.x, field.left + 1 + 2);  // after '[' and "ab"
  EXPECT_EQ(inField.caret.y, field.top);
  EXPECT_FALSE(onCheckbox.caretVisible);
}

// Characters beyond ASCII are typed, stepped over and erased whole (the text is UTF-8), and
// laid out by cells: a CJK character or an emoji takes two. The limit counts bytes; a wide
// character that would be cut by the field's edge is not shown by half.
TEST_F(ControlsTest, EditFieldTakesEveryScript) {
  struct Case {
    const char* script;
    const char* text;
  };
  const Case cases[] = {
      {"type \u0416\u00e9\u65e5\U0001F600\u20ac", "\u0416\u00e9\u65e5\U0001F600\u20ac"},
      {"type \u0416\u65e5\U0001F600; key Backspace", "\u0416\u65e5"},
      {"type \u0416\u65e5\u00e9; key Left Left; key Backspace", "\u65e5\u00e9"},
      {"type \u0416\u65e5\u00e9; key Home; key Delete; key Right; type x", "\u65e5x\u00e9"},
      {"type a\u0416b; key Home; key Shift+Right Shift+Right; type \u03a3", "\u03a3b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    EXPECT_EQ(Run(ES_AUTOHSCROLL, c.script).Text, c.text);
  }
  // Five three-byte characters fit a limit of 16 bytes, the sixth does not.
  Outcome limited = Run(ES_AUTOHSCROLL, "type \u65e5\u65e5\u65e5\u65e5\u65e5\u65e5", "", "static", SS_LEFT,
                        [](HWND d) { SendDlgItemMessage(d, 10, EM_LIMITTEXT, 16, 0); });
  EXPECT_EQ(limited.Text, "\u65e5\u65e5\u65e5\u65e5\u65e5");
  // EM_SETSEL at a byte inside a character places the caret at that character's start.
  for (WORD inside : {1, 2}) {
    SCOPED_TRACE(inside);
    Outcome placed = Run(ES_AUTOHSCROLL, "type y", "\u20ac", "static", SS_LEFT, [inside](HWND d) {
      SendDlgItemMessage(d, 10, EM_SETSEL, 0, MAKELONG(inside, inside));
    });
    EXPECT_EQ(placed.Text, "y\u20ac");
  }
  // The caret stands behind the cells of what is typed: two for each CJK character.
  driver::Screen typed;
  RECT field{};
  headless::Script("type \u65e5\u672cz");
  headless::AtIdle([&] {
    typed = headless::Screen();
    GetWindowRect(GetDlgItem(GetActiveWindow(), 10), &field);
  });
  Outcome shown = Run(ES_AUTOHSCROLL, "");
  EXPECT_EQ(typed.caret.x, field.left + 1 + 5);
  EXPECT_NE(shown.Screen.find("[\u65e5\u672cz"), std::string::npos) << shown.Screen;
  // A static 40 cells wide, cut at its edge (SS_LEFTNOWORDWRAP): "a" and twenty wide characters
  // need 41; the twentieth's first half would be the last cell, which stays blank.
  std::string wide;
  for (int i = 0; i < 19; ++i) wide += "\u65e5";
  Outcome clipped = Run(0, "", "", "a" + wide + "\u672c", 0x0C);
  EXPECT_NE(clipped.Screen.find("|a" + wide + " |"), std::string::npos) << clipped.Screen;
}

TEST_F(ControlsTest, LimitAndScrolling) {
  // EM_LIMITTEXT caps what typing adds.
  Outcome limited = Run(ES_AUTOHSCROLL, "type abcdefgh", "", "static", SS_LEFT,
                        [](HWND d) { SendDlgItemMessage(d, 10, EM_LIMITTEXT, 5, 0); });
  EXPECT_EQ(limited.Text, "abcde");
  // Without ES_AUTOHSCROLL typing stops at the visible width (18 cells, one left for the
  // caret); with it the field scrolls and shows the end.
  std::string longText = "0123456789abcdefghijklmnop";
  EXPECT_EQ(Run(0, "type " + longText).Text, longText.substr(0, 17));
  Outcome scrolled = Run(ES_AUTOHSCROLL, "type " + longText);
  EXPECT_EQ(scrolled.Text, longText);
  EXPECT_NE(scrolled.Screen.find("[9abcdefghijklmnop ]"), std::string::npos) << scrolled.Screen;
}

TEST_F(ControlsTest, PasswordFieldShowsStars) {
  Outcome o = Run(ES_AUTOHSCROLL | ES_PASSWORD, "type Secret 1");
  EXPECT_EQ(o.Text, "Secret 1");
  EXPECT_NE(o.Screen.find("[********"), std::string::npos) << o.Screen;
  EXPECT_EQ(o.Screen.find("Secret"), std::string::npos) << o.Screen;
}

// True when the mapping that holds address is marked never to be dumped ("dd" in its VmFlags).
bool NeverDumped(const void* address) {
  std::FILE* maps = std::fopen("/proc/self/smaps", "r");
  if (maps == nullptr) return false;
  const auto at = reinterpret_cast<uintptr_t>(address);
  char line[512];
  bool inside = false;
  bool marked = false;
  while (std::fgets(line, sizeof line, maps) != nullptr) {
    unsigned long from = 0, to = 0;
    if (std::sscanf(line, "%lx-%lx ", &from, &to) == 2 && std::strchr(line, '-') < std::strchr(line, ' ')) {
      inside = at >= from && at < to;
    } else if (inside && std::strncmp(line, "VmFlags:", 8) == 0) {
      marked = std::strstr(line, " dd") != nullptr;
      break;
    }
  }
  std::fclose(maps);
  return marked;
}

// Once a password field exists the process writes no core dump (not dumpable, core size 0),
// and the field's text lies on pages marked never to be dumped. Run in a fresh process, since
// the measure stays on for the process's life.
TEST_F(ControlsTest, PasswordFieldKeepsCoreDumpsFree) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const bool dumpableBefore = prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 1;
        bool textMarked = false;
        Run(ES_PASSWORD, "type Secret", "", "static", SS_LEFT, [&](HWND d) {
          const user::Window* field = user::Find(GetDlgItem(d, 10));
          textMarked = field != nullptr && NeverDumped(field->Text.data());
        });
        rlimit core{};
        getrlimit(RLIMIT_CORE, &core);
        const bool ok = dumpableBefore && textMarked && prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 0 &&
                        core.rlim_cur == 0 && core.rlim_max == 0;
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// A password field moves its text to larger storage as it grows and replaces it in place: the
// text stays right through long typing, edits after growing, and SetWindowText longer and
// shorter than what the field held.
TEST_F(ControlsTest, PasswordFieldKeepsItsTextAsItGrows) {
  std::string longText;
  while (longText.size() < 150) longText += "abcdefghij0123456789KLMNOPQRST";
  longText.resize(150);
  auto setText = [](const std::string& text) {
    return [text](HWND d) { SetDlgItemText(d, 10, text.c_str()); };
  };
  struct Case {
    const char* what;
    std::string script;
    std::string initial;
    std::function<void(HWND)> init;
    std::string text;
  };
  const Case cases[] = {
      {"long typing", "type " + longText, "", nullptr, longText},
      {"edits after growing", "type " + longText + "; key Home Delete End Backspace; key Left; type +",
       "short", nullptr, longText.substr(1, 147) + "+" + longText.substr(148, 1)},
      {"set longer, then typing", "key End; type xyz", "", setText(longText), longText + "xyz"},
      {"set shorter", "key End; type c", "", [&](HWND d) { setText(longText)(d); setText("ab")(d); },
       "abc"},
      {"set empty", "", "initial", setText(""), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Run(ES_AUTOHSCROLL | ES_PASSWORD, c.script, c.initial, "static", SS_LEFT, c.init).Text,
              c.text);
  }
}

TEST_F(ControlsTest, CheckboxBySpaceClickMnemonicAndMessage) {
  EXPECT_EQ(Run(0, "key Tab Space").Check, 1);
  EXPECT_EQ(Run(0, "key Tab Space Space").Check, 0);
  EXPECT_EQ(Run(0, "click text=\"&Check me\"").Check, 1);
  EXPECT_EQ(Run(0, "key Alt+C").Check, 1);
  EXPECT_EQ(Run(0, "", "", "static", SS_LEFT, [](HWND d) { CheckDlgButton(d, 11, 1); }).Check, 1);
  Outcome shown = Run(0, "key Tab Space");
  EXPECT_NE(shown.Screen.find("[X] Check me"), std::string::npos) << shown.Screen;
}

TEST_F(ControlsTest, SetStyleChangesTheButtonsLook) {
  TemplateWriter t;
  t.Dialog(WS_POPUP | WS_VISIBLE | WS_CAPTION, 2, 0, 8, 120, 24, "Buttons");
  t.Item(4, 4, 40, 8, 1, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0x80, "&Unzip");
  t.Item(60, 4, 40, 8, 2, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0x80, "&Close");
  std::string before, after;
  auto grab = [](std::string* out) {
    return [out] {
      RECT r;
      GetWindowRect(GetActiveWindow(), &r);
      *out = headless::DumpRect(r);
    };
  };
  headless::AtIdle(grab(&before));
  headless::AtIdle([] {
    HWND d = GetActiveWindow();
    SendMessage(d, DM_SETDEFID, 2, 0);
    SendDlgItemMessage(d, 1, BM_SETSTYLE, BS_PUSHBUTTON, 1);
    SendDlgItemMessage(d, 2, BM_SETSTYLE, BS_DEFPUSHBUTTON, 1);
  });
  headless::Script("advance 0");  // lets the program paint before the next look
  headless::AtIdle(grab(&after));
  headless::Script("key Esc");
  HGLOBAL block = t.Block();
  EXPECT_EQ(DialogBoxIndirect(1, block, 0, ControlsProc), 0);
  GlobalFree(block);
  EXPECT_NE(before.find("< Unzip  >    [ Close  ]"), std::string::npos) << before;
  EXPECT_NE(after.find("[ Unzip  ]    < Close  >"), std::string::npos) << after;
}

TEST_F(ControlsTest, StaticTexts) {
  struct Case {
    DWORD style;
    const char* text;
    const char* expected;  // two rows of the static, as the dump shows them
  };
  const Case cases[] = {
      {SS_LEFT, "&Wrapped words that need two rows of forty", "|Wrapped words that need two rows of     |\n|forty"},
      {SS_CENTER, "Centred", "|                Centred"},
      {SS_LEFT | SS_NOPREFIX, "Keeps & and &&", "|Keeps & and &&"},
      {SS_LEFT, "Doubled && stays one", "|Doubled & stays one"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Outcome o = Run(0, "", "", c.text, c.style);
    EXPECT_NE(o.Screen.find(c.expected), std::string::npos) << o.Screen;
  }
}

// What the cells carry besides characters and colours: the mnemonic letter of each control
// (also in a wrapped text), a disabled control dim from end to end, frames as line pieces with
// their plain-text stand-ins.
TEST_F(ControlsTest, CellsCarryMnemonicsDimmingAndLines) {
  std::vector<std::pair<char, POINT>> mnemonics;
  RECT check{}, frame{};
  bool checkDim = true, othersPlain = true;
  driver::Cell corner, side, top;
  headless::AtIdle([] { EnableWindow(GetDlgItem(GetActiveWindow(), 11), FALSE); });
  headless::Script("advance 10");  // lets the dialog paint
  headless::AtIdle([&] {
    HWND dialog = GetActiveWindow();
    GetWindowRect(GetDlgItem(dialog, 11), &check);
    GetWindowRect(dialog, &frame);
    const driver::Screen& screen = headless::Screen();
    for (int y = 0; y < screen.rows; y++) {
      for (int x = 0; x < screen.cols; x++) {
        const driver::Cell& c = screen.cells[size_t(y * screen.cols + x)];
        if (c.attr & driver::CellMnemonic) mnemonics.push_back({char(c.ch), POINT{x, y}});
        bool inCheck = x >= check.left && x < check.right && y >= check.top && y < check.bottom;
        if (inCheck && !(c.attr & driver::CellDim)) checkDim = false;
        if (!inCheck && (c.attr & driver::CellDim)) othersPlain = false;
      }
    }
    auto at = [&](int x, int y) { return screen.cells[size_t(y * screen.cols + x)]; };
    corner = at(frame.left, frame.bottom - 1);
    side = at(frame.right - 1, frame.top + 2);
    top = at(frame.left + 5, frame.top);
  });
  Run(0, "", "", "Words enough to fill the first row and &more", SS_LEFT);
  ASSERT_EQ(mnemonics.size(), 2u);
  EXPECT_EQ(mnemonics[0].first, 'C');  // "&Check me", its box "[ ] " before it
  EXPECT_EQ(mnemonics[0].second.x, check.left + 4);
  EXPECT_EQ(mnemonics[1].first, 'm');  // "more", on the static's second row
  EXPECT_EQ(mnemonics[1].second.y, check.bottom + 1);
  EXPECT_EQ(mnemonics[1].second.x, frame.left + 1);
  EXPECT_TRUE(checkDim);
  EXPECT_TRUE(othersPlain);
  EXPECT_EQ(corner.ch, '+');
  EXPECT_EQ(corner.line, driver::LineUp | driver::LineRight);
  EXPECT_EQ(side.ch, '|');
  EXPECT_EQ(side.line, driver::LineUp | driver::LineDown);
  EXPECT_EQ(top.line, 0);  // the caption bar
}

}  // namespace
}  // namespace win16::testing
