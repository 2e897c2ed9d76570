// The headless driver's script: commands taken when the program waits, busy-wait delivering at
// the Nth PeekMessage of a busy program, wait-for letting timers run, failures that end the
// script, parse errors, dumps to a file, quoting, resize and quit, the unattended end of a
// dialog that ignores Esc, and an AtIdle function that opens a modal loop of its own.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "UserFixture.h"

namespace win16::testing {
namespace {

LRESULT KeyProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_TIMER) {
    KillTimer(window, wParam);
    CreateWindow("Keys", "Later", WS_POPUP | WS_VISIBLE, 40, 10, 10, 3, 0, 0, 0, nullptr);
  }
  return DefWindowProc(window, message, wParam, lParam);
}

class ScriptTest : public LayerTest {
protected:
  void SetUp() override {
    LayerTest::SetUp();
    WNDCLASS wc{};
    wc.lpfnWndProc = KeyProc;
    wc.lpszClassName = "Keys";
    RegisterClass(&wc);
    window = CreateWindow("Keys", "Keys", WS_POPUP | WS_VISIBLE | WS_CAPTION, 2, 2, 30, 8, 0, 0, 0, nullptr);
    SetFocus(window);
    log.clear();
  }
  void Pump() {
    MSG m;
    while (GetMessage(&m, 0, 0, 0)) {
      TranslateMessage(&m);
      DispatchMessage(&m);
    }
  }
  HWND window = 0;
};

// A busy program takes no commands, except those after busy-wait N, at its Nth PeekMessage.
TEST_F(ScriptTest, BusyWaitDeliversAtTheNthPeek) {
  headless::Script("busy-wait 5; key a; key b");
  int keyAt = 0;
  for (int call = 1; call <= 20; call++) {
    MSG m;
    if (!PeekMessage(&m, 0, 0, 0, PM_REMOVE)) continue;
    if (m.message == WM_KEYDOWN && !keyAt) keyAt = call;
    DispatchMessage(&m);
  }
  EXPECT_EQ(keyAt, 5);
  EXPECT_FALSE(headless::ScriptDone());  // "key b" waits for the program to wait
  Pump();
  EXPECT_TRUE(headless::ScriptDone());
  std::vector<Recorded> downs = Received(window, {WM_KEYDOWN});
  ASSERT_EQ(downs.size(), 2u);
  EXPECT_EQ(downs[1].WParam, 'B');
}

TEST_F(ScriptTest, WaitForLetsTimersRun) {
  SetTimer(window, 1, 300, nullptr);
  headless::Script("wait-for text=Later; key a");
  Pump();
  EXPECT_TRUE(headless::LastScriptError().empty()) << headless::LastScriptError();
  EXPECT_NE(headless::FindWindowBySelector("text=Later"), 0);
  EXPECT_GE(headless::Now(), 300u);
  EXPECT_EQ(Received(0, {WM_KEYDOWN}).size(), 1u);
}

TEST_F(ScriptTest, FailuresEndTheScript) {
  struct Case {
    const char* script;
    const char* error;
  };
  const Case cases[] = {
      {"wait-for text=Never; key a", "no window matches text=Never"},
      {"wait-for text=Never timeout=200; key a", "no window matches"},
      {"click id=999; key a", "no visible window matches id=999"},
      {"key Hyper+Q; key a", "unknown key 'Hyper+Q'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    log.clear();
    if (std::string(c.script).find("timeout") != std::string::npos) SetTimer(window, 2, 50, nullptr);
    headless::Script(c.script);
    ::testing::internal::CaptureStderr();
    Pump();
    std::string err = ::testing::internal::GetCapturedStderr();
    KillTimer(window, 2);
    EXPECT_NE(headless::LastScriptError().find(c.error), std::string::npos) << headless::LastScriptError();
    EXPECT_NE(err.find("the rest of the script is dropped"), std::string::npos) << err;
    EXPECT_TRUE(headless::ScriptDone());
    EXPECT_TRUE(Received(0, {WM_KEYDOWN}).empty());
  }
}

TEST_F(ScriptTest, ParseErrorsSkipTheLine) {
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(headless::Script("nonsense here\ntype \"unclosed\nkey a"));
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("line 1: unknown command"), std::string::npos) << err;
  EXPECT_NE(err.find("line 2: unclosed quote"), std::string::npos) << err;
  Pump();
  EXPECT_EQ(Received(0, {WM_KEYDOWN}).size(), 1u);
}

TEST_F(ScriptTest, QuotingCaptionClickResizeAndDump) {
  std::string file = ::testing::TempDir() + "headless-dump.txt";
  headless::Script("type \"a;b c\"; caption-click; resize 90x30; dump " + file);
  Pump();
  std::string typed;
  for (const Recorded& r : Received(window, {WM_CHAR})) typed += char(r.WParam);
  EXPECT_EQ(typed, "a;b c");
  std::vector<Recorded> nc = Received(window, {WM_NCLBUTTONDOWN});
  ASSERT_EQ(nc.size(), 1u);
  EXPECT_EQ(int16_t(nc[0].WParam), HTCAPTION);
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 90);
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), headless::Dump());
  EXPECT_NE(text.str().find("Keys"), std::string::npos);
}

BOOL IgnoresEverything(HWND, UINT, WPARAM, LPARAM) { return FALSE; }
BOOL EndsOnEsc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_COMMAND && wParam == IDCANCEL) EndDialog(dialog, 42);
  return message == WM_INITDIALOG;
}

// Unattended, a dialog gets Esc; one that ignores it is ended with IDCANCEL. `quit` ends a
// dialog and the program's loop.
TEST_F(ScriptTest, UnattendedDialogsAndQuit) {
  TemplateWriter t;
  t.Dialog(WS_POPUP | WS_VISIBLE | WS_CAPTION, 1, 10, 10, 80, 24, "Idle");
  t.Item(4, 4, 40, 8, 1, WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0x80, "OK");
  HGLOBAL block = t.Block();
  EXPECT_EQ(DialogBoxIndirect(1, block, 0, EndsOnEsc), 42);
  EXPECT_EQ(DialogBoxIndirect(1, block, 0, IgnoresEverything), IDCANCEL);
  headless::Script("quit");
  EXPECT_EQ(DialogBoxIndirect(1, block, 0, IgnoresEverything), IDCANCEL);
  MSG m;
  EXPECT_FALSE(GetMessage(&m, 0, 0, 0));  // the quit reaches the program's own loop too
  GlobalFree(block);
}

// An AtIdle function is off the script once it runs: a message box it opens waits with the
// commands after it (the click answers the box) instead of running the function again.
TEST_F(ScriptTest, AtIdleThatOpensAMessageBoxRunsOnce) {
  int runs = 0, answer = 0;
  headless::AtIdle([&] {
    if (++runs > 1) return;  // run again from the box's own wait: stop here, not in the stack
    answer = MessageBox(window, "Go on?", "Question", MB_YESNO);
  });
  headless::Script("click class=Button text=Yes");
  Pump();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(answer, IDYES);
  EXPECT_TRUE(headless::ScriptDone());
  EXPECT_TRUE(headless::LastScriptError().empty()) << headless::LastScriptError();
}

}  // namespace
}  // namespace win16::testing
