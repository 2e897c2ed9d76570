// Shared pieces of the window system tests: a fixture that starts a fresh headless layer, a
// message recorder in the style of Wine's ok_sequence tables, and a writer of 16-bit dialog
// templates (with the password dialog built from its layout table).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "window/user/TemplateWriter.h"
#include "win16/headless.h"
#include "win16/windows.h"

namespace win16::testing {

struct Recorded {
  HWND Window;
  UINT Message;
  WPARAM WParam;
  LPARAM LParam;
};

// One row of an expected sequence: the message and, when CheckWParam is set, its wParam.
struct Expected {
  UINT Message;
  WPARAM WParam = 0;
  bool CheckWParam = false;
};

class LayerTest : public ::testing::Test {
protected:
  void SetUp() override {
    headless::Start({80, 25, 0});
    headless::SetMessageRecorder([this](HWND w, UINT m, WPARAM wp, LPARAM lp) {
      if (recording) log.push_back({w, m, wp, lp});
    });
  }
  void TearDown() override {
    headless::SetMessageRecorder(nullptr);
    headless::Stop();
  }

  // The messages window received, in order, keeping only those listed in keep.
  std::vector<Recorded> Received(HWND window, const std::vector<UINT>& keep) const {
    std::vector<Recorded> out;
    for (const Recorded& r : log) {
      if (window && r.Window != window) continue;
      for (UINT k : keep) {
        if (r.Message == k) {
          out.push_back(r);
          break;
        }
      }
    }
    return out;
  }

  // Compares the filtered log of window with an expected table (ok_sequence).
  void ExpectSequence(HWND window, const std::vector<Expected>& expected, const char* what) {
    std::vector<UINT> keep;
    for (const Expected& e : expected) keep.push_back(e.Message);
    std::vector<Recorded> got = Received(window, keep);
    ASSERT_EQ(got.size(), expected.size()) << what;
    for (size_t i = 0; i < got.size(); i++) {
      EXPECT_EQ(got[i].Message, expected[i].Message) << what << " #" << i;
      if (expected[i].CheckWParam) {
        EXPECT_EQ(got[i].WParam, expected[i].WParam) << what << " #" << i;
      }
    }
  }

  bool recording = true;
  std::vector<Recorded> log;
};

// Writes a 16-bit dialog template (positions and sizes in dialog units).
struct TemplateWriter : user::TemplateFieldWriter {
  void Dialog(DWORD style, int items, int x, int y, int cx, int cy, const std::string& caption,
              const std::string& cls = "", WORD points = 8, const std::string& face = "MS Sans Serif") {
    U32(style);
    U8(BYTE(items));
    U16(WORD(x));
    U16(WORD(y));
    U16(WORD(cx));
    U16(WORD(cy));
    U8(0);  // no menu
    Text(cls);
    Text(caption);
    if (style & DS_SETFONT) {
      U16(points);
      Text(face);
    }
  }
  // cls: a predefined class byte (0x80 button, 0x81 edit, 0x82 static), or 0 with className.
  void Item(int x, int y, int cx, int cy, WORD id, DWORD style, BYTE cls, const std::string& text,
            const std::string& className = "", const std::vector<BYTE>& data = {}) {
    U16(WORD(x));
    U16(WORD(y));
    U16(WORD(cx));
    U16(WORD(cy));
    U16(id);
    U32(style);
    if (cls)
      U8(cls);
    else
      Text(className);
    Text(text);
    U8(BYTE(data.size()));
    Bytes.insert(Bytes.end(), data.begin(), data.end());
  }
  // The bytes in a movable global block, as DialogBoxIndirect takes them.
  HGLOBAL Block() const {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, DWORD(Bytes.size()));
    void* p = GlobalLock(h);
    std::copy(Bytes.begin(), Bytes.end(), static_cast<BYTE*>(p));
    GlobalUnlock(h);
    return h;
  }
};

// The password dialog: style 0x90C800C4 at (71, 71), 186 by 76 units, four controls.
inline TemplateWriter PasswordTemplate() {
  TemplateWriter t;
  t.Dialog(0x90C800C4, 4, 71, 71, 186, 76, "Tarnel Self-Extractor - Password");
  t.Item(6, 6, 174, 24, 401, 0x50020000, 0x82,
         "This self-extracting Zip file is password protected.\n\nPlease type the &password:");
  t.Item(6, 38, 174, 12, 402, 0x508100A0, 0x81, "");
  t.Item(35, 56, 50, 14, 1, 0x50010001, 0x80, "OK");
  t.Item(101, 56, 50, 14, 2, 0x50010000, 0x80, "Cancel");
  return t;
}

}  // namespace win16::testing
