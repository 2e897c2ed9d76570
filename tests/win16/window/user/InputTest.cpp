// Input messages made from the driver's events as the platform makes them: key messages with
// their lParam bits (repeat count, scan code, extended, context, previous state, transition),
// WM_CHAR through TranslateMessage, WM_SYSKEYDOWN for Alt, the key state of Shift; mouse
// messages to the window under the pointer after WM_NCHITTEST and WM_SETCURSOR, non-client
// messages over caption, system menu box and frame, right, middle and double clicks; input to
// a disabled window dropped; the busy cursor.
#include "UserFixture.h"

namespace win16::testing {
namespace {

constexpr WPARAM MkLButton = 0x0001;  // the mouse key flags of the platform
constexpr WPARAM MkShift = 0x0004;

std::vector<int16_t> ShiftStates;  // GetKeyState(VK_SHIFT) at each WM_KEYDOWN / WM_LBUTTONDOWN

LRESULT InputProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if ((message == WM_KEYDOWN && wParam == VK_TAB) || message == WM_LBUTTONDOWN)
    ShiftStates.push_back(GetKeyState(VK_SHIFT));
  return DefWindowProc(window, message, wParam, lParam);
}

class InputTest : public LayerTest {
protected:
  void SetUp() override {
    LayerTest::SetUp();
    ShiftStates.clear();
    WNDCLASS wc{};
    wc.lpfnWndProc = InputProc;
    wc.hCursor = LoadCursor(0, IDC_ARROW);
    wc.lpszClassName = "Input";
    RegisterClass(&wc);
    wc.style = 0x0008;  // CS_DBLCLKS
    wc.lpszClassName = "DoubleClicks";
    RegisterClass(&wc);
    // Client area from (11, 6) to (39, 14); the caption is row 5.
    window = CreateWindow("Input", "Input", WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU, 10,
                          5, 30, 10, 0, 0, 0, nullptr);
    SetFocus(window);
    log.clear();
  }
  // Runs the script through an ordinary message loop; GetMessage ends it when the script is
  // used up and nothing is left to do.
  void Pump(const std::string& script) {
    headless::Script(script);
    MSG m;
    while (GetMessage(&m, 0, 0, 0)) {
      TranslateMessage(&m);
      DispatchMessage(&m);
    }
  }
  HWND window = 0;
};

const std::vector<UINT> KeyMessages = {WM_KEYDOWN, WM_KEYUP,      WM_CHAR,
                                       WM_SYSKEYDOWN, WM_SYSKEYUP, WM_SYSCHAR};

TEST_F(InputTest, KeyMessagesAndTheirLParamBits) {
  struct Row {
    UINT message;
    WPARAM wParam;
    DWORD lParam;
  };
  struct Case {
    const char* script;
    std::vector<Row> rows;
  };
  const Case cases[] = {
      {"key a",
       {{WM_KEYDOWN, 'A', 0x001E0001}, {WM_CHAR, 'a', 0x001E0001}, {WM_KEYUP, 'A', 0xC01E0001}}},
      {"key Shift+A",
       {{WM_KEYDOWN, VK_SHIFT, 0x002A0001},
        {WM_KEYDOWN, 'A', 0x001E0001},
        {WM_CHAR, 'A', 0x001E0001},
        {WM_KEYUP, 'A', 0xC01E0001},
        {WM_KEYUP, VK_SHIFT, 0xC02A0001}}},
      {"key Left",  // an extended key: bit 24
       {{WM_KEYDOWN, VK_LEFT, 0x014B0001}, {WM_KEYUP, VK_LEFT, 0xC14B0001}}},
      {"key Enter",
       {{WM_KEYDOWN, VK_RETURN, 0x001C0001}, {WM_CHAR, '\r', 0x001C0001}, {WM_KEYUP, VK_RETURN, 0xC01C0001}}},
      {"key Alt+F",  // Alt: the system key messages with the context bit 29
       {{WM_SYSKEYDOWN, VK_MENU, 0x20380001},
        {WM_SYSKEYDOWN, 'F', 0x20210001},
        {WM_SYSCHAR, 'f', 0x20210001},
        {WM_SYSKEYUP, 'F', 0xE0210001}}},
      {"type :",  // a shifted sign on the US layout
       {{WM_KEYDOWN, VK_SHIFT, 0x002A0001},
        {WM_KEYDOWN, 0xBA, 0x00000001},
        {WM_CHAR, ':', 0x00000001},
        {WM_KEYUP, 0xBA, 0xC0000001},
        {WM_KEYUP, VK_SHIFT, 0xC02A0001}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    log.clear();
    Pump(c.script);
    std::vector<Recorded> got = Received(window, KeyMessages);
    ASSERT_GE(got.size(), c.rows.size());
    for (size_t i = 0; i < c.rows.size(); i++) {
      EXPECT_EQ(got[i].Message, c.rows[i].message) << i;
      EXPECT_EQ(got[i].WParam, c.rows[i].wParam) << i;
      EXPECT_EQ(DWORD(got[i].LParam), c.rows[i].lParam) << i;
    }
  }
}

// GetKeyState follows the messages taken from the queue: Shift is down while the Tab of
// Shift+Tab is handled, and a held Shift (`shift down`) shows in a click's flags.
TEST_F(InputTest, ShiftStateFollowsTheQueue) {
  Pump("key Shift+Tab; key Tab; shift down; click 20,8; shift up; click 20,8");
  ASSERT_EQ(ShiftStates.size(), 4u);
  EXPECT_LT(ShiftStates[0], 0);
  EXPECT_EQ(ShiftStates[1], 0);
  EXPECT_LT(ShiftStates[2], 0);
  EXPECT_EQ(ShiftStates[3], 0);
  std::vector<Recorded> downs = Received(window, {WM_LBUTTONDOWN});
  ASSERT_EQ(downs.size(), 2u);
  EXPECT_EQ(downs[0].WParam, MkLButton | MkShift);
  EXPECT_EQ(downs[1].WParam, MkLButton);
  EXPECT_EQ(GetKeyState(VK_SHIFT), 0);
}

TEST_F(InputTest, ClickInTheClientArea) {
  Pump("click 20,8");
  ExpectSequence(window,
                 {{WM_NCHITTEST}, {WM_SETCURSOR}, {WM_MOUSEMOVE},
                  {WM_NCHITTEST}, {WM_SETCURSOR}, {WM_LBUTTONDOWN, MkLButton, true},
                  {WM_NCHITTEST}, {WM_SETCURSOR}, {WM_LBUTTONUP, 0, true}},
                 "client click");
  std::vector<Recorded> r = Received(window, {WM_SETCURSOR, WM_LBUTTONDOWN});
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[1].WParam, window);
  EXPECT_EQ(DWORD(r[1].LParam), MAKELONG(HTCLIENT, WM_LBUTTONDOWN));
  EXPECT_EQ(DWORD(r[2].LParam), MAKELONG(9, 2));  // client coordinates
}

TEST_F(InputTest, NonClientMessagesOverCaptionAndFrame) {
  // The release of a press on the caption ends the move it started, and goes no further.
  Pump("click 25,5; click 10,8; rclick 20,8; mclick 20,8");
  ExpectSequence(window,
                 {{WM_NCMOUSEMOVE, WPARAM(HTCAPTION), true},
                  {WM_NCLBUTTONDOWN, WPARAM(HTCAPTION), true},
                  {WM_NCMOUSEMOVE, WPARAM(HTBORDER), true},
                  {WM_NCLBUTTONDOWN, WPARAM(HTBORDER), true},
                  {WM_NCLBUTTONUP, WPARAM(HTBORDER), true},
                  {WM_MOUSEMOVE},
                  {WM_RBUTTONDOWN},
                  {WM_RBUTTONUP},
                  {WM_MBUTTONDOWN},
                  {WM_MBUTTONUP}},
                 "caption, frame, right and middle buttons");
  std::vector<Recorded> nc = Received(window, {WM_NCLBUTTONDOWN});
  EXPECT_EQ(DWORD(nc[0].LParam), MAKELONG(25, 5));  // screen coordinates
}

TEST_F(InputTest, CaptionDragMovesTheWindow) {
  Pump("drag 25,5 30,9; click 31,10");
  RECT r;
  GetWindowRect(window, &r);
  EXPECT_EQ(r.left, 15);
  EXPECT_EQ(r.top, 9);
  EXPECT_FALSE(Received(window, {WM_MOVE}).empty());
  // After the move the pointer works as before: the click lands in the moved client area.
  std::vector<Recorded> down = Received(window, {WM_LBUTTONDOWN});
  ASSERT_EQ(down.size(), 1u);
  EXPECT_EQ(DWORD(down[0].LParam), MAKELONG(15, 0));
}

TEST_F(InputTest, SystemMenuBoxCloses) {
  Pump("click 11,5");
  EXPECT_FALSE(IsWindow(window));
  EXPECT_FALSE(Received(window, {WM_NCLBUTTONDOWN}).empty());
}

TEST_F(InputTest, DoubleClicksWhereTheClassAsksForThem) {
  HWND dbl = CreateWindow("DoubleClicks", "", WS_POPUP | WS_VISIBLE, 50, 15, 10, 5, 0, 0, 0, nullptr);
  Pump("dclick 20,8; dclick 52,17; dclick 25,5");
  ExpectSequence(window,
                 {{WM_LBUTTONDOWN}, {WM_LBUTTONUP}, {WM_LBUTTONDOWN}, {WM_LBUTTONUP},
                  {WM_NCLBUTTONDOWN}, {WM_NCLBUTTONDBLCLK}},
                 "no CS_DBLCLKS: two presses; the caption always doubles");
  ExpectSequence(dbl, {{WM_LBUTTONDOWN}, {WM_LBUTTONUP}, {WM_LBUTTONDBLCLK}, {WM_LBUTTONUP}},
                 "CS_DBLCLKS");
}

TEST_F(InputTest, MouseGoesToTheWindowUnderThePointer) {
  HWND child = CreateWindow("Input", "", WS_CHILD | WS_VISIBLE, 2, 2, 5, 1, window, HMENU(7), 0, nullptr);
  HWND label = CreateWindow("STATIC", "label", WS_CHILD | WS_VISIBLE, 2, 4, 5, 1, window, HMENU(8), 0, nullptr);
  Pump("click 14,8; click 14,10");
  std::vector<Recorded> onChild = Received(child, {WM_LBUTTONDOWN});
  ASSERT_EQ(onChild.size(), 1u);
  EXPECT_EQ(DWORD(onChild[0].LParam), MAKELONG(1, 0));
  // A static is transparent to the mouse: its parent gets the click.
  EXPECT_TRUE(Received(label, {WM_LBUTTONDOWN}).empty());
  ASSERT_EQ(Received(window, {WM_LBUTTONDOWN}).size(), 1u);
}

TEST_F(InputTest, InputToADisabledWindowIsDropped) {
  EnableWindow(window, FALSE);
  Pump("click 20,8; key a; rclick 20,8");
  EXPECT_TRUE(Received(window, {WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_KEYDOWN, WM_CHAR}).empty());
  std::vector<Recorded> cursor = Received(window, {WM_SETCURSOR});
  ASSERT_FALSE(cursor.empty());
  EXPECT_EQ(int16_t(LOWORD(DWORD(cursor[0].LParam))), HTERROR);
  EnableWindow(window, TRUE);
  SetFocus(window);
  Pump("key a");
  EXPECT_EQ(Received(window, {WM_CHAR}).size(), 1u);
}

TEST_F(InputTest, BusyCursorShowsOnTheScreen) {
  EXPECT_FALSE(headless::Screen().busy);
  HCURSOR arrow = SetCursor(LoadCursor(0, IDC_WAIT));
  EXPECT_EQ(arrow, LoadCursor(0, IDC_ARROW));
  EXPECT_TRUE(headless::Screen().busy);
  SetCursor(LoadCursor(0, IDC_ARROW));
  EXPECT_FALSE(headless::Screen().busy);
  EXPECT_EQ(LoadCursor(1, IDC_WAIT), 0);  // no cursor resources in an instance
}

}  // namespace
}  // namespace win16::testing
