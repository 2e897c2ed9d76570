// mkbuiltin's data as the stub meets it: the built-in streams decode with the stub's own decoder
// into the blocks the stub gives them, the decoded templates are well-formed dialog templates in
// the 16-bit format that the layer's dialog manager accepts, every control the stub reaches by
// id is there with the class it expects, and each control's text arrives in its window as the
// template holds it. mkbuiltin's dumps are the same bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "E2eSupport.h"
#include "SfxShared.h"
#include "SfxState.h"
#include "image/Image.h"
#include "ui/Ui.h"
#include "win16/headless.h"

namespace sfx {
namespace {

namespace headless = win16::headless;

struct Control {
  int id;
  std::string cls;  // "Button", "Edit", "Static" for the predefined classes, else the class name
  int x, y, w, h;
  std::string text;
};

struct Template {
  std::string caption;
  int w = 0, h = 0;
  std::vector<Control> controls;
};

struct Reader {
  const std::string& s;
  size_t p = 0;
  uint8_t U8() { return uint8_t(s.at(p++)); }
  int U16() { int v = U8(); return v | U8() << 8; }
  uint32_t U32() { uint32_t lo = uint32_t(U16()); return lo | uint32_t(U16()) << 16; }
  std::string Str() { std::string t; while (char c = char(U8())) t += c; return t; }
};

// Reads a template in the 16-bit layout; fails the test when anything is left over or missing.
Template Parse(const std::string& bytes) {
  Reader r{bytes};
  Template t;
  r.U32();  // style
  const int count = r.U8();
  r.U16(); r.U16();  // x, y
  t.w = r.U16(); t.h = r.U16();
  r.Str(); r.Str();  // menu, class
  t.caption = r.Str();
  r.U16(); r.Str();  // point size, face
  for (int i = 0; i < count; ++i) {
    Control c{};
    c.x = r.U16(); c.y = r.U16(); c.w = r.U16(); c.h = r.U16(); c.id = r.U16();
    r.U32();  // style
    if (uint8_t(bytes.at(r.p)) >= 0x80) {
      switch (r.U8()) {
        case 0x80: c.cls = "Button"; break;
        case 0x81: c.cls = "Edit"; break;
        case 0x82: c.cls = "Static"; break;
        default: c.cls = "?"; break;
      }
    } else {
      c.cls = r.Str();
    }
    c.text = r.Str();
    EXPECT_EQ(r.U8(), 0) << "creation data of control " << c.id;
    t.controls.push_back(c);
  }
  EXPECT_EQ(r.p, bytes.size()) << "bytes after the last control";
  return t;
}

// What the dialog manager made of a template: the dialog's caption and its controls.
struct Created {
  int result = -1;
  std::string caption;
  std::vector<headless::WindowInfo> controls;
};

HWND OpenedDialog = 0;

BOOL AcceptingProc(HWND dialog, UINT message, WPARAM, LPARAM) {
  if (message != WM_INITDIALOG) return FALSE;
  OpenedDialog = dialog;
  return TRUE;
}

// Runs the template modally with a dialog procedure of the test's own, looks at what was built
// and ends the dialog with 7.
Created CreateFrom(const std::string& bytes) {
  Created created;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, DWORD(bytes.size()));
  void* pointer = GlobalLock(block);
  std::memcpy(pointer, bytes.data(), bytes.size());
  OpenedDialog = 0;
  headless::AtIdle([&] {
    for (const auto& top : headless::Windows()) {
      if (top.Handle != OpenedDialog) continue;
      created.caption = top.Text;
      created.controls = top.Children;
    }
    EndDialog(OpenedDialog, 7);
  });
  created.result = DialogBoxIndirect(State.Instance, block, 0, AcceptingProc);
  GlobalUnlock(block);
  GlobalFree(block);
  return created;
}

// Decodes a built-in stream into a block of blockSize bytes, as the stub does; the bytes written.
std::string Decode(const uint8_t* input, uint16_t size, unsigned blockSize) {
  std::vector<uint8_t> block(blockSize);
  uint16_t written = 0;
  EXPECT_EQ(InflateBuiltIn(input, size, block.data(), uint16_t(blockSize), written), InflateOk);
  return std::string(reinterpret_cast<const char*>(block.data()), written);
}
std::string MessageTableBytes() {
  return Decode(CompressedMessageTable, CompressedMessageTableSize, MessageTableBlockSize);
}
std::string MainTemplateBytes() { return MessageTableBytes().substr(MessageOffsets[MessageMainDialog]); }
std::string PasswordTemplateBytes() {
  return Decode(PasswordTemplate, PasswordTemplateSize, PasswordTemplateBlockSize);
}

std::string DumpOf(const char* option) {
  e2e::ScratchDir dir;
  e2e::ProcessRequest run;
  run.argv = {MKBUILTIN_PATH, option, (dir / "t.bin").string()};
  EXPECT_EQ(e2e::RunProcess(run).exitCode, 0);
  return e2e::ReadFile(dir / "t.bin");
}

struct TemplateCase {
  const char* name;
  std::string (*bytes)();
  const char* dumpOption;
  std::vector<std::pair<int, std::string>> usedIds;  // each control the stub reaches, its class
};

const std::vector<TemplateCase>& Cases() {
  static const std::vector<TemplateCase> cases = {
      {"main dialog", MainTemplateBytes, "--dump-main-template",
       {{IDC_INTRO_TEXT, "Static"}, {IDC_FOLDER_EDIT, "Edit"},
        {IDC_OVERWRITE_CHECK, "Button"}, {IDC_RUN_CHECK, "Button"}, {IDOK, "Button"},
        {IDC_MANAGER_BUTTON, "Button"}, {IDCANCEL, "Button"}, {IDC_HELP_BUTTON, "Button"},
        {IDC_ABOUT_BUTTON, "Button"}, {IDC_COMMAND_TEXT, "Static"}, {IDC_STATUS_TEXT, "Static"},
        {IDC_METER, MeterClassName}}},
      {"password dialog", PasswordTemplateBytes, "--dump-password-template",
       {{IDC_PASSWORD_EDIT, "Edit"}, {IDOK, "Button"},
        {IDCANCEL, "Button"}}},
  };
  return cases;
}

bool SameName(const std::string& a, const std::string& b) { return lstrcmpi(a.c_str(), b.c_str()) == 0; }

class BuiltinData : public ::testing::Test {
 protected:
  void SetUp() override {
    headless::Start({80, 25, 0});
    ResetSfxState();
    State.Instance = 1;
    State.DecoderWindow = static_cast<uint8_t*>(LocalAlloc(LMEM_ZEROINIT, DecoderWindowSize));
    RegisterMeterClass(State.Instance);
  }
  void TearDown() override {
    headless::Stop();
    if (State.DecoderWindow) LocalFree(State.DecoderWindow);
    ResetSfxState();
  }
};

TEST_F(BuiltinData, StreamsDecodeIntoTheirBlocks) {
  const std::string table = MessageTableBytes();
  EXPECT_EQ(table.size(), MessageTableSize);
  EXPECT_LE(table.size(), MessageTableBlockSize);
  // Each text is NUL-terminated and ends where the next one begins (the last entry is the main
  // dialog template, which holds NULs of its own).
  for (int n = 0; n + 1 < MessageCount; ++n) {
    const size_t start = MessageOffsets[n];
    const size_t next = MessageOffsets[n + 1];
    ASSERT_LT(start, next) << "message " << n;
    EXPECT_EQ(table.find('\0', start), next - 1) << "message " << n;
  }
  EXPECT_EQ(MessageMainDialog, MessageCount - 1);
  EXPECT_LE(table.size() - MessageOffsets[MessageMainDialog], DialogTemplateBlockSize);
  const std::string password = PasswordTemplateBytes();
  EXPECT_EQ(password.size(), PasswordTemplateDecodedSize);
  EXPECT_LE(password.size(), PasswordTemplateBlockSize);
}

// One template: well-formed, created by the dialog manager, every control the stub reaches by
// id present once with its class, each control inside the dialog, and each text in its window
// as the template holds it.
void CheckTemplate(const TemplateCase& c) {
  const std::string bytes = c.bytes();
  const Template t = Parse(bytes);

  std::set<int> ids;
  for (const Control& control : t.controls) {
    EXPECT_TRUE(ids.insert(control.id).second) << "id " << control.id << " twice";
    EXPECT_LE(control.x + control.w, t.w) << "control " << control.id << " sticks out";
    EXPECT_LE(control.y + control.h, t.h) << "control " << control.id << " sticks out";
  }
  for (const auto& [id, cls] : c.usedIds) {
    bool found = false;
    for (const Control& control : t.controls) {
      if (control.id != id) continue;
      found = true;
      EXPECT_TRUE(SameName(control.cls, cls)) << "id " << id << " is a " << control.cls;
    }
    EXPECT_TRUE(found) << "no control " << id;
  }

  const Created created = CreateFrom(bytes);
  ASSERT_EQ(created.result, 7) << "the dialog manager refused the template";
  EXPECT_EQ(created.caption, t.caption);
  ASSERT_EQ(created.controls.size(), t.controls.size());
  for (const Control& control : t.controls) {
    bool found = false;
    for (const headless::WindowInfo& window : created.controls) {
      if (window.Id != control.id) continue;
      found = true;
      EXPECT_TRUE(SameName(window.ClassName, control.cls)) << "id " << control.id;
      EXPECT_EQ(window.Text, control.text) << "id " << control.id;
    }
    EXPECT_TRUE(found) << "control " << control.id << " was not created";
  }
}

TEST_F(BuiltinData, TemplatesMakeTheDialogsTheStubUses) {
  for (const TemplateCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    CheckTemplate(c);
  }
}

// mkbuiltin's dumps are exactly what the stub decodes from its built-in data.
TEST_F(BuiltinData, DumpsAreTheBuiltInBytes) {
  for (const TemplateCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DumpOf(c.dumpOption), c.bytes());
  }
}

}  // namespace
}  // namespace sfx
