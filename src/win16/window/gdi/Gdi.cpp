// GDI on the cell device: device contexts for a window's client area, its whole window, the
// desktop and "DISPLAY"; fonts and brushes; background and text colours, text alignment, text
// extents (one unit per character), ExtTextOut with opaque and clipped rectangles, FillRect and
// FrameRect; the system colours. Owns the DC and object tables; draws into the window system's
// screen of cells, clipped to the cells that the DC's window shows.
#include <algorithm>
#include <cstring>
#include <map>

#include "window/gdi/GdiInternal.h"
#include "window/user/UserInternal.h"
#include "win16/keyboard.h"

namespace win16::gdi {
namespace {

constexpr int HORZRES = 8;
constexpr int VERTRES = 10;
constexpr int BITSPIXEL = 12;
constexpr int PLANES = 14;
constexpr int NUMCOLORS = 24;
constexpr int CellDpi = 96;  // what LOGPIXELSX and LOGPIXELSY report

constexpr HFONT SystemFont = 0x0F80;        // the stock font every DC starts with
constexpr HBRUSH SysColorBrushBase = 0x0F00; // + colour index: GetSysColorBrush

struct DcRecord {
  HWND Window = 0;
  bool Client = true;   // client area, else the whole window
  bool Display = false; // "DISPLAY": the whole screen over every window
  bool Desktop = false; // GetDC(0): the cells no window covers
  RECT Clip{0, 0, 0x7FFF, 0x7FFF};
  COLORREF Bk = RGB(255, 255, 255);
  COLORREF Text = RGB(0, 0, 0);
  UINT Align = TA_LEFT;
  HFONT Font = SystemFont;
  HBRUSH Brush = 0;
  POINT Current{0, 0};
};

struct ObjectRecord {
  bool IsFont;
  LOGFONT Font;
  COLORREF Colour;
};

struct GdiState {
  std::map<HDC, DcRecord> Dcs;
  std::map<HGDIOBJ, ObjectRecord> Objects;
  HDC NextDc = 0x0100;
  HGDIOBJ NextObject = 0x1000;
};

GdiState& G() {
  static GdiState g;
  return g;
}

HDC NewDc(const DcRecord& r) {
  GdiState& g = G();
  for (;;) {
    HDC h = g.NextDc;
    g.NextDc = HDC(g.NextDc + 1 < 0x0F00 ? g.NextDc + 1 : 0x0100);
    if (!g.Dcs.count(h)) {
      g.Dcs[h] = r;
      return h;
    }
  }
}

HGDIOBJ NewObject(const ObjectRecord& r) {
  GdiState& g = G();
  for (;;) {
    HGDIOBJ h = g.NextObject;
    g.NextObject = HGDIOBJ(g.NextObject + 1 ? g.NextObject + 1 : 0x1000);
    if (h >= 0x1000 && !g.Objects.count(h)) {
      g.Objects[h] = r;
      return h;
    }
  }
}

DcRecord* FindDc(HDC dc) {
  auto it = G().Dcs.find(dc);
  return it == G().Dcs.end() ? nullptr : &it->second;
}

// Where the DC's coordinates start on the screen and the rectangle it may draw in (screen).
bool Surface(const DcRecord& d, POINT* origin, RECT* bounds) {
  const driver::Screen& s = user::TheScreen();
  if (d.Display || d.Desktop) {
    *origin = {0, 0};
    *bounds = {0, 0, s.cols, s.rows};
  } else {
    user::Window* w = user::Find(d.Window);
    if (!w) return false;
    *bounds = d.Client ? user::ClientRectOnScreen(w) : user::WindowRectOnScreen(w);
    *origin = {bounds->left, bounds->top};
  }
  RECT clip{origin->x + d.Clip.left, origin->y + d.Clip.top, origin->x + d.Clip.right,
            origin->y + d.Clip.bottom};
  bounds->left = std::max(bounds->left, clip.left);
  bounds->top = std::max(bounds->top, clip.top);
  bounds->right = std::min(bounds->right, clip.right);
  bounds->bottom = std::min(bounds->bottom, clip.bottom);
  return true;
}

void Put(const DcRecord& d, int x, int y, char32_t ch, COLORREF fg, COLORREF bg) {
  user::PutCell(d.Window, d.Display, x, y, ch, fg, bg);
}

bool Inside(const RECT& r, int x, int y) {
  return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

}  // namespace

HDC OpenWindowDC(HWND window, bool client, const RECT* clip) {
  DcRecord r;
  r.Window = window;
  r.Client = client;
  if (clip) r.Clip = *clip;
  return NewDc(r);
}

void ResetGdi() {
  GdiState& g = G();
  g.Dcs.clear();
  g.Objects.clear();
}

COLORREF BrushColour(HBRUSH brush, bool* valid) {
  *valid = true;
  if (brush >= 1 && brush <= COLOR_BTNTEXT + 1) return GetSysColor(brush - 1);
  if (brush >= SysColorBrushBase && brush <= SysColorBrushBase + COLOR_BTNTEXT)
    return GetSysColor(brush - SysColorBrushBase);
  auto it = G().Objects.find(brush);
  if (it != G().Objects.end() && !it->second.IsFont) return it->second.Colour;
  *valid = false;
  return 0;
}

}  // namespace win16::gdi

namespace win16 {
using namespace gdi;

HDC CreateDC(LPCSTR driverName, LPCSTR, LPCSTR, const void*) {
  if (!driverName) return 0;
  std::string name = driverName;
  for (char& c : name) c = char(c >= 'a' && c <= 'z' ? c - 32 : c);
  if (name != "DISPLAY") return 0;
  DcRecord r;
  r.Display = true;
  return NewDc(r);
}

BOOL DeleteDC(HDC dc) { return G().Dcs.erase(dc) ? TRUE : FALSE; }

HDC GetDC(HWND window) {
  DcRecord r;
  if (window) {
    if (!user::Find(window)) return 0;
    r.Window = window;
  } else {
    r.Desktop = true;
  }
  return NewDc(r);
}

int ReleaseDC(HWND, HDC dc) { return G().Dcs.erase(dc) ? 1 : 0; }

int GetDeviceCaps(HDC dc, int index) {
  if (!FindDc(dc)) return 0;
  const driver::Screen& s = user::TheScreen();
  switch (index) {
    case LOGPIXELSX:
    case LOGPIXELSY: return CellDpi;
    case HORZRES: return s.cols;
    case VERTRES: return s.rows;
    case BITSPIXEL: return 4;
    case PLANES: return 1;
    case NUMCOLORS: return 16;
    default: return 0;
  }
}

HFONT CreateFontIndirect(const LOGFONT* font) {
  if (!font) return 0;
  ObjectRecord r{true, *font, 0};
  r.Font.lfFaceName[LF_FACESIZE - 1] = 0;
  return NewObject(r);
}

HBRUSH CreateSolidBrush(COLORREF colour) { return NewObject(ObjectRecord{false, LOGFONT{}, colour}); }

HBRUSH GetSysColorBrush(int index) {
  if (index < 0 || index > COLOR_BTNTEXT) return 0;
  return HBRUSH(SysColorBrushBase + index);
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  DcRecord* d = FindDc(dc);
  if (!d) return 0;
  if (object == SystemFont) {
    HGDIOBJ old = d->Font;
    d->Font = SystemFont;
    return old;
  }
  bool valid;
  BrushColour(object, &valid);
  if (valid && object < 0x1000) {
    HGDIOBJ old = d->Brush;
    d->Brush = object;
    return old;
  }
  auto it = G().Objects.find(object);
  if (it == G().Objects.end()) return 0;
  HGDIOBJ old;
  if (it->second.IsFont) {
    old = d->Font;
    d->Font = object;
  } else {
    old = d->Brush;
    d->Brush = object;
  }
  return old;
}

BOOL DeleteObject(HGDIOBJ object) {
  if (object == SystemFont || (object >= SysColorBrushBase && object < SystemFont)) return TRUE;
  return G().Objects.erase(object) ? TRUE : FALSE;
}

COLORREF SetBkColor(HDC dc, COLORREF colour) {
  DcRecord* d = FindDc(dc);
  if (!d) return 0x80000000;
  COLORREF old = d->Bk;
  d->Bk = colour;
  return old;
}

COLORREF GetBkColor(HDC dc) {
  DcRecord* d = FindDc(dc);
  return d ? d->Bk : 0;
}

COLORREF SetTextColor(HDC dc, COLORREF colour) {
  DcRecord* d = FindDc(dc);
  if (!d) return 0x80000000;
  COLORREF old = d->Text;
  d->Text = colour;
  return old;
}

COLORREF GetTextColor(HDC dc) {
  DcRecord* d = FindDc(dc);
  return d ? d->Text : 0;
}

UINT SetTextAlign(HDC dc, UINT align) {
  DcRecord* d = FindDc(dc);
  if (!d) return 0;
  UINT old = d->Align;
  d->Align = align;
  return old;
}

// The system colours: the 16-colour scheme of the platform's default look.
COLORREF GetSysColor(int index) {
  static const COLORREF Colours[] = {
      RGB(192, 192, 192),  // COLOR_SCROLLBAR
      RGB(0, 128, 128),    // COLOR_BACKGROUND (the desktop)
      RGB(0, 0, 128),      // COLOR_ACTIVECAPTION
      RGB(128, 128, 128),  // COLOR_INACTIVECAPTION
      RGB(192, 192, 192),  // COLOR_MENU
      RGB(255, 255, 255),  // COLOR_WINDOW
      RGB(0, 0, 0),        // COLOR_WINDOWFRAME
      RGB(0, 0, 0),        // COLOR_MENUTEXT
      RGB(0, 0, 0),        // COLOR_WINDOWTEXT
      RGB(255, 255, 255),  // COLOR_CAPTIONTEXT
      RGB(192, 192, 192),  // COLOR_ACTIVEBORDER
      RGB(192, 192, 192),  // COLOR_INACTIVEBORDER
      RGB(128, 128, 128),  // COLOR_APPWORKSPACE
      RGB(0, 0, 128),      // COLOR_HIGHLIGHT
      RGB(255, 255, 255),  // COLOR_HIGHLIGHTTEXT
      RGB(192, 192, 192),  // COLOR_BTNFACE
      RGB(128, 128, 128),  // COLOR_BTNSHADOW
      RGB(128, 128, 128),  // COLOR_GRAYTEXT
      RGB(0, 0, 0),        // COLOR_BTNTEXT
  };
  static_assert(std::size(Colours) == COLOR_BTNTEXT + 1);
  if (index < 0 || index > COLOR_BTNTEXT) return 0;
  return Colours[index];
}

// A character cell for each character (two for a wide one, CharCells); count is in bytes.
DWORD GetTextExtent(HDC dc, LPCSTR text, int count) {
  if (!FindDc(dc) || !text || count < 0) return 0;
  return MAKELONG(WORD(TextCells(std::string_view(text, size_t(count)))), 1);
}

BOOL TextOut(HDC dc, int x, int y, LPCSTR text, int count) {
  return ExtTextOut(dc, x, y, 0, nullptr, text, UINT(std::max(count, 0)), nullptr);
}

// The reference point is the top of the text; TA_CENTER puts it at the middle of the text's
// width, TA_RIGHT at its right end, TA_UPDATECP takes and moves the current position.
BOOL ExtTextOut(HDC dc, int x, int y, UINT options, const RECT* rect, LPCSTR text, UINT count,
                const int*) {
  DcRecord* d = FindDc(dc);
  if (!d) return FALSE;
  POINT origin;
  RECT bounds;
  if (!Surface(*d, &origin, &bounds)) return FALSE;
  RECT r{};
  if (rect) r = {origin.x + rect->left, origin.y + rect->top, origin.x + rect->right, origin.y + rect->bottom};
  if ((options & ETO_OPAQUE) && rect)
    for (int cy = std::max(r.top, bounds.top); cy < std::min(r.bottom, bounds.bottom); cy++)
      for (int cx = std::max(r.left, bounds.left); cx < std::min(r.right, bounds.right); cx++)
        Put(*d, cx, cy, ' ', d->Text, d->Bk);
  if (!text) count = 0;
  if (d->Align & TA_UPDATECP) {
    x = d->Current.x;
    y = d->Current.y;
  }
  const std::string_view shown(text, count);
  int width = TextCells(shown);
  int start = x;
  if ((d->Align & TA_CENTER) == TA_CENTER)
    start = x - width / 2;
  else if (d->Align & TA_RIGHT)
    start = x - width;
  int sy = origin.y + y;
  int left = bounds.left, right = bounds.right;
  bool rowInside = sy >= bounds.top && sy < bounds.bottom;
  if ((options & ETO_CLIPPED) && rect) {
    left = std::max(left, r.left);
    right = std::min(right, r.right);
    rowInside = rowInside && sy >= r.top && sy < r.bottom;
  }
  if (rowInside && count > 0) user::PutText(d->Window, d->Display, origin.x + start, sy, shown, left, right, d->Text, d->Bk);
  if (d->Align & TA_UPDATECP) {
    if ((d->Align & TA_CENTER) != TA_CENTER && !(d->Align & TA_RIGHT)) d->Current.x += width;
    else if ((d->Align & TA_CENTER) != TA_CENTER) d->Current.x -= width;
  }
  return TRUE;
}

int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
  DcRecord* d = FindDc(dc);
  bool valid;
  COLORREF colour = BrushColour(brush, &valid);
  if (!d || !rect || !valid) return 0;
  POINT origin;
  RECT bounds;
  if (!Surface(*d, &origin, &bounds)) return 0;
  for (int y = std::max(origin.y + rect->top, bounds.top); y < std::min(origin.y + rect->bottom, bounds.bottom); y++)
    for (int x = std::max(origin.x + rect->left, bounds.left); x < std::min(origin.x + rect->right, bounds.right); x++)
      Put(*d, x, y, ' ', colour, colour);
  return 1;
}

// A frame one cell wide of line-drawing cells (plain text: '+', '-' and '|') in the brush's
// colour over the background colour of the DC.
int FrameRect(HDC dc, const RECT* rect, HBRUSH brush) {
  DcRecord* d = FindDc(dc);
  bool valid;
  COLORREF colour = BrushColour(brush, &valid);
  if (!d || !rect || !valid) return 0;
  POINT origin;
  RECT bounds;
  if (!Surface(*d, &origin, &bounds)) return 0;
  RECT r{origin.x + rect->left, origin.y + rect->top, origin.x + rect->right, origin.y + rect->bottom};
  if (r.right <= r.left || r.bottom <= r.top) return 1;
  for (int y = r.top; y < r.bottom; y++) {
    for (int x = r.left; x < r.right; x++) {
      bool edgeY = y == r.top || y == r.bottom - 1, edgeX = x == r.left || x == r.right - 1;
      if (!edgeX && !edgeY) continue;
      if (!Inside(bounds, x, y)) continue;
      BYTE arms = 0;
      if (edgeY && x > r.left) arms |= driver::LineLeft;
      if (edgeY && x < r.right - 1) arms |= driver::LineRight;
      if (edgeX && y > r.top) arms |= driver::LineUp;
      if (edgeX && y < r.bottom - 1) arms |= driver::LineDown;
      user::PutLine(d->Window, d->Display, x, y, arms, colour, d->Bk);
    }
  }
  return 1;
}

}  // namespace win16
