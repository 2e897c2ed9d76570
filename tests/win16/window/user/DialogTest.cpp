// The dialog manager through real input: the password dialog built from its template table
// (typing shown masked, Enter, Esc, the close box, a click on OK), dialog units on the cell
// device, the focus rule of WM_INITDIALOG, Tab order, the default button following the focus,
// DM_SETDEFID, mnemonics, the owner disabled while a modal dialog is open, and templates that
// cannot be created.
#include <cstring>

#include "UserFixture.h"

namespace win16::testing {
namespace {

std::string PasswordTyped;
std::string ScreenWhileOpen;

// Behaves as the stub's password dialog: centred, OK takes a non-empty text, Cancel ends.
BOOL PasswordProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) {
    RECT r;
    GetWindowRect(dialog, &r);
    SetWindowPos(dialog, 0, (GetSystemMetrics(SM_CXSCREEN) - r.right + r.left) / 2,
                 (GetSystemMetrics(SM_CYSCREEN) - r.bottom + r.top) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOACTIVATE);
    return TRUE;
  }
  if (message == WM_COMMAND && wParam == IDOK) {
    char text[256];
    GetDlgItemText(dialog, 402, text, sizeof text);
    if (!text[0]) return TRUE;
    PasswordTyped = text;
    EndDialog(dialog, 1);
    return TRUE;
  }
  if (message == WM_COMMAND && wParam == IDCANCEL) {
    EndDialog(dialog, 0);
    return TRUE;
  }
  return FALSE;
}

class DialogTest : public LayerTest {
protected:
  int RunPassword(const std::string& script) {
    PasswordTyped.clear();
    headless::Script(script);
    HGLOBAL block = PasswordTemplate().Block();
    int result = DialogBoxIndirect(1, block, 0, PasswordProc);
    GlobalFree(block);
    return result;
  }
};

TEST_F(DialogTest, PasswordTemplateIsTheSizeOfTheTable) {
  EXPECT_EQ(PasswordTemplate().Bytes.size(), 220u);
}

TEST_F(DialogTest, PasswordDialogAnswersByKeyboardAndMouse) {
  struct Case {
    const char* what;
    const char* script;
    int result;
    const char* typed;
  };
  const Case cases[] = {
      {"typed text and Enter", "type s3cret Pass; key Enter", 1, "s3cret Pass"},
      {"Esc cancels", "type abc; key Esc", 0, ""},
      {"a click on OK", "type pw; click text=OK", 1, "pw"},
      {"a click on Cancel", "type pw; click text=Cancel", 0, ""},
      {"Enter on an empty field does nothing", "key Enter; key Enter; type z; key Enter", 1, "z"},
      {"Alt+F4 closes as Cancel", "type pw; key Alt+F4", 0, ""},
      {"Tab to Cancel and Enter", "type pw; key Tab Tab Enter", 0, ""},
      {"Tab to OK and Space", "type pw; key Tab Space", 1, "pw"},
      {"Backspace edits", "type pwx; key Backspace Enter", 1, "pw"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(RunPassword(c.script), c.result);
    EXPECT_EQ(PasswordTyped, c.typed);
    EXPECT_TRUE(headless::ScriptDone());
    EXPECT_TRUE(headless::Windows().empty());
  }
}

TEST_F(DialogTest, CloseBoxEndsAsCancel) {
  headless::AtIdle([] {
    RECT r;
    GetWindowRect(GetActiveWindow(), &r);
    headless::Script("click " + std::to_string(r.left + 1) + "," + std::to_string(r.top));
  });
  EXPECT_EQ(RunPassword("type pw"), 0);
  EXPECT_EQ(PasswordTyped, "");
}

// The dialog as it stands with the text typed: centred, the text masked, OK the default.
TEST_F(DialogTest, PasswordDialogScreen) {
  std::string screen;
  headless::Script("type secret");
  headless::AtIdle([&] {
    RECT r;
    GetWindowRect(GetActiveWindow(), &r);
    screen = headless::DumpRect(r);
  });
  headless::Script("key Esc");
  HGLOBAL block = PasswordTemplate().Block();
  EXPECT_EQ(DialogBoxIndirect(1, block, 0, PasswordProc), 0);
  GlobalFree(block);
  const char* golden =
      "[-]       Tarnel Self-Extractor - Password\n"
      "|                                               |\n"
      "|  This self-extracting Zip file is password    |\n"
      "|  protected.                                   |\n"
      "|  Please type the password:                    |\n"
      "|                                               |\n"
      "|  [******                                    ] |\n"
      "|                                               |\n"
      "|         <    OK     >   [  Cancel   ]         |\n"
      "|                                               |\n"
      "|                                               |\n"
      "+-----------------------------------------------+\n";
  EXPECT_EQ(screen, golden);
}

// The messages of focus moves, as ok_sequence tables: (control id, message, wParam when
// checked). Tab from the field to OK, then to Cancel: the default style moves with the focus.
TEST_F(DialogTest, FocusAndDefaultButtonSequence) {
  struct Row {
    int Id;  // 0: the dialog
    UINT Message;
    WPARAM WParam;
  };
  std::vector<Row> got;
  HWND dialog = 0;
  headless::AtIdle([&] {
    dialog = GetActiveWindow();
    headless::SetMessageRecorder([&](HWND w, UINT m, WPARAM wp, LPARAM) {
      if (m == WM_SETFOCUS || m == WM_KILLFOCUS || m == BM_SETSTYLE || m == WM_COMMAND)
        got.push_back({w == dialog ? 0 : GetDlgCtrlID(w), m, WPARAM(m == BM_SETSTYLE || m == WM_COMMAND ? wp : 0)});
    });
  });
  EXPECT_EQ(RunPassword("key Tab Tab Space"), 0);
  headless::SetMessageRecorder(nullptr);
  const std::vector<Row> expected = {
      {402, WM_KILLFOCUS, 0}, {1, WM_SETFOCUS, 0},
      {1, WM_KILLFOCUS, 0},   {2, WM_SETFOCUS, 0},
      {1, BM_SETSTYLE, BS_PUSHBUTTON}, {2, BM_SETSTYLE, BS_DEFPUSHBUTTON},
      {0, WM_COMMAND, IDCANCEL},
  };
  ASSERT_GE(got.size(), expected.size());
  for (size_t i = 0; i < expected.size(); i++) {
    EXPECT_EQ(got[i].Id, expected[i].Id) << i;
    EXPECT_EQ(got[i].Message, expected[i].Message) << i;
    EXPECT_EQ(got[i].WParam, expected[i].WParam) << i;
  }
}

// On the cell device a dialog unit is a quarter of a cell across and an eighth down, rounded
// as MulDiv rounds; the template gives the client area and the frame goes around it.
TEST_F(DialogTest, DialogUnitsOnTheCellDevice) {
  RECT client{}, edit{}, ok{}, dialogRect{};
  headless::AtIdle([&] {
    HWND d = GetActiveWindow();
    GetClientRect(d, &client);
    GetWindowRect(d, &dialogRect);
    GetWindowRect(GetDlgItem(d, 402), &edit);
    GetWindowRect(GetDlgItem(d, 1), &ok);
  });
  EXPECT_EQ(RunPassword("key Esc"), 0);
  EXPECT_EQ(client.right, 47);   // 186 / 4 = 46.5
  EXPECT_EQ(client.bottom, 10);  // 76 / 8 = 9.5
  EXPECT_EQ(dialogRect.right - dialogRect.left, 49);
  EXPECT_EQ(dialogRect.bottom - dialogRect.top, 12);
  // Centred: (80 - 49) / 2 and (25 - 12) / 2.
  EXPECT_EQ(dialogRect.left, 15);
  EXPECT_EQ(dialogRect.top, 6);
  EXPECT_EQ(edit.left - dialogRect.left - 1, 2);   // 6 / 4 = 1.5
  EXPECT_EQ(edit.top - dialogRect.top - 1, 5);     // (38 + 12 / 2) / 8 = 5.5
  EXPECT_EQ(edit.right - edit.left, 44);           // 174 / 4 = 43.5
  // Controls less than two lines tall take one row, the one that holds their middle.
  EXPECT_EQ(edit.bottom - edit.top, 1);            // 12: one line and its border
  EXPECT_EQ(ok.left - dialogRect.left - 1, 9);     // 35 / 4 = 8.75
  EXPECT_EQ(ok.right - ok.left, 13);               // 50 / 4 = 12.5
  EXPECT_EQ(ok.top - dialogRect.top - 1, 7);       // (56 + 14 / 2) / 8 = 7.9
  EXPECT_EQ(ok.bottom - ok.top, 1);
}

// ---- The main dialog's layout: tab order, groups, mnemonics, the default button -------------

std::vector<std::pair<WORD, WORD>> Commands;  // (id, notification) in order
HWND CommandControl = 0;

BOOL RecordingProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) return TRUE;
  if (message == WM_COMMAND && HIWORD(DWORD(lParam)) == BN_CLICKED) {
    Commands.push_back({WORD(wParam), HIWORD(DWORD(lParam))});
    if (wParam == 102) CommandControl = LOWORD(DWORD(lParam));
    if (wParam == IDCANCEL) EndDialog(dialog, 7);
    if (wParam == 300) SendMessage(dialog, DM_SETDEFID, 2, 0);
    return TRUE;
  }
  return FALSE;
}

LRESULT MeterStandIn(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_GETDLGCODE) return DLGC_STATIC;
  return DefWindowProc(window, message, wParam, lParam);
}

class MainLayoutTest : public LayerTest {
protected:
  void SetUp() override {
    LayerTest::SetUp();
    WNDCLASS wc{};
    wc.lpfnWndProc = MeterStandIn;
    wc.cbWndExtra = 4;
    wc.lpszClassName = "Meter";
    ASSERT_NE(RegisterClass(&wc), 0);
    Commands.clear();
    CommandControl = 0;
    // The main dialog's thirteen controls in template order (which is the tab order).
    t.Dialog(0x90C800C4, 13, 94, 23, 230, 114, "");
    t.Item(6, 6, 162, 19, 101, 0x50020000, 0x82, "");
    t.Item(6, 27, 74, 8, 105, 0x50020000, 0x82, "Unzip To &Folder: ");
    t.Item(6, 39, 162, 12, 106, 0x50810080, 0x81, "");
    t.Item(6, 56, 161, 10, 102, 0x50010003, 0x80, "&Overwrite Files Without Prompting");
    t.Item(6, 70, 166, 10, 111, 0x50010003, 0x80, "When Done Unzipping &Run: x");
    t.Item(174, 6, 50, 14, 1, 0x50010001, 0x80, "&Unzip");
    t.Item(174, 24, 50, 14, 113, 0x50010000, 0x80, "Run &Tarnel");
    t.Item(174, 42, 50, 14, 2, 0x50010000, 0x80, "&Close");
    t.Item(174, 78, 50, 14, 104, 0x50010000, 0x80, "&Help");
    t.Item(174, 60, 50, 14, 112, 0x50010000, 0x80, "&About");
    t.Item(17, 82, 153, 8, 103, 0x50020000, 0x82, "");
    t.Item(0, 101, 230, 8, 109, 0x50020081, 0x82, "");
    t.Item(6, 98, 218, 12, 201, 0x50800000, 0, "", "meter");
  }
  int Run(const std::string& script) {
    headless::Script(script);
    HGLOBAL block = t.Block();
    int result = DialogBoxIndirect(1, block, 0, RecordingProc);
    GlobalFree(block);
    return result;
  }
  TemplateWriter t;
};

// WM_INITDIALOG returning TRUE puts the focus on the first tab stop; Tab walks the tab stops
// in template order (Help before About), Shift+Tab walks back, statics and the meter are
// skipped.
TEST_F(MainLayoutTest, TabOrderFollowsTheTemplate) {
  std::vector<int> focus;
  auto note = [&] { focus.push_back(GetDlgCtrlID(GetFocus())); };
  headless::AtIdle(note);
  for (int i = 0; i < 8; i++) {
    headless::Script("key Tab");
    headless::AtIdle(note);
  }
  headless::Script("key Shift+Tab");
  headless::AtIdle(note);
  EXPECT_EQ(Run("key Esc"), 7);
  EXPECT_EQ(focus, (std::vector<int>{106, 102, 111, 1, 113, 2, 104, 112, 106, 112}));
}

// The arrows move inside a group (from a WS_GROUP control to the next one), wrapping, and
// leave the edit field alone (it takes the arrows itself).
TEST_F(MainLayoutTest, ArrowsMoveInsideTheGroup) {
  std::vector<int> focus;
  auto note = [&] { focus.push_back(GetDlgCtrlID(GetFocus())); };
  headless::Script("key Down");  // in the field: the caret moves, not the focus
  headless::AtIdle(note);
  headless::Script("key Tab; key Down");
  headless::AtIdle(note);
  headless::Script("key Down");
  headless::AtIdle(note);
  headless::Script("key Up Up");
  headless::AtIdle(note);
  headless::Script("key Up Up");  // to the field, which keeps the second Up for its caret
  headless::AtIdle(note);
  EXPECT_EQ(Run("key Esc"), 7);
  // The group of 101 runs to 103; its statics (101, 105, 103) never take the focus.
  EXPECT_EQ(focus, (std::vector<int>{106, 111, 1, 102, 106}));
}

// The focus moving through the buttons makes each push button the default in turn, and the
// dialog's own default comes back when the focus leaves the push buttons.
TEST_F(MainLayoutTest, DefaultButtonFollowsTheFocus) {
  std::vector<std::pair<int, int>> defaults;  // (focus id, default id)
  auto note = [&] {
    HWND d = GetActiveWindow();
    int def = 0;
    for (int id : {1, 113, 2, 104, 112})
      if ((GetWindowLong(GetDlgItem(d, id), -16) & 0x0F) == BS_DEFPUSHBUTTON) def = id;
    defaults.push_back({GetDlgCtrlID(GetFocus()), def});
  };
  headless::AtIdle(note);
  headless::Script("key Tab Tab Tab");
  headless::AtIdle(note);
  headless::Script("key Tab");
  headless::AtIdle(note);
  headless::Script("key Shift+Tab Shift+Tab Shift+Tab Shift+Tab");
  headless::AtIdle(note);
  EXPECT_EQ(Run("key Esc"), 7);
  EXPECT_EQ(defaults, (std::vector<std::pair<int, int>>{{106, 1}, {1, 1}, {113, 113}, {106, 1}}));
}

TEST_F(MainLayoutTest, EnterPressesTheDefaultButton) {
  // In the folder field Enter gives the default id (Unzip); after DM_SETDEFID 2 it is Close.
  headless::Script("type abc; key Enter");
  headless::AtIdle([] { SendMessage(GetActiveWindow(), DM_SETDEFID, 2, 0); });
  EXPECT_EQ(Run("key Enter"), 7);
  EXPECT_EQ(Commands, (std::vector<std::pair<WORD, WORD>>{{1, BN_CLICKED}, {2, BN_CLICKED}}));
  // A push button with the focus is the one Enter presses.
  Commands.clear();
  EXPECT_EQ(Run("key Tab Tab Tab Tab; key Enter; key Esc"), 7);
  EXPECT_EQ(Commands, (std::vector<std::pair<WORD, WORD>>{{113, BN_CLICKED}, {2, BN_CLICKED}}));
}

// Alt+letter works from anywhere; the bare letter only where the focus control takes no
// characters. A label's mnemonic focuses the control after it; a button's clicks it.
TEST_F(MainLayoutTest, Mnemonics) {
  HWND overwrite = 0;
  std::vector<int> focus;
  std::vector<int> checks;
  std::string folder;
  auto note = [&] {
    HWND d = GetActiveWindow();
    overwrite = GetDlgItem(d, 102);
    focus.push_back(GetDlgCtrlID(GetFocus()));
    checks.push_back(int(IsDlgButtonChecked(d, 102)));
  };
  headless::Script("key Tab; key Alt+F");   // to the checkbox, back to the field by its label
  headless::AtIdle(note);
  headless::Script("key o");                // typed into the field: no mnemonic there
  headless::AtIdle(note);
  headless::Script("key Alt+O");            // the checkbox is focused and checked
  headless::AtIdle(note);
  headless::Script("key o");                // bare letter on a button: unchecked again
  headless::AtIdle(note);
  headless::Script("key h; key Alt+U");     // Help, then Unzip
  headless::AtIdle([&] {
    note();
    char text[32];
    GetDlgItemText(GetActiveWindow(), 106, text, sizeof text);
    folder = text;
  });
  EXPECT_EQ(Run("key Esc"), 7);
  EXPECT_EQ(focus, (std::vector<int>{106, 106, 102, 102, 1}));
  EXPECT_EQ(checks, (std::vector<int>{0, 0, 1, 0, 0}));
  EXPECT_EQ(folder, "o");
  EXPECT_EQ(Commands, (std::vector<std::pair<WORD, WORD>>{{102, BN_CLICKED}, {102, BN_CLICKED},
                                                          {104, BN_CLICKED}, {1, BN_CLICKED},
                                                          {2, BN_CLICKED}}));
  EXPECT_EQ(CommandControl, overwrite);  // WM_COMMAND carries the control in lParam's low word
}

// The meter comes from its lower-case class name in the template; the custom class is found
// without regard to case and gets its window extra bytes.
TEST_F(MainLayoutTest, CustomClassFromTheTemplate) {
  std::string className;
  WORD word = 1;
  headless::AtIdle([&] {
    for (const auto& w : headless::Windows())
      for (const auto& c : w.Children)
        if (c.Id == 201) className = c.ClassName;
    HWND meter = GetDlgItem(GetActiveWindow(), 201);
    SetWindowWord(meter, 2, 0x1234);
    word = GetWindowWord(meter, 2);
  });
  EXPECT_EQ(Run("key Esc"), 7);
  EXPECT_EQ(className, "Meter");
  EXPECT_EQ(word, 0x1234);
}

// ---- Modal dialogs over an owner --------------------------------------------------------------

bool OwnerEnabledInside = true;
HWND PopupInside = 0;

BOOL OwnerProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) return TRUE;
  if (message == WM_COMMAND && wParam == 113) {
    HGLOBAL block = PasswordTemplate().Block();
    DialogBoxIndirect(1, block, dialog, PasswordProc);
    GlobalFree(block);
    return TRUE;
  }
  if (message == WM_COMMAND && wParam == IDCANCEL) EndDialog(dialog, 7);
  return FALSE;
}

TEST_F(MainLayoutTest, OwnerIsDisabledWhileAModalDialogIsOpen) {
  HWND mainDialog = 0;
  int focusAfter = 0;
  bool enabledAfter = false;
  headless::Script("key Tab Tab Tab Tab; key Enter");  // Run Tarnel opens the nested dialog
  headless::AtIdle([&] {
    HWND popup = GetActiveWindow();
    mainDialog = GetParent(popup);  // a popup's parent is its owner
    OwnerEnabledInside = IsWindowEnabled(mainDialog) != 0;
    PopupInside = GetLastActivePopup(mainDialog);
  });
  headless::Script("key Esc");
  headless::AtIdle([&] {
    EXPECT_EQ(GetActiveWindow(), mainDialog);
    EXPECT_EQ(GetLastActivePopup(mainDialog), mainDialog);
    enabledAfter = IsWindowEnabled(mainDialog) != 0;
    focusAfter = GetDlgCtrlID(GetFocus());
  });
  headless::Script("key Esc");
  HGLOBAL block = t.Block();
  EXPECT_EQ(DialogBoxIndirect(1, block, 0, OwnerProc), 7);
  GlobalFree(block);
  EXPECT_FALSE(OwnerEnabledInside);
  EXPECT_NE(PopupInside, 0);
  EXPECT_NE(PopupInside, mainDialog);
  EXPECT_TRUE(enabledAfter);
  EXPECT_EQ(focusAfter, 113);  // the focus comes back to where it was
}

// ---- Templates ----------------------------------------------------------------------------

TEST_F(DialogTest, TemplatesThatCannotBeCreated) {
  TemplateWriter unknown;
  unknown.Dialog(0x90C800C4, 1, 0, 0, 100, 50, "x");
  unknown.Item(0, 0, 10, 10, 5, 0x50000000, 0, "", "NoSuchClass");
  HGLOBAL block = unknown.Block();
  EXPECT_EQ(DialogBoxIndirect(1, block, 0, PasswordProc), -1);
  GlobalFree(block);
  // Every cut of the password template is refused, never read past its end.
  TemplateWriter full = PasswordTemplate();
  for (size_t n = 1; n < full.Bytes.size(); n++) {
    TemplateWriter cut;
    cut.Bytes.assign(full.Bytes.begin(), full.Bytes.begin() + long(n));
    HGLOBAL h = cut.Block();
    EXPECT_EQ(DialogBoxIndirect(1, h, 0, PasswordProc), -1) << n << " bytes";
    GlobalFree(h);
  }
  EXPECT_TRUE(headless::Windows().empty());
}

// Damaged templates: the password template with bytes changed at random is either refused or
// shown and ended by the unattended rule; it is never read past its end.
TEST_F(DialogTest, DamagedTemplatesAreSafe) {
  uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 16;
  };
  const TemplateWriter full = PasswordTemplate();
  int shown = 0, refused = 0;
  for (int round = 0; round < 300; round++) {
    TemplateWriter t = full;
    for (int k = 0; k < 4; k++) t.Bytes[next() % t.Bytes.size()] = BYTE(next());
    HGLOBAL h = t.Block();
    ::testing::internal::CaptureStderr();
    int result = DialogBoxIndirect(1, h, 0, PasswordProc);
    ::testing::internal::GetCapturedStderr();
    GlobalFree(h);
    (result == -1 ? refused : shown)++;
    EXPECT_TRUE(headless::Windows().empty());
  }
  EXPECT_GT(shown, 0);
  EXPECT_GT(refused, 0);
}

// Creation data is skipped by its count; a dialog without DS_SETFONT uses the system font.
TEST_F(DialogTest, CreationDataAndNoFont) {
  TemplateWriter t;
  t.Dialog(0x90C80084 & ~DS_SETFONT, 2, 0, 0, 100, 40, "Data");
  t.Item(4, 4, 40, 8, 10, 0x50000000, 0x82, "first", "", {1, 2, 3});
  t.Item(4, 16, 40, 8, 11, 0x50000000, 0x82, "second");
  std::string second;
  headless::AtIdle([&] {
    char text[16];
    GetDlgItemText(GetActiveWindow(), 11, text, sizeof text);
    second = text;
  });
  headless::Script("key Esc");
  HGLOBAL block = t.Block();
  EXPECT_EQ(DialogBoxIndirect(1, block, 0, PasswordProc), 0);
  GlobalFree(block);
  EXPECT_EQ(second, "second");
}

}  // namespace
}  // namespace win16::testing
