// The main dialog in process, from the real template (message 37): what its initialisation
// shows (texts, the default folder and where it comes from, the checkbox, the meter hidden, the
// dialog centred), and the meter timer's decision on the virtual clock, which waits while a
// message box is the dialog's last active popup.
#include <cstdlib>
#include <functional>

#include "UiFixture.h"
#include "win16/testing.h"

namespace sfx::testing {
namespace {

class MainDialogTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    lstrcpy(State.ImagePath, "C:\\NO SUCH FOLDER\\SETUP.EXE");
    savedHeader = SfxHeader[24];
  }
  void TearDown() override {
    for (int i = 0; i < 4; ++i) SfxHeader[24 + i] = 0;
    SfxHeader[24] = savedHeader;
    UiTest::TearDown();
  }
  void SetTotalSize(uint32_t size) {
    for (int i = 0; i < 4; ++i) SfxHeader[24 + i] = uint8_t(size >> (8 * i));
  }
  // Runs the dialog modally from a copy of the template; the script (and AtIdle steps) queued
  // before drive it. Returns DialogBoxIndirect's result.
  int RunDialog() {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, DialogTemplateBlockSize);
    void* bytes = GlobalLock(block);
    CopyBytes(bytes, MessageText(MessageCount - 1), uint16_t(MessageTableSize - MessageOffsets[37]));
    int result = DialogBoxIndirect(State.Instance, block, 0, MainDlgProc);
    GlobalUnlock(block);
    GlobalFree(block);
    return result;
  }
  // Runs fn once the dialog is up, then closes it.
  void WithDialog(const std::function<void(HWND)>& fn) {
    headless::AtIdle([fn] {
      fn(State.MainDialogHandle);
      PostMessage(State.MainDialogHandle, WM_COMMAND, IDCANCEL, 0);
    });
    EXPECT_EQ(RunDialog(), 1);
    EXPECT_TRUE(headless::ScriptDone()) << headless::LastScriptError();
  }
  static std::string ItemText(HWND dialog, int id) {
    char text[400] = "";
    GetDlgItemText(dialog, id, text, sizeof text);
    return text;
  }
  static bool ItemVisible(HWND dialog, int id) { return IsWindowVisible(GetDlgItem(dialog, id)); }

  uint8_t savedHeader = 0;
};

// Folder and command are shown as they came, in any script (UTF-8 in both roles).
TEST_F(MainDialogTest, InitialisationFillsTheDialog) {
  lstrcpy(State.TargetFolder, "C:\\\xD0\x9A\xD0\x90\xD0\xA4\xC3\x89");  // КАФÉ
  lstrcpy(State.CommandToRun, "\xD0\x9A\xD0\x90\xD0\xA4\xC3\x89.EXE");  // 8 characters: part of the caption
  State.OverwriteSilently = 1;
  WithDialog([](HWND dialog) {
    char caption[100];
    GetWindowText(dialog, caption, sizeof caption);
    EXPECT_STREQ(caption, "Tarnel Self-Extractor [SETUP.EXE]");
    EXPECT_EQ(ItemText(dialog, IDC_INTRO_TEXT),
              "To unzip all files in SETUP.EXE to the specified folder press the Unzip button.");
    EXPECT_EQ(ItemText(dialog, IDC_FOLDER_EDIT), "C:\\\xD0\x9A\xD0\x90\xD0\xA4\xC3\x89");
    EXPECT_EQ(SendDlgItemMessage(dialog, IDC_OVERWRITE_CHECK, BM_GETCHECK, 0, 0), 1);
    EXPECT_EQ(SendDlgItemMessage(dialog, IDC_RUN_CHECK, BM_GETCHECK, 0, 0), 1);
    EXPECT_EQ(ItemText(dialog, IDC_RUN_CHECK), "When Done Unzipping &Run: \xD0\x9A\xD0\x90\xD0\xA4\xC3\x89.EXE");
    EXPECT_EQ(ItemText(dialog, IDC_COMMAND_TEXT), "");
    EXPECT_EQ(ItemText(dialog, IDC_STATUS_TEXT), "");
    EXPECT_FALSE(ItemVisible(dialog, IDC_METER));
    EXPECT_TRUE(ItemVisible(dialog, IDC_STATUS_TEXT));
    EXPECT_EQ(GetFocus(), GetDlgItem(dialog, IDC_FOLDER_EDIT));
    EXPECT_EQ(State.MainDialogHandle, dialog);
    EXPECT_EQ(State.RunInProgress, 0);
    RECT frame;
    GetWindowRect(dialog, &frame);
    EXPECT_EQ(frame.left, (GetSystemMetrics(SM_CXSCREEN) - (frame.right - frame.left)) / 2);
    EXPECT_EQ(frame.top, (GetSystemMetrics(SM_CYSCREEN) - (frame.bottom - frame.top)) / 2);
  });
}

// The dialog as the user first sees it, cell by cell.
TEST_F(MainDialogTest, FirstLookOnTheScreen) {
  lstrcpy(State.TargetFolder, "C:\\UNZIPPED");
  lstrcpy(State.CommandToRun, "README.TXT");
  std::string screen;
  WithDialog([&](HWND) { screen = headless::Dump(); });
  static const char Expected[] =
      "\n\n\n\n"
      "          [-]            Tarnel Self-Extractor [SETUP.EXE]\n"
      "          |                                                          |\n"
      "          |  To unzip all files in SETUP.EXE to the    <   Unzip   > |\n"
      "          |  specified folder press the Unzip button.                |\n"
      "          |  Unzip To Folder:                          [Run Tarnel ] |\n"
      "          |                                                          |\n"
      "          |  [C:\\UNZIPPED                            ]               |\n"
      "          |                                            [   Close   ] |\n"
      "          |  [ ] Overwrite Files Without Prompting                   |\n"
      "          |                                            [   About   ] |\n"
      "          |  [X] When Done Unzipping Run: README.TXT                 |\n"
      "          |                                            [   Help    ] |\n"
      "          |                                                          |\n"
      "          |                                                          |\n"
      "          |                                                          |\n"
      "          +----------------------------------------------------------+\n"
      "\n\n\n\n\n";
  EXPECT_EQ(screen, Expected);
}

TEST_F(MainDialogTest, NoCommandHidesTheCheckbox) {
  WithDialog([](HWND dialog) {
    EXPECT_FALSE(ItemVisible(dialog, IDC_RUN_CHECK));
    EXPECT_EQ(SendDlgItemMessage(dialog, IDC_RUN_CHECK, BM_GETCHECK, 0, 0), 0);
    EXPECT_EQ(SendDlgItemMessage(dialog, IDC_OVERWRITE_CHECK, BM_GETCHECK, 0, 0), 0);
  });
}

// A base name too long for the 300-byte work buffer is cut at 299 characters; the caption
// still fits whole.
TEST_F(MainDialogTest, LongFileNameIsCutToTheWorkBuffer) {
  const std::string name(250, 'n');
  lstrcpy(State.ImagePath, ("C:\\" + name).c_str());
  WithDialog([&](HWND dialog) {
    std::string intro = ItemText(dialog, IDC_INTRO_TEXT);
    EXPECT_EQ(intro.size(), 299u);
    EXPECT_EQ(intro, ("To unzip all files in " + name + " to the specified folder press the Unzip button.").substr(0, 299));
    char caption[400];
    GetWindowText(dialog, caption, sizeof caption);
    EXPECT_EQ(std::string(caption), "Tarnel Self-Extractor [" + name + "]");
  });
}

// Without a folder of its own the dialog takes the first environment entry that begins exactly
// with "TEMP=", else the Windows directory and "\TEMP".
TEST_F(MainDialogTest, DefaultFolderComesFromTempOrTheWindowsDirectory) {
  setenv("WIN16_ADD_TEMP", "0", 1);
  win16::testing::ReloadSettings();
  char windows[300];
  GetWindowsDirectory(windows, sizeof windows);
  const std::string windowsTemp = std::string(windows) + "\\TEMP";
  const std::string tooLong = "C:\\" + std::string(260, 'x');
  struct Case {
    const char* what;
    const char* name;  // the variable set (the others are removed)
    std::string value;
    std::string expected;
  };
  const Case cases[] = {
      {"TEMP= as written", "TEMP", "d:\\Scratch Files\\", "d:\\Scratch Files\\"},
      {"TEMP= in any script", "TEMP", "C:\\users\\\xC5\x81ukasz\\Temp", "C:\\users\\\xC5\x81ukasz\\Temp"},  // Łukasz
      {"other letter cases do not count", "temp", "C:\\LOWER", windowsTemp},
      {"an empty value counts as none", "TEMP", "", windowsTemp},
      {"a value too long for the folder counts as none", "TEMP", tooLong, windowsTemp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    unsetenv("TEMP");
    unsetenv("temp");
    setenv(c.name, c.value.c_str(), 1);
    State.TargetFolder[0] = '\0';
    WithDialog([&](HWND dialog) { EXPECT_EQ(ItemText(dialog, IDC_FOLDER_EDIT), c.expected); });
  }
  unsetenv("temp");
  unsetenv("TEMP");
  unsetenv("WIN16_ADD_TEMP");
  win16::testing::ReloadSettings();
}

// The timer's decision, as the Unzip command arms it: IDT_METER every 500 ms. A tick while a
// message box is up changes nothing; the first tick after it decides, and stops the timer.
TEST_F(MainDialogTest, MeterTimerWaitsForTheMessageBoxThenDecidesOnce) {
  SetTotalSize(3000);
  // Each step queues the next one, so that the steps run in this order whichever loop waits.
  headless::AtIdle([this] { RunDispatched([this] {
    HWND dialog = State.MainDialogHandle;
    State.RunInProgress = 1;  // as inside ExtractAll
    State.BytesDone = 999;    // not yet a third of 3000
    ASSERT_NE(SetTimer(dialog, IDT_METER, 500, nullptr), 0);
    State.MeterTimerActive = 1;
    ClearDeliveries();
    // The box's modal loop lets the clock run past two ticks, then is closed.
    headless::Script("advance 600; advance 600; key Enter");
    MessageBox(dialog, "An overwrite question", ProductTitle, MB_OK);
    EXPECT_GE(DeliveredTo(dialog, WM_TIMER).size(), 1u);
    EXPECT_EQ(State.MeterTimerActive, 1);
    EXPECT_EQ(State.MeterVisible, 0);
    EXPECT_FALSE(ItemVisible(dialog, IDC_METER));

    headless::Script("advance 600");
    headless::AtIdle([this] {
      HWND dialog = State.MainDialogHandle;
      EXPECT_EQ(State.MeterTimerActive, 0);
      EXPECT_EQ(State.MeterVisible, 1);
      EXPECT_TRUE(ItemVisible(dialog, IDC_METER));
      EXPECT_FALSE(ItemVisible(dialog, IDC_STATUS_TEXT));
      ClearDeliveries();
      headless::Script("advance 2000");
      headless::AtIdle([this] {
        HWND dialog = State.MainDialogHandle;
        EXPECT_TRUE(DeliveredTo(dialog, WM_TIMER).empty());  // killed at its first effective tick
        State.RunInProgress = 0;
        PostMessage(dialog, WM_COMMAND, IDCANCEL, 0);
      });
    });
  }); });
  EXPECT_EQ(RunDialog(), 1);
  EXPECT_TRUE(headless::ScriptDone()) << headless::LastScriptError();
}

// What the first tick finds decides: no run, or a run already a third done, or a TotalSize of 0
// keeps the meter hidden; the timer stops in every case.
TEST_F(MainDialogTest, MeterTimerDecision) {
  struct Case {
    uint32_t totalSize, bytesDone;
    uint16_t running;
    bool shown;
  };
  const Case cases[] = {
      {3000, 999, 1, true}, {3000, 1000, 1, false}, {3001, 1000, 1, false},
      {3000, 0, 0, false},  {0, 0, 1, false},       {0xFFFFFFFF, 0x55555554, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.totalSize << " " << c.bytesDone << " " << c.running);
    SetTotalSize(c.totalSize);
    State.MeterVisible = 0;
    headless::AtIdle([&c] {
      State.RunInProgress = c.running;
      State.BytesDone = c.bytesDone;
      SetTimer(State.MainDialogHandle, IDT_METER, 500, nullptr);
      State.MeterTimerActive = 1;
    });
    headless::Script("advance 499");
    headless::AtIdle([] { EXPECT_EQ(State.MeterTimerActive, 1); });
    headless::Script("advance 1");
    WithDialog([&c](HWND dialog) {
      EXPECT_EQ(State.MeterTimerActive, 0);
      EXPECT_EQ(State.MeterVisible, c.shown ? 1 : 0);
      EXPECT_EQ(ItemVisible(dialog, IDC_METER), c.shown);
      State.RunInProgress = 0;
    });
  }
}

}  // namespace
}  // namespace sfx::testing
