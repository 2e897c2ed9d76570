// The queue and the window records: timers on the virtual clock (also moved per PeekMessage),
// the order of posted, paint and timer messages, PeekMessage filters and PM_NOREMOVE, WM_PAINT
// from invalid regions, GetMessage ending an unattended run, class names without regard to
// case, window words, parent and owner, SendMessage against PostMessage.
#include "UserFixture.h"

namespace win16::testing {
namespace {

int PaintCount = 0;
bool ValidateInPaint = true;

LRESULT PlainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PAINT) {
    PaintCount++;
    if (!ValidateInPaint) return 0;
  }
  return DefWindowProc(window, message, wParam, lParam);
}

std::vector<std::pair<UINT, DWORD>> TimerCalls;
void TimerCallback(HWND, UINT, UINT id, DWORD time) { TimerCalls.push_back({id, time}); }

class QueueTest : public LayerTest {
protected:
  void SetUp() override {
    LayerTest::SetUp();
    PaintCount = 0;
    ValidateInPaint = true;
    TimerCalls.clear();
    WNDCLASS wc{};
    wc.lpfnWndProc = PlainProc;
    wc.cbWndExtra = 6;
    wc.lpszClassName = "Plain";
    ASSERT_NE(RegisterClass(&wc), 0);
    window = CreateWindow("Plain", "w", WS_POPUP | WS_VISIBLE, 0, 0, 20, 5, 0, 0, 0, nullptr);
    Drain();
    PaintCount = 0;
  }
  // Dispatches everything that is waiting; returns the messages seen.
  std::vector<UINT> Drain() {
    std::vector<UINT> seen;
    MSG m;
    while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
      seen.push_back(m.message);
      DispatchMessage(&m);
    }
    return seen;
  }
  bool TimerDue(UINT id) {
    MSG m;
    if (!PeekMessage(&m, 0, WM_TIMER, WM_TIMER, PM_REMOVE)) return false;
    EXPECT_EQ(m.wParam, id);
    return true;
  }
  HWND window = 0;
};

TEST_F(QueueTest, TimersFireOnTheVirtualClock) {
  EXPECT_EQ(SetTimer(window, 69, 500, nullptr), 69);
  EXPECT_FALSE(TimerDue(69));
  headless::Advance(499);
  EXPECT_FALSE(TimerDue(69));
  headless::Advance(1);
  EXPECT_TRUE(TimerDue(69));
  EXPECT_FALSE(TimerDue(69));  // one message per period, however late it is taken
  headless::Advance(2000);
  EXPECT_TRUE(TimerDue(69));
  EXPECT_FALSE(TimerDue(69));
  EXPECT_TRUE(KillTimer(window, 69));
  EXPECT_FALSE(KillTimer(window, 69));
  headless::Advance(1000);
  EXPECT_FALSE(TimerDue(69));
}

TEST_F(QueueTest, TimerCallbacksAndThreadTimers) {
  UINT a = SetTimer(0, 0, 100, TimerCallback);
  UINT b = SetTimer(0, 0, 100, TimerCallback);
  EXPECT_NE(a, 0);
  EXPECT_NE(a, b);
  headless::Advance(100);
  Drain();
  ASSERT_EQ(TimerCalls.size(), 2u);
  EXPECT_EQ(TimerCalls[0].first, a);
  EXPECT_EQ(TimerCalls[0].second, 100u);
}

TEST_F(QueueTest, TicksPerPeekMoveTheClock) {
  headless::SetTicksPerPeek(10);
  SetTimer(window, 1, 500, nullptr);
  int peeks = 0;
  MSG m;
  while (!PeekMessage(&m, 0, 0, 0, PM_REMOVE) && peeks < 1000) peeks++;
  EXPECT_EQ(m.message, WM_TIMER);
  EXPECT_EQ(peeks, 49);  // the 50th call sees 500 ms
  EXPECT_EQ(GetTickCount(), 500u);
}

// Posted messages come first, then painting, then timers; a paint stays until validated.
TEST_F(QueueTest, PriorityOfPostedPaintAndTimer) {
  SetTimer(window, 5, 10, nullptr);
  headless::Advance(10);
  InvalidateRect(window, nullptr, TRUE);
  PostMessage(window, WM_USER + 7, 0, 0);
  EXPECT_EQ(Drain(), (std::vector<UINT>{WM_USER + 7, WM_PAINT, WM_TIMER}));
  EXPECT_EQ(PaintCount, 1);
}

TEST_F(QueueTest, PeekFiltersAndNoRemove) {
  HWND other = CreateWindow("Plain", "o", WS_POPUP | WS_VISIBLE, 30, 0, 20, 5, 0, 0, 0, nullptr);
  Drain();
  PostMessage(window, WM_USER + 1, 1, 0);
  PostMessage(other, WM_USER + 2, 2, 0);
  PostMessage(window, WM_USER + 3, 3, 0);
  MSG m;
  EXPECT_TRUE(PeekMessage(&m, other, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(m.message, WM_USER + 2);
  EXPECT_TRUE(PeekMessage(&m, 0, WM_USER + 3, WM_USER + 3, PM_REMOVE));
  EXPECT_EQ(m.wParam, 3);
  EXPECT_TRUE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, WM_USER + 1);
  EXPECT_TRUE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, WM_USER + 2);
  EXPECT_FALSE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));
}

TEST_F(QueueTest, PaintOnlyFromInvalidRegions) {
  EXPECT_TRUE(Drain().empty());
  InvalidateRect(window, nullptr, FALSE);
  InvalidateRect(window, nullptr, FALSE);
  EXPECT_EQ(Drain(), (std::vector<UINT>{WM_PAINT}));  // two invalidations, one paint
  // A procedure that does not validate gets one paint; DispatchMessage validates after it.
  ValidateInPaint = false;
  InvalidateRect(window, nullptr, FALSE);
  EXPECT_EQ(Drain(), (std::vector<UINT>{WM_PAINT}));
  // A hidden window is not painted; showing it paints it.
  ValidateInPaint = true;
  ShowWindow(window, SW_HIDE);
  InvalidateRect(window, nullptr, FALSE);
  EXPECT_TRUE(Drain().empty());
  ShowWindow(window, SW_SHOW);
  EXPECT_EQ(Drain(), (std::vector<UINT>{WM_PAINT}));
  // UpdateWindow paints at once, without the queue.
  int before = PaintCount;
  InvalidateRect(window, nullptr, FALSE);
  UpdateWindow(window);
  EXPECT_EQ(PaintCount, before + 1);
  EXPECT_TRUE(Drain().empty());
}

// A window that goes away uncovers the one below: that one's frame and the uncovered part of
// its client area are painted again (with the background erased), and the screen shows it.
TEST_F(QueueTest, UncoveredWindowsArePaintedAgain) {
  HWND below = CreateWindow("EDIT", "below text", WS_POPUP | WS_VISIBLE | WS_BORDER, 10, 5, 20, 5,
                            0, 0, 0, nullptr);
  Drain();
  HWND above = CreateWindow("STATIC", "", WS_POPUP | WS_VISIBLE, 12, 6, 6, 2, 0, 0, 0, nullptr);
  Drain();
  EXPECT_EQ(headless::DumpRect(RECT{10, 7, 30, 8}), "|b      ext        |\n");
  log.clear();
  DestroyWindow(above);
  Drain();
  ExpectSequence(below, {{WM_NCPAINT}, {WM_PAINT}, {WM_ERASEBKGND}}, "uncovered");
  EXPECT_EQ(headless::DumpRect(RECT{10, 7, 30, 8}), "|below text        |\n");
}

TEST_F(QueueTest, GetMessageEndsAnUnattendedRun) {
  MSG m;
  PostMessage(window, WM_USER, 0, 0);
  EXPECT_TRUE(GetMessage(&m, 0, 0, 0));
  EXPECT_EQ(m.message, WM_USER);
  EXPECT_FALSE(GetMessage(&m, 0, 0, 0));  // nothing left, no script, no timer
  EXPECT_EQ(m.message, WM_QUIT);
  PostQuitMessage(3);
  EXPECT_FALSE(GetMessage(&m, 0, 0, 0));
  EXPECT_EQ(m.wParam, 3);
  // With a timer set, GetMessage waits for it on the virtual clock.
  SetTimer(window, 9, 250, nullptr);
  EXPECT_TRUE(GetMessage(&m, 0, 0, 0));
  EXPECT_EQ(m.message, WM_TIMER);
  EXPECT_EQ(GetTickCount(), 250u);
}

TEST_F(QueueTest, SendIsImmediatePostWaits) {
  log.clear();
  PostMessage(window, WM_USER + 1, 0, 0);
  SendMessage(window, WM_USER + 2, 0, 0);
  Drain();
  ExpectSequence(window, {{WM_USER + 2}, {WM_USER + 1}}, "send before post");
  EXPECT_FALSE(PostMessage(0x7777, WM_USER, 0, 0));
}

TEST_F(QueueTest, ClassesAndWindowRecords) {
  WNDCLASS wc{};
  wc.lpfnWndProc = PlainProc;
  wc.lpszClassName = "PLAIN";
  EXPECT_EQ(RegisterClass(&wc), 0);  // the same name in other letters
  HWND lower = CreateWindow("plain", "text", WS_POPUP, 0, 0, 5, 5, window, 0, 0, nullptr);
  ASSERT_NE(lower, 0);
  EXPECT_EQ(GetParent(lower), window);  // a popup's parent is its owner
  EXPECT_EQ(CreateWindow("NoSuchClass", "", WS_POPUP, 0, 0, 1, 1, 0, 0, 0, nullptr), 0);
  HWND child = CreateWindow("Plain", "c", WS_CHILD | WS_VISIBLE, 1, 1, 4, 2, window, HMENU(42), 0, nullptr);
  EXPECT_EQ(GetParent(child), window);
  EXPECT_EQ(GetDlgCtrlID(child), 42);
  EXPECT_EQ(SetWindowWord(child, 4, 0xBEEF), 0);
  EXPECT_EQ(GetWindowWord(child, 4), 0xBEEF);
  EXPECT_EQ(GetWindowWord(child, 5), 0);  // past the extra bytes
  SetWindowLong(child, 0, 0x12345678);
  EXPECT_EQ(GetWindowLong(child, 0), 0x12345678);
  char text[8];
  SetWindowText(child, "longer text");
  EXPECT_EQ(GetWindowText(child, text, sizeof text), 7);
  EXPECT_STREQ(text, "longer ");
  EXPECT_EQ(GetWindowTextLength(child), 11);
  RECT r;
  GetWindowRect(child, &r);
  EXPECT_EQ(r.left, 1);
  EXPECT_EQ(r.right, 5);
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 80);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 25);
  EXPECT_TRUE(DestroyWindow(window));
  EXPECT_FALSE(IsWindow(child));
  EXPECT_FALSE(IsWindow(lower));  // owned windows go with their owner
}

}  // namespace
}  // namespace win16::testing
