// The fixture of the in-process user interface tests: the layer started on the headless
// driver, the state record reset, the message table decoded (so that MessageText works), the
// meter class registered, and a recorder of what window procedures receive.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "SfxState.h"
#include "SfxShared.h"
#include "extract/Extract.h"
#include "fileio/FileServices.h"
#include "image/Image.h"
#include "startup/Startup.h"
#include "ui/UiShared.h"
#include "win16/headless.h"

namespace sfx::testing {

struct Delivery {
  HWND Window;
  UINT Message;
  WPARAM WParam;
  LPARAM LParam;
};

class UiTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A visible top-level popup window of a plain class of the tests, at a cell rectangle.
  HWND MakeTopLevel(int x, int y, int width, int height, const char* text = "");
  // A visible child window of the same class.
  HWND MakeChild(HWND parent, int id, int x, int y, int width, int height);

  // Runs fn from a message dispatched by whatever loop is running (a posted message to a hidden
  // window of the tests): unlike an AtIdle step, fn may run a modal loop of its own.
  void RunDispatched(std::function<void()> fn);

  // What the recorder saw for one window and message (in order).
  std::vector<Delivery> DeliveredTo(HWND window, UINT message) const;
  // Message boxes (and other dialogs) that were opened: the WM_INITDIALOG deliveries.
  int DialogsOpened() const;
  void ClearDeliveries() { deliveries_.clear(); }

  // The text of a top-level window's static controls, joined with blanks (a message box's
  // text, for instance).
  static std::string StaticTexts(HWND window);
  // The id of the default push button of a dialog (BS_DEFPUSHBUTTON), 0 when none.
  static int DefaultButtonOf(HWND dialog);

  std::vector<Delivery> deliveries_;
};

}  // namespace sfx::testing
