// The password dialog in process: no dialog without the encrypted flag; typed text shown
// masked, centred, OK the default and the focus in the field; OK with an empty field does
// nothing; the first 255 characters are kept in a block of exactly their length plus one;
// Cancel keeps the earlier password, OK replaces it; failing allocations at every step.
#include "UiFixture.h"
#include "win16/testing.h"

namespace sfx::testing {
namespace {

class PasswordDialogTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    owner = MakeTopLevel(2, 2, 60, 15, "Main");
    State.MainDialogHandle = owner;
    State.Encrypted = 1;
  }
  // The stored password and the size of its block.
  static std::string Stored() { return State.PasswordText ? State.PasswordText : "(none)"; }
  static DWORD StoredBlockSize() { return GlobalSize(GlobalHandle(State.PasswordText)); }

  HWND owner = 0;
};

TEST_F(PasswordDialogTest, NotEncryptedNeedsNoDialog) {
  State.Encrypted = 0;
  EXPECT_EQ(AskPassword(owner), 1);
  EXPECT_EQ(DialogsOpened(), 0);
  EXPECT_EQ(State.PasswordText, nullptr);
}

TEST_F(PasswordDialogTest, TypedPasswordIsMaskedAndStoredOnOk) {
  headless::Script("wait-for id=402; type Se cret!");
  std::string shown;
  HWND dialog = 0;
  headless::AtIdle([&] {
    dialog = GetActiveWindow();
    shown = headless::Dump();
    RECT frame;
    GetWindowRect(dialog, &frame);
    EXPECT_EQ(frame.left, (GetSystemMetrics(SM_CXSCREEN) - (frame.right - frame.left)) / 2);
    EXPECT_EQ(frame.top, (GetSystemMetrics(SM_CYSCREEN) - (frame.bottom - frame.top)) / 2);
    EXPECT_EQ(GetFocus(), GetDlgItem(dialog, IDC_PASSWORD_EDIT));
    EXPECT_EQ(DefaultButtonOf(dialog), IDOK);
    EXPECT_FALSE(IsWindowEnabled(owner));
  });
  headless::Script("key Enter");
  EXPECT_EQ(AskPassword(owner), 1);
  EXPECT_TRUE(headless::ScriptDone()) << headless::LastScriptError();
  EXPECT_NE(shown.find("Tarnel Self-Extractor - Password"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Please type the password:"), std::string::npos) << shown;
  EXPECT_NE(shown.find("[********"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("cret"), std::string::npos) << shown;
  EXPECT_EQ(Stored(), "Se cret!");
  EXPECT_EQ(StoredBlockSize(), 9u);
  EXPECT_TRUE(IsWindowEnabled(owner));
  EXPECT_FALSE(IsWindow(dialog));
}

// OK on an empty field leaves the dialog open; what is typed afterwards counts.
TEST_F(PasswordDialogTest, EmptyOkIsIgnored) {
  headless::Script("wait-for id=402; key Enter; wait-for id=402; type abc; key Enter");
  EXPECT_EQ(AskPassword(owner), 1);
  EXPECT_TRUE(headless::ScriptDone()) << headless::LastScriptError();
  EXPECT_EQ(DialogsOpened(), 1);
  EXPECT_EQ(Stored(), "abc");
}

TEST_F(PasswordDialogTest, LongPasswordIsCutTo255Characters) {
  std::string typed;
  for (int i = 0; i < 300; ++i) typed += char('a' + i % 26);
  headless::Script("wait-for id=402; type " + typed + "; key Enter");
  EXPECT_EQ(AskPassword(owner), 1);
  EXPECT_EQ(Stored(), typed.substr(0, 255));
  EXPECT_EQ(StoredBlockSize(), 256u);
}

// Cancel (button, Esc, or the system menu's Close) keeps the earlier password; OK replaces it.
TEST_F(PasswordDialogTest, CancelKeepsAndOkReplacesThePassword) {
  headless::Script("wait-for id=402; type first; key Enter");
  ASSERT_EQ(AskPassword(owner), 1);
  const char* firstBlock = State.PasswordText;
  for (const char* cancel : {"key Esc", "click text=Cancel", "key Alt+F4"}) {
    SCOPED_TRACE(cancel);
    headless::Script(std::string("wait-for id=402; type second; ") + cancel);
    EXPECT_EQ(AskPassword(owner), 0);
    EXPECT_TRUE(headless::ScriptDone()) << headless::LastScriptError();
    EXPECT_EQ(State.PasswordText, firstBlock);
    EXPECT_EQ(Stored(), "first");
  }
  headless::Script("wait-for id=402; type third; click text=OK");
  EXPECT_EQ(AskPassword(owner), 1);
  EXPECT_EQ(Stored(), "third");
  EXPECT_EQ(StoredBlockSize(), 6u);
}

// Every allocation in turn fails: the template's local block ends the program through
// ReportFatal ("no memory for resources", or the decoder's own text for its tables), its global
// copy gives 0 without a dialog, and the
// password block keeps the dialog open with no password held any more.
TEST_F(PasswordDialogTest, FailingAllocations) {
  headless::Script("wait-for id=402; type old; key Enter");
  ASSERT_EQ(AskPassword(owner), 1);
  bool sawFatal = false, sawNoDialog = false, sawNoPasswordBlock = false;
  for (int n = 0; n < 12; ++n) {
    SCOPED_TRACE(n);
    headless::Start({80, 25, 0});  // drops whatever an earlier round left in the script
    RegisterMeterClass(State.Instance);
    owner = MakeTopLevel(2, 2, 60, 15, "Main");
    State.MainDialogHandle = owner;
    ClearDeliveries();
    // A round whose password block fails leaves the dialog open: Esc then ends it.
    headless::Script("wait-for id=402; type new; key Enter; wait-for id=402 timeout=50; key Esc");
    ::testing::internal::CaptureStderr();
    int16_t result = -2;
    win16::testing::FailAllocationsAfter(n);
    int code = Catch(State.CatchPoint, [&] { result = AskPassword(owner); });
    win16::testing::FailAllocationsAfter(-1);
    std::string err = ::testing::internal::GetCapturedStderr();
    if (code != 0) {
      EXPECT_EQ(code, AbortError);
      // The first allocation is the template's block; the decoder's own tables report theirs.
      const char* expected = n == 0 ? "no memory for resources" : "not enough memory";
      EXPECT_NE(err.find(expected), std::string::npos) << err;
      sawFatal = true;
    } else if (result == 0 && DialogsOpened() == 0) {
      sawNoDialog = true;
    } else if (result == 0) {
      EXPECT_EQ(State.PasswordText, nullptr);  // the old one went before the new one failed
      sawNoPasswordBlock = true;
    } else {
      EXPECT_EQ(result, 1);
      EXPECT_EQ(Stored(), "new");
      break;  // nothing fails any more
    }
  }
  EXPECT_TRUE(sawFatal);
  EXPECT_TRUE(sawNoDialog);
  EXPECT_TRUE(sawNoPasswordBlock);
}

}  // namespace
}  // namespace sfx::testing
