// 16-bit dialog templates to 32-bit ones (see TemplateConversion.h). The 16-bit layout: style
// (32), item count (8), x, y, cx, cy (16 each), menu, class (names or ordinals), caption, with
// DS_SETFONT the point size (16) and the face; per item x, y, cx, cy, id (16 each), style (32),
// class (a byte 0x80-0x85 or a name), text (name or ordinal), a count byte and that many bytes
// of creation data.
#include "win32/TemplateConversion.h"

#include <string>

#include "common/TemplateCursor.h"
#include "win32/Text.h"
#include "win16/keyboard.h"

namespace win16::win32 {
namespace {

constexpr uint32_t DsSetFont = 0x40;
constexpr uint8_t ClassEdit = 0x81;
constexpr uint32_t WsBorder = 0x00800000;
constexpr uint32_t WsExClientEdge = 0x00000200;

struct Writer {
  std::vector<uint8_t>& Out;
  void U16(uint16_t v) {
    Out.push_back(uint8_t(v));
    Out.push_back(uint8_t(v >> 8));
  }
  void U32(uint32_t v) {
    U16(uint16_t(v));
    U16(uint16_t(v >> 16));
  }
  void AlignTo(size_t unit) {
    while (Out.size() % unit != 0) Out.push_back(0);
  }
  // Overwrites the four bytes at at, already written.
  void U32At(size_t at, uint32_t v) {
    for (size_t k = 0; k < 4; ++k) Out[at + k] = uint8_t(v >> (8 * k));
  }
};

// A NUL-terminated text of the program's character set (UTF-8) copied as UTF-16 with its NUL.
void CopyText(user::TemplateCursor& in, Writer& out) {
  std::string text;
  for (;;) {
    uint8_t c = in.U8();
    if (!in.Ok) return;
    if (c == 0) break;
    text += char(c);
  }
  for (wchar_t unit : win32::Utf8ToWide(text)) out.U16(uint16_t(unit));
  out.U16(0);
}

// A name or an ordinal; an empty name (a single NUL) stays the empty word.
void CopyNameOrOrdinal(user::TemplateCursor& in, Writer& out) {
  if (in.AtOrdinal()) {
    in.U8();
    out.U16(0xFFFF);
    out.U16(in.U16());
    return;
  }
  CopyText(in, out);
}

}  // namespace

bool ConvertDialogTemplate(const uint8_t* bytes, size_t size, std::vector<uint8_t>* out) {
  out->clear();
  if (bytes == nullptr) return false;
  user::TemplateCursor in{bytes, size};
  Writer w{*out};
  uint32_t style = in.U32();
  uint8_t count = in.U8();
  w.U32(style);
  w.U32(0);  // extended style
  w.U16(count);
  for (int i = 0; i < 4; i++) w.U16(in.U16());  // x, y, cx, cy
  CopyNameOrOrdinal(in, w);                      // menu
  CopyNameOrOrdinal(in, w);                      // class
  CopyText(in, w);                               // caption
  if (style & DsSetFont) {
    w.U16(in.U16());
    CopyText(in, w);
  }
  for (int item = 0; item < count && in.Ok; item++) {
    w.AlignTo(4);
    uint16_t place[4];
    for (uint16_t& v : place) v = in.U16();
    uint16_t id = in.U16();
    uint32_t itemStyle = in.U32();
    size_t styleAt = out->size();
    w.U32(itemStyle);
    w.U32(0);
    for (uint16_t v : place) w.U16(v);
    w.U16(id);
    if (in.Pos < in.Size && (in.Bytes[in.Pos] & 0x80)) {
      uint8_t cls = in.U8();
      if (cls > 0x85) in.Ok = false;
      w.U16(0xFFFF);
      w.U16(cls);
      if (cls == ClassEdit) {
        // An edit control gets the sunken client edge of the system's own dialogs in place
        // of the flat frame.
        w.U32At(styleAt, itemStyle & ~WsBorder);
        w.U32At(styleAt + 4, WsExClientEdge);
      }
    } else {
      CopyText(in, w);
    }
    CopyNameOrOrdinal(in, w);
    uint8_t dataSize = in.U8();
    if (in.Pos + dataSize > in.Size) in.Ok = false;
    if (!in.Ok) break;
    w.U16(dataSize);
    out->insert(out->end(), in.Bytes + in.Pos, in.Bytes + in.Pos + dataSize);
    in.Pos += dataSize;
    w.AlignTo(2);
  }
  if (!in.Ok) {
    out->clear();
    return false;
  }
  w.AlignTo(4);
  return true;
}

}  // namespace win16::win32
