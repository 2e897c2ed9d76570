// The 16-bit dialog template converted to the 32-bit form the system's dialog manager reads:
// field by field against a template written by hand, and every damaged form refused.
#include <gtest/gtest.h>

#include "window/user/TemplateWriter.h"
#include "win32/TemplateConversion.h"

namespace {

using win16::user::TemplateFieldWriter;

// The 32-bit fields, little-endian, in file order.
struct Expected {
  std::vector<uint8_t> Bytes;
  void U16(uint16_t v) {
    Bytes.push_back(uint8_t(v));
    Bytes.push_back(uint8_t(v >> 8));
  }
  void U32(uint32_t v) {
    U16(uint16_t(v));
    U16(uint16_t(v >> 16));
  }
  void Text(std::initializer_list<uint16_t> units) {
    for (uint16_t u : units) U16(u);
    U16(0);
  }
  void Align(size_t unit) {
    while (Bytes.size() % unit) Bytes.push_back(0);
  }
};

// A dialog with a font, four items: a button of a predefined class, a control of a named
// class with an ordinal text, an edit control with a border, and a static with creation data
// and a text in the upper half of the ANSI code page.
std::vector<uint8_t> SixteenBitTemplate() {
  TemplateFieldWriter w;
  w.U32(0x90C800C4);  // WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_SETFONT | DS_MODALFRAME
  w.U8(4);
  w.U16(94), w.U16(23), w.U16(230), w.U16(114);
  w.U8(0);            // no menu
  w.U8(0);            // the dialog class
  w.Text("Caf\xC3\xA9");  // caption, UTF-8
  w.U16(8);
  w.Text("MS Sans Serif");
  // item 1: a default push button, class byte 0x80
  w.U16(174), w.U16(6), w.U16(50), w.U16(14), w.U16(1);
  w.U32(0x50010001);
  w.U8(0x80);
  w.Text("&Unzip");
  w.U8(0);
  // item 2: class "meter" by name, text the ordinal 7
  w.U16(6), w.U16(98), w.U16(218), w.U16(12), w.U16(201);
  w.U32(0x50800000);
  w.Text("meter");
  w.U8(0xFF);
  w.U16(7);
  w.U8(0);
  // item 3: an edit control (0x81) with WS_BORDER, no text
  w.U16(8), w.U16(60), w.U16(160), w.U16(12), w.U16(106);
  w.U32(0x50810080);
  w.U8(0x81);
  w.U8(0);
  w.U8(0);
  // item 4: a static (0x82), the euro sign and an emoji, three bytes of creation data
  w.U16(1), w.U16(2), w.U16(3), w.U16(4), w.U16(109);
  w.U32(0x50020081);
  w.U8(0x82);
  w.Text("\xE2\x82\xAC!\xF0\x9F\x98\x80");
  w.U8(3);
  w.U8(0xAA), w.U8(0xBB), w.U8(0xCC);
  return w.Bytes;
}

TEST(TemplateConversion, EveryFieldInTheThirtyTwoBitForm) {
  std::vector<uint8_t> source = SixteenBitTemplate();
  std::vector<uint8_t> out;
  ASSERT_TRUE(win16::win32::ConvertDialogTemplate(source.data(), source.size(), &out));

  Expected e;
  e.U32(0x90C800C4);
  e.U32(0);  // extended style
  e.U16(4);  // the item count is a word
  e.U16(94), e.U16(23), e.U16(230), e.U16(114);
  e.U16(0);                      // no menu
  e.U16(0);                      // the dialog class
  e.Text({'C', 'a', 'f', 0xE9});
  e.U16(8);
  e.Text({'M', 'S', ' ', 'S', 'a', 'n', 's', ' ', 'S', 'e', 'r', 'i', 'f'});
  e.Align(4);
  e.U32(0x50010001), e.U32(0);
  e.U16(174), e.U16(6), e.U16(50), e.U16(14), e.U16(1);
  e.U16(0xFFFF), e.U16(0x0080);  // predefined class: 0xFFFF and the same number
  e.Text({'&', 'U', 'n', 'z', 'i', 'p'});
  e.U16(0);                      // no creation data
  e.Align(4);
  e.U32(0x50800000), e.U32(0);
  e.U16(6), e.U16(98), e.U16(218), e.U16(12), e.U16(201);
  e.Text({'m', 'e', 't', 'e', 'r'});
  e.U16(0xFFFF), e.U16(7);       // ordinal text
  e.U16(0);
  e.Align(4);
  e.U32(0x50010080), e.U32(0x200);  // WS_BORDER gives way to WS_EX_CLIENTEDGE
  e.U16(8), e.U16(60), e.U16(160), e.U16(12), e.U16(106);
  e.U16(0xFFFF), e.U16(0x0081);
  e.U16(0);                      // empty text
  e.U16(0);
  e.Align(4);
  e.U32(0x50020081), e.U32(0);
  e.U16(1), e.U16(2), e.U16(3), e.U16(4), e.U16(109);
  e.U16(0xFFFF), e.U16(0x0082);
  e.Text({0x20AC, '!', 0xD83D, 0xDE00});  // beyond 16 bits: a surrogate pair
  e.U16(3);                      // the creation data's size, then its bytes
  e.Bytes.insert(e.Bytes.end(), {0xAA, 0xBB, 0xCC});
  e.Align(4);
  EXPECT_EQ(out, e.Bytes);
  EXPECT_EQ(out.size() % 4, 0u);
}

// Cut anywhere, the template is refused (the last byte is the final creation data byte, so
// every shorter prefix misses a field), and so is a class byte beyond the predefined six.
TEST(TemplateConversion, DamagedTemplatesAreRefused) {
  std::vector<uint8_t> source = SixteenBitTemplate();
  std::vector<uint8_t> out{1, 2, 3};
  for (size_t size = 0; size < source.size(); ++size) {
    EXPECT_FALSE(win16::win32::ConvertDialogTemplate(source.data(), size, &out)) << "cut at " << size;
    EXPECT_TRUE(out.empty());
  }
  std::vector<uint8_t> badClass = source;
  // The first item's class byte follows the caption, the font and the item's 14 fixed bytes.
  size_t classAt = 4 + 1 + 8 + 1 + 1 + 6 + 2 + 14 + 14;
  ASSERT_EQ(badClass[classAt], 0x80);
  badClass[classAt] = 0x86;
  EXPECT_FALSE(win16::win32::ConvertDialogTemplate(badClass.data(), badClass.size(), &out));
  EXPECT_FALSE(win16::win32::ConvertDialogTemplate(nullptr, 10, &out));
}

}  // namespace
