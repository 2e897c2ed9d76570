// The in-process fixture (see UiFixture.h).
#include "UiFixture.h"

namespace sfx::testing {

namespace {

// Matched together with Runner in HostWndProc, so the same number sent to another host window just
// goes to DefWindowProc.
constexpr UINT RunPendingMessage = WM_USER + 0x100;
// Kept at file scope because HostWndProc has no fixture pointer. One posted message takes one
// entry from the front, so functions start in the order they were queued.
std::vector<std::function<void()>> Pending;
HWND Runner = 0;

LRESULT HostWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == RunPendingMessage && window == Runner && !Pending.empty()) {
    // The entry leaves the queue before it runs: fn may queue more work or run a modal loop that
    // dispatches the next message, which would otherwise find this entry again.
    std::function<void()> fn = std::move(Pending.front());
    Pending.erase(Pending.begin());
    fn();
    return 0;
  }
  return DefWindowProc(window, message, wParam, lParam);
}

constexpr const char* HostClass = "UiTestHost";

void CollectStatics(const headless::WindowInfo& info, std::string& out) {
  for (const auto& child : info.Children) {
    bool icon = (child.Style & 0xF) == 0x3;  // SS_ICON: its text names the icon
    if (lstrcmpi(child.ClassName.c_str(), "Static") == 0 && !icon && !child.Text.empty()) {
      if (!out.empty()) out += ' ';
      out += child.Text;
    }
    CollectStatics(child, out);
  }
}

// Depth-first search by handle. The result points into list, so the caller must keep that vector
// alive while using it.
const headless::WindowInfo* FindInfo(const std::vector<headless::WindowInfo>& list, HWND window) {
  for (const auto& info : list) {
    if (info.Handle == window) return &info;
    if (const auto* found = FindInfo(info.Children, window)) return found;
  }
  return nullptr;
}

}  // namespace

void UiTest::SetUp() {
  headless::Start({80, 25, 0});
  ResetSfxState();
  State.Instance = 1;
  State.DecoderWindow = static_cast<uint8_t*>(LocalAlloc(LMEM_ZEROINIT, DecoderWindowSize));
  LoadMessageTable();
  RegisterMeterClass(State.Instance);
  WNDCLASS host{};
  host.lpfnWndProc = HostWndProc;
  host.hInstance = State.Instance;
  host.hCursor = LoadCursor(0, IDC_ARROW);
  host.lpszClassName = HostClass;
  RegisterClass(&host);
  // The recorder captures this fixture, so TearDown has to replace it before the object goes away.
  headless::SetMessageRecorder([this](HWND w, UINT m, WPARAM wp, LPARAM lp) {
    deliveries_.push_back({w, m, wp, lp});
  });
}

void UiTest::RunDispatched(std::function<void()> fn) {
  if (Runner == 0) {
    Runner = CreateWindow(HostClass, "runner", WS_POPUP, 0, 0, 1, 1, 0, 0, State.Instance, nullptr);
  }
  // Queued before posting, so the message finds its function when it is dispatched.
  Pending.push_back(std::move(fn));
  PostMessage(Runner, RunPendingMessage, 0, 0);
}

void UiTest::TearDown() {
  // Pending and Runner outlive a test: a leftover function could refer to locals that are gone,
  // and a stale handle would stop RunDispatched from creating a new window.
  Pending.clear();
  Runner = 0;
  headless::SetMessageRecorder({});
  headless::Stop();
  // The blocks are reached through State, so they are freed before the reset.
  if (State.PasswordText) GlobalFree(GlobalHandle(State.PasswordText));
  if (State.MessageTable) LocalFree(State.MessageTable);
  if (State.DecoderWindow) LocalFree(State.DecoderWindow);
  ResetSfxState();
}

HWND UiTest::MakeTopLevel(int x, int y, int width, int height, const char* text) {
  return CreateWindow(HostClass, text, WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU, x, y,
                      width, height, 0, 0, State.Instance, nullptr);
}

HWND UiTest::MakeChild(HWND parent, int id, int x, int y, int width, int height) {
  return CreateWindow(HostClass, "", WS_CHILD | WS_VISIBLE, x, y, width, height, parent,
                      HMENU(id), State.Instance, nullptr);
}

std::vector<Delivery> UiTest::DeliveredTo(HWND window, UINT message) const {
  std::vector<Delivery> found;
  for (const auto& d : deliveries_) {
    if (d.Window == window && d.Message == message) found.push_back(d);
  }
  return found;
}

int UiTest::DialogsOpened() const {
  int count = 0;
  // Counts since the last ClearDeliveries; a dialog already closed still counts.
  for (const auto& d : deliveries_) count += d.Message == WM_INITDIALOG ? 1 : 0;
  return count;
}

std::string UiTest::StaticTexts(HWND window) {
  auto windows = headless::Windows();
  const auto* info = FindInfo(windows, window);
  std::string out;
  if (info) CollectStatics(*info, out);
  return out;
}

int UiTest::DefaultButtonOf(HWND dialog) {
  auto windows = headless::Windows();
  const auto* info = FindInfo(windows, dialog);
  if (!info) return 0;
  for (const auto& child : info->Children) {
    // The low four bits hold the button type; other style bits such as WS_VISIBLE must not affect
    // the comparison.
    if (lstrcmpi(child.ClassName.c_str(), "Button") == 0 && (child.Style & 0xF) == BS_DEFPUSHBUTTON)
      return child.Id;
  }
  return 0;
}

}  // namespace sfx::testing
