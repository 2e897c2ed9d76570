// MessageBox as a modal dialog: every answer of every button set the stub uses, by key and by
// click; the default button (MB_DEFBUTTON2); the owner disabled and GetLastActivePopup while it
// is open; its loop keeping other windows' timers running; the screen; and the unattended rule.
#include "UserFixture.h"

namespace win16::testing {
namespace {

class MessageBoxTest : public LayerTest {};

TEST_F(MessageBoxTest, EveryAnswerByKeyAndByClick) {
  struct Case {
    UINT style;
    const char* script;
    int answer;
  };
  const Case cases[] = {
      {MB_OK, "key Enter", IDOK},
      {MB_OK, "key Esc", IDOK},
      {MB_OK, "key Space", IDOK},
      {MB_OK, "click text=OK", IDOK},
      {MB_OK | MB_ICONSTOP, "click class=Button", IDOK},
      {MB_OKCANCEL, "key Enter", IDOK},
      {MB_OKCANCEL, "key Esc", IDCANCEL},
      {MB_OKCANCEL, "key Tab Enter", IDCANCEL},
      {MB_OKCANCEL, "click text=OK", IDOK},
      {MB_OKCANCEL, "click text=Cancel", IDCANCEL},
      {MB_YESNO, "key y", IDYES},
      {MB_YESNO, "key n", IDNO},
      {MB_YESNO, "key Alt+N", IDNO},
      {MB_YESNO, "key Enter", IDYES},
      {MB_YESNO, "key Esc; key Right; key Enter", IDNO},  // Esc does nothing without Cancel
      {MB_YESNO, "click text=Yes", IDYES},
      {MB_YESNO, "click text=&No", IDNO},
      {MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, "key Enter", IDNO},
      {MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, "key Shift+Tab Enter", IDYES},
      {MB_YESNOCANCEL, "key y", IDYES},
      {MB_YESNOCANCEL, "key n", IDNO},
      {MB_YESNOCANCEL, "key Esc", IDCANCEL},
      {MB_YESNOCANCEL, "click text=Cancel", IDCANCEL},
      {MB_YESNOCANCEL, "click text=Yes", IDYES},
      {MB_YESNOCANCEL, "click text=No", IDNO},
      {MB_YESNOCANCEL, "key Tab Tab Space", IDCANCEL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "style 0x" << std::hex << c.style << ": " << c.script);
    headless::Script(c.script);
    EXPECT_EQ(MessageBox(0, "Overwrite file?", "Title", c.style), c.answer);
    EXPECT_TRUE(headless::ScriptDone());
    EXPECT_TRUE(headless::Windows().empty());
  }
}

TEST_F(MessageBoxTest, QuestionScreen) {
  std::string screen;
  headless::AtIdle([&] {
    RECT r;
    GetWindowRect(GetActiveWindow(), &r);
    screen = headless::DumpRect(r);
  });
  headless::Script("key n");
  EXPECT_EQ(MessageBox(0, "Abort unzip operation?", "Tarnel Self-Extractor",
                       MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2),
            IDNO);
  const char* golden =
      "[-]    Tarnel Self-Extractor\n"
      "|                               |\n"
      "|  (?)  Abort unzip operation?  |\n"
      "|                               |\n"
      "|    [  Yes   ]  <   No   >     |\n"
      "|                               |\n"
      "+-------------------------------+\n";
  EXPECT_EQ(screen, golden);
}

TEST_F(MessageBoxTest, LongTextIsWrappedToTheScreen) {
  std::string text(30, 'a');
  text += " " + std::string(40, 'b') + "\n\nlast line";
  int rows = 0;
  headless::AtIdle([&] {
    RECT r;
    GetWindowRect(GetActiveWindow(), &r);
    rows = r.bottom - r.top;
    EXPECT_LE(r.right - r.left, 80);
    EXPECT_GE(r.left, 0);
  });
  headless::Script("key Enter");
  EXPECT_EQ(MessageBox(0, text.c_str(), "Wrap", MB_OK), IDOK);
  EXPECT_EQ(rows, 4 + 2 + 4);  // four lines of text, the frame, margins and the button row
}

LRESULT CountingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProc(window, message, wParam, lParam);
}

// While the box is open its owner is disabled and the box is the owner's last active popup;
// the owner's timer keeps firing through the box's own loop. Afterwards the owner is enabled
// and active again.
TEST_F(MessageBoxTest, OwnerDuringAndAfter) {
  WNDCLASS wc{};
  wc.lpfnWndProc = CountingProc;
  wc.lpszClassName = "Owner";
  RegisterClass(&wc);
  HWND owner = CreateWindow("Owner", "Owner", WS_POPUP | WS_VISIBLE | WS_CAPTION, 2, 2, 30, 8, 0,
                            0, 0, nullptr);
  ASSERT_NE(owner, 0);
  SetTimer(owner, 69, 500, nullptr);
  bool enabledInside = true;
  HWND popupInside = 0, box = 0;
  headless::AtIdle([&] {
    box = GetActiveWindow();
    enabledInside = IsWindowEnabled(owner) != 0;
    popupInside = GetLastActivePopup(owner);
  });
  headless::Script("advance 1200; click 3,4; key y");  // the click on the owner is dropped
  EXPECT_EQ(MessageBox(owner, "Question?", "Title", MB_YESNO), IDYES);
  EXPECT_FALSE(enabledInside);
  EXPECT_EQ(popupInside, box);
  EXPECT_NE(box, owner);
  EXPECT_TRUE(IsWindowEnabled(owner));
  EXPECT_EQ(GetActiveWindow(), owner);
  EXPECT_EQ(GetLastActivePopup(owner), owner);
  EXPECT_FALSE(Received(owner, {WM_TIMER}).empty());
  EXPECT_TRUE(Received(owner, {WM_LBUTTONDOWN}).empty());
}

// No script and no terminal: the box goes to standard error and is answered at once, IDOK for
// a report with OK alone, 0 for any question; a script that runs out while a box is open
// leaves it to the same rule.
TEST_F(MessageBoxTest, UnattendedRule) {
  struct Case {
    UINT style;
    const char* script;
    int answer;
    const char* buttons;
  };
  const Case cases[] = {
      {MB_OK, "", IDOK, "<OK>"},
      {MB_ICONSTOP, "", IDOK, "<OK>"},
      {MB_OKCANCEL, "", 0, "<OK> [Cancel]"},
      {MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, "", 0, "[Yes] <No>"},
      {MB_YESNOCANCEL, "advance 10", 0, "<Yes> [No] [Cancel]"},
      {MB_OK, "advance 10", IDOK, "<OK>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.buttons);
    headless::Script(c.script);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(MessageBox(0, "Line one\nline two", "Caption", c.style), c.answer);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("MessageBox \"Caption\""), std::string::npos) << err;
    EXPECT_NE(err.find(c.buttons), std::string::npos) << err;
    EXPECT_NE(err.find("  Line one\n  line two\n"), std::string::npos) << err;
    EXPECT_NE(err.find("-> " + std::to_string(c.answer)), std::string::npos) << err;
  }
  EXPECT_TRUE(headless::Windows().empty());
}

// Texts from an archive or its configuration reach standard error shown, never obeyed: control
// characters in the caption and the text appear as ^X (as unzip shows them); line feeds still
// break the lines.
TEST_F(MessageBoxTest, UnattendedTextShowsControlCharacters) {
  headless::Script("");
  ::testing::internal::CaptureStderr();
  MessageBox(0, "clear\x1b[2J\x1b]0;title\x07\rhidden\nnext\x7f line", "Cap\x1b[1mtion", MB_OK);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("MessageBox \"Cap^[[1mtion\""), std::string::npos) << err;
  EXPECT_NE(err.find("  clear^[[2J^[]0;title^G^Mhidden\n  next^? line\n"), std::string::npos) << err;
  for (char c : err) {
    const auto u = static_cast<unsigned char>(c);
    EXPECT_TRUE(u >= 0x20 || c == '\n') << int(u);
  }
}

TEST_F(MessageBoxTest, ReturnsZeroWhenItCannotBeShown) {
  headless::Start({20, 5, 0});
  headless::Script("key Enter");
  EXPECT_EQ(MessageBox(0, "No room", "Title", MB_OK), 0);
}

}  // namespace
}  // namespace win16::testing
