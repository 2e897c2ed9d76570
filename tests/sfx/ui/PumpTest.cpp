// The message pump during a run: which messages it keeps from the windows, which it passes on,
// and which turn into the question "Abort unzip operation?" (asked only for input aimed at the
// main dialog or one of its own controls), and the busy cursor.
#include <functional>

#include "UiFixture.h"

namespace sfx::testing {
namespace {

class PumpTest : public UiTest {
public:
  void SetUp() override {
    UiTest::SetUp();
    dialog = MakeTopLevel(5, 3, 50, 12, "Main");
    control = MakeChild(dialog, 106, 2, 2, 20, 1);
    grandchild = MakeChild(control, 7, 0, 0, 5, 1);
    other = MakeTopLevel(60, 3, 15, 5, "Other");
    State.MainDialogHandle = dialog;
    ClearDeliveries();
  }

  // Answers the next question with the button of id answer once it is up, and keeps what it
  // showed. The answer is given by the button's WM_COMMAND, as a click would give it.
  void AnswerQuestionWith(int answer) {
    headless::AtIdle([this, answer] {
      HWND box = GetActiveWindow();
      questionText = StaticTexts(box);
      char caption[100] = "";
      GetWindowText(box, caption, sizeof caption);
      questionCaption = caption;
      questionDefault = DefaultButtonOf(box);
      ownerEnabledDuringQuestion = IsWindowEnabled(dialog);
      PostMessage(box, WM_COMMAND, WPARAM(answer), 0);
    });
  }

  HWND dialog = 0, control = 0, grandchild = 0, other = 0;
  std::string questionText, questionCaption;
  int questionDefault = 0;
  BOOL ownerEnabledDuringQuestion = TRUE;
};

TEST_F(PumpTest, EmptyQueueReturnsFalseAtOnce) {
  EXPECT_FALSE(PumpMessages());
  EXPECT_EQ(DialogsOpened(), 0);
}

// Every input message aimed at the dialog, its caption or one of its controls asks; Yes is
// true, No false, and the message itself never reaches the window either way.
TEST_F(PumpTest, InputOnTheMainDialogAsksWhetherToAbort) {
  struct Case {
    const char* what;
    HWND PumpTest::*target;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
  };
  const Case cases[] = {
      {"click in the client area", &PumpTest::dialog, WM_LBUTTONDOWN, 1, MAKELPARAM(3, 3)},
      {"double click", &PumpTest::dialog, WM_LBUTTONDBLCLK, 1, MAKELPARAM(3, 3)},
      {"click on a control", &PumpTest::control, WM_LBUTTONDOWN, 1, 0},
      {"click on the caption", &PumpTest::dialog, WM_NCLBUTTONDOWN, WPARAM(HTCAPTION), 0},
      {"click on the system menu box", &PumpTest::dialog, WM_NCLBUTTONDOWN, WPARAM(HTSYSMENU), 0},
      {"double click on the caption", &PumpTest::dialog, WM_NCLBUTTONDBLCLK, WPARAM(HTCAPTION), 0},
      {"key press on a control", &PumpTest::control, WM_KEYDOWN, WPARAM(VK_RETURN), 0x001C0001},
      {"character with bit 31 set", &PumpTest::control, WM_CHAR, 'a', LPARAM(0x801E0001u)},
      {"list box key", &PumpTest::dialog, WM_VKEYTOITEM, 0, 0},
  };
  for (int answer : {IDYES, IDNO}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.what << ", answer " << answer);
      ClearDeliveries();
      HWND target = this->*c.target;
      PostMessage(target, c.message, c.wParam, c.lParam);
      AnswerQuestionWith(answer);
      EXPECT_EQ(PumpMessages(), answer == IDYES);
      EXPECT_EQ(DialogsOpened(), 1);
      EXPECT_EQ(questionText, "Abort unzip operation?");
      EXPECT_EQ(questionCaption, ProductTitle);
      EXPECT_EQ(questionDefault, IDNO);
      EXPECT_FALSE(ownerEnabledDuringQuestion);
      EXPECT_TRUE(DeliveredTo(target, c.message).empty());
      EXPECT_TRUE(headless::ScriptDone());
    }
  }
}

// Right and middle clicks and key releases are dispatched; input aimed elsewhere and characters
// with bit 31 clear are dropped; cursor messages keep the hourglass and are not dispatched.
TEST_F(PumpTest, OtherMessagesArePassedOrDroppedWithoutAQuestion) {
  struct Case {
    const char* what;
    HWND PumpTest::*target;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    bool dispatched;
  };
  const Case cases[] = {
      {"right click", &PumpTest::dialog, WM_RBUTTONDOWN, 2, 0, true},
      {"middle click", &PumpTest::control, WM_MBUTTONDOWN, 0x10, 0, true},
      {"key release", &PumpTest::control, WM_KEYUP, WPARAM(VK_RETURN), LPARAM(0xC01C0001u), true},
      {"left button release", &PumpTest::dialog, WM_LBUTTONUP, 0, 0, true},
      {"system key", &PumpTest::control, WM_SYSKEYDOWN, WPARAM('C'), 0x20000001, true},
      {"character with bit 31 clear", &PumpTest::control, WM_CHAR, 'a', 0x001E0001, false},
      {"click on another window", &PumpTest::other, WM_LBUTTONDOWN, 1, 0, false},
      {"key press on another window", &PumpTest::other, WM_KEYDOWN, WPARAM('A'), 1, false},
      {"click two levels below the dialog", &PumpTest::grandchild, WM_LBUTTONDOWN, 1, 0, false},
      {"mouse move", &PumpTest::dialog, WM_MOUSEMOVE, 0, 0, false},
      {"mouse move over the caption", &PumpTest::dialog, WM_NCMOUSEMOVE, WPARAM(HTCAPTION), 0,
       false},
      {"cursor question", &PumpTest::control, WM_SETCURSOR, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetBusyCursor(IDC_ARROW);
    ClearDeliveries();
    HWND target = this->*c.target;
    PostMessage(target, c.message, c.wParam, c.lParam);
    EXPECT_FALSE(PumpMessages());
    EXPECT_EQ(DialogsOpened(), 0);
    EXPECT_EQ(DeliveredTo(target, c.message).size(), c.dispatched ? 1u : 0u);
    bool cursorMessage = c.message == WM_MOUSEMOVE || c.message == WM_NCMOUSEMOVE ||
                         c.message == WM_SETCURSOR;
    EXPECT_EQ(headless::Screen().busy, cursorMessage);
  }
}

// Input aimed elsewhere is passed over on the way to the first input aimed at the dialog, which
// asks and ends the call; a No lets the run go on, and the next call may ask again.
TEST_F(PumpTest, EachCallAsksAtMostOnceAndMayAskAgainAfterNo) {
  PostMessage(other, WM_LBUTTONDOWN, 1, 0);
  PostMessage(dialog, WM_LBUTTONDOWN, 1, 0);
  AnswerQuestionWith(IDNO);
  EXPECT_FALSE(PumpMessages());
  EXPECT_EQ(DialogsOpened(), 1);
  EXPECT_TRUE(DeliveredTo(other, WM_LBUTTONDOWN).empty());

  PostMessage(control, WM_KEYDOWN, WPARAM('X'), 1);
  AnswerQuestionWith(IDYES);
  EXPECT_TRUE(PumpMessages());
  EXPECT_EQ(DialogsOpened(), 2);
  EXPECT_FALSE(PumpMessages());
}

// A question that cannot be answered (no one there: the unattended rule answers 0) counts as No.
TEST_F(PumpTest, UnansweredQuestionCountsAsNo) {
  PostMessage(dialog, WM_LBUTTONDOWN, 1, 0);
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(PumpMessages());
  std::string report = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(report.find("Abort unzip operation?"), std::string::npos) << report;
}

// Paint and timer messages get through to their windows during a run.
TEST_F(PumpTest, PaintAndTimersReachTheWindows) {
  SetTimer(dialog, 5, 100, nullptr);
  headless::Advance(150);
  InvalidateRect(control, nullptr, FALSE);
  EXPECT_FALSE(PumpMessages());
  EXPECT_EQ(DeliveredTo(dialog, WM_TIMER).size(), 1u);
  EXPECT_FALSE(DeliveredTo(control, WM_PAINT).empty());
  KillTimer(dialog, 5);
}

TEST_F(PumpTest, BusyCursorShowsAndHidesTheHourglass) {
  SetBusyCursor(IDC_WAIT);
  EXPECT_TRUE(headless::Screen().busy);
  SetBusyCursor(IDC_ARROW);
  EXPECT_FALSE(headless::Screen().busy);
}

}  // namespace
}  // namespace sfx::testing

namespace sfx::testing {
namespace {

// The same through real input from the driver: a click on a control and on the caption arrive
// as the window system makes them (WM_LBUTTONDOWN, WM_NCLBUTTONDOWN) and ask; the question is
// answered by key.
TEST_F(PumpTest, RealClicksDuringARunAsk) {
  struct Case {
    const char* what;
    const char* click;
    const char* answer;
    bool result;
  };
  const Case cases[] = {
      {"click on a control", "click id=106", "key y", true},
      {"click on the caption", "caption-click", "key n", false},
      {"click in the client area", "click 40,12", "key Enter", false},  // No is the default
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClearDeliveries();
    ASSERT_TRUE(headless::Script(std::string("busy-wait 1; ") + c.click +
                                 "; wait-for text=\"&Yes\"; " + c.answer));
    EXPECT_EQ(PumpMessages(), c.result);
    EXPECT_EQ(DialogsOpened(), 1);
    EXPECT_TRUE(headless::ScriptDone()) << headless::LastScriptError();
    EXPECT_TRUE(DeliveredTo(control, WM_LBUTTONDOWN).empty());
    EXPECT_TRUE(DeliveredTo(dialog, WM_LBUTTONDOWN).empty());
    EXPECT_TRUE(DeliveredTo(dialog, WM_NCLBUTTONDOWN).empty());
    EXPECT_FALSE(PumpMessages());  // the button release and the rest pass quietly
  }
}

}  // namespace
}  // namespace sfx::testing
