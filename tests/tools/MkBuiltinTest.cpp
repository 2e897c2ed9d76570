// mkbuiltin's dialog templates parsed back from its dumps: the dialog header, and each
// control's id, class, style, place and text in template order, in the 16-bit format.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "E2eSupport.h"

namespace {

struct Control {
  int id;
  std::string cls;  // "0x80".."0x82" for predefined classes, else the class name
  uint32_t style;
  int x, y, w, h;
  std::string text;
  bool operator==(const Control&) const = default;
};

struct Template {
  uint32_t style;
  int x, y, w, h;
  std::string menu, cls, caption, face;
  int pointSize;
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

Template Parse(const std::string& bytes) {
  Reader r{bytes};
  Template t{};
  t.style = r.U32();
  int count = r.U8();
  t.x = r.U16(); t.y = r.U16(); t.w = r.U16(); t.h = r.U16();
  t.menu = r.Str(); t.cls = r.Str(); t.caption = r.Str();
  t.pointSize = r.U16(); t.face = r.Str();
  for (int i = 0; i < count; ++i) {
    Control c{};
    c.x = r.U16(); c.y = r.U16(); c.w = r.U16(); c.h = r.U16(); c.id = r.U16();
    c.style = r.U32();
    uint8_t first = uint8_t(bytes.at(r.p));
    if (first >= 0x80) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "0x%02X", r.U8());
      c.cls = hex;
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

std::string Dump(const char* option) {
  e2e::ScratchDir dir;
  e2e::ProcessSpec run;
  run.argv = {MKBUILTIN_PATH, option, (dir / "t.bin").string()};
  EXPECT_EQ(e2e::RunProcess(run).exitCode, 0);
  return e2e::ReadFile(dir / "t.bin");
}

TEST(MkBuiltin, MainDialogTemplate) {
  std::string bytes = Dump("--dump-main-template");
  EXPECT_EQ(bytes.size(), 344u);
  Template t = Parse(bytes);
  EXPECT_EQ(t.style, 0x90C800C4u);
  EXPECT_EQ((std::vector<int>{t.x, t.y, t.w, t.h}), (std::vector<int>{94, 23, 230, 114}));
  EXPECT_EQ(t.caption, "");
  EXPECT_EQ(t.face, "MS Sans Serif");
  EXPECT_EQ(t.pointSize, 8);
  const std::vector<Control> expected = {
      {101, "0x82", 0x50020000, 6, 6, 162, 19, ""},
      {105, "0x82", 0x50020000, 6, 27, 74, 8, "Unzip To &Folder: "},
      {106, "0x81", 0x50810080, 6, 39, 162, 12, ""},
      {102, "0x80", 0x50010003, 6, 56, 161, 10, "&Overwrite Files Without Prompting"},
      {111, "0x80", 0x50010003, 6, 70, 166, 10, ""},
      {1, "0x80", 0x50010001, 174, 6, 50, 14, "&Unzip"},
      {113, "0x80", 0x50010000, 174, 24, 50, 14, "Run &Tarnel"},
      {2, "0x80", 0x50010000, 174, 42, 50, 14, "&Close"},
      {104, "0x80", 0x50010000, 174, 78, 50, 14, "&Help"},
      {112, "0x80", 0x50010000, 174, 60, 50, 14, "&About"},
      {103, "0x82", 0x50020000, 17, 82, 153, 8, ""},
      {109, "0x82", 0x50020081, 0, 101, 230, 8, ""},
      {201, "meter", 0x50800000, 6, 98, 218, 12, ""},
  };
  EXPECT_EQ(t.controls, expected);
}

TEST(MkBuiltin, PasswordDialogTemplate) {
  std::string bytes = Dump("--dump-password-template");
  EXPECT_EQ(bytes.size(), 220u);
  Template t = Parse(bytes);
  EXPECT_EQ(t.style, 0x90C800C4u);
  EXPECT_EQ((std::vector<int>{t.x, t.y, t.w, t.h}), (std::vector<int>{71, 71, 186, 76}));
  EXPECT_EQ(t.caption, "Tarnel Self-Extractor - Password");
  const std::vector<Control> expected = {
      {401, "0x82", 0x50020000, 6, 6, 174, 24,
       "This self-extracting Zip file is password protected.\n\nPlease type the &password:"},
      {402, "0x81", 0x508100A0, 6, 38, 174, 12, ""},
      {1, "0x80", 0x50010001, 35, 56, 50, 14, "OK"},
      {2, "0x80", 0x50010000, 101, 56, 50, 14, "Cancel"},
  };
  EXPECT_EQ(t.controls, expected);
}

}  // namespace
