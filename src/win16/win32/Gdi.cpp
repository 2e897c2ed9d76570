// GDI on Win32: device contexts, fonts, brushes, colours and text through the system's GDI
// (src/win16/win32/HostUser.cpp), texts in the program's character set (UTF-8) converted to
// UTF-16 for the system.
#include <cstring>
#include <string>

#include "win16/gdi.h"
#include "win32/Host.h"
#include "win32/Text.h"

namespace win16 {

// Forwards GDI calls to w32host, which works on 16-bit table handles. Text arrives as UTF-8 byte
// runs and is widened to UTF-16 before measuring or drawing. CreateDC ignores its arguments and
// yields the display context; DeleteDC and ReleaseDC give contexts back through the same host
// call.
HDC CreateDC(LPCSTR, LPCSTR, LPCSTR, const void*) { return w32host::DisplayDC(); }
BOOL DeleteDC(HDC dc) {
  w32host::ReleaseDC(dc);
  return TRUE;
}
HDC GetDC(HWND window) { return w32host::WindowDC(window); }
int ReleaseDC(HWND, HDC dc) {
  w32host::ReleaseDC(dc);
  return 1;
}
int GetDeviceCaps(HDC dc, int index) { return w32host::DeviceCaps(dc, index); }

// The face name is passed separately as UTF-16. strnlen stops at LF_FACESIZE, so a name that fills
// the array without a terminator is not read past its end.
HFONT CreateFontIndirect(const LOGFONT* f) {
  if (f == nullptr) return 0;
  return w32host::CreateFont(
      *f, win32::Utf8ToWide(std::string(f->lfFaceName, strnlen(f->lfFaceName, LF_FACESIZE))));
}
HBRUSH CreateSolidBrush(COLORREF colour) { return w32host::CreateSolidBrush(colour); }
HBRUSH GetSysColorBrush(int index) { return w32host::SysColorBrush(index); }
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) { return w32host::SelectObject(dc, object); }
BOOL DeleteObject(HGDIOBJ object) { return w32host::DeleteObject(object) ? TRUE : FALSE; }

COLORREF SetBkColor(HDC dc, COLORREF colour) { return w32host::SetBkColor(dc, colour); }
COLORREF GetBkColor(HDC dc) { return w32host::BkColor(dc); }
COLORREF SetTextColor(HDC dc, COLORREF colour) { return w32host::SetTextColor(dc, colour); }
COLORREF GetTextColor(HDC dc) { return w32host::TextColor(dc); }
UINT SetTextAlign(HDC dc, UINT align) { return UINT(w32host::SetTextAlign(dc, align)); }
COLORREF GetSysColor(int index) { return w32host::SysColor(index); }

// The width goes in the low word and the height in the high word: 100 by 16 gives 0x00100064. Null
// text is measured as an empty string.
DWORD GetTextExtent(HDC dc, LPCSTR text, int count) {
  int width = 0, height = 0;
  w32host::TextExtent(dc, win32::Utf8ToWide(std::string(text ? text : "", text ? size_t(count) : 0)), &width, &height);
  return MAKELONG(WORD(width), WORD(height));
}
BOOL TextOut(HDC dc, int x, int y, LPCSTR text, int count) {
  return ExtTextOut(dc, x, y, 0, nullptr, text, UINT(count), nullptr);
}
// count is in UTF-8 bytes, not characters: "é" needs 2. Null text still reaches the host as an
// empty string, along with options and rect.
BOOL ExtTextOut(HDC dc, int x, int y, UINT options, const RECT* rect, LPCSTR text, UINT count, const int*) {
  std::wstring wide = win32::Utf8ToWide(std::string(text ? text : "", text ? count : 0));
  return w32host::ExtTextOut(dc, x, y, options, rect, wide) ? TRUE : FALSE;
}
// The host takes the rectangle by reference, so a null one returns 0 here before it is
// dereferenced.
int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
  return rect ? w32host::FillRect(dc, *rect, brush) : 0;
}
int FrameRect(HDC dc, const RECT* rect, HBRUSH brush) {
  return rect ? w32host::FrameRect(dc, *rect, brush) : 0;
}

}  // namespace win16
