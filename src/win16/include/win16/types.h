// Base types, records and constants of the platform API as the stub sees it: the 16-bit Windows
// programming model on a host of any width. Written for this project from the platform's
// documented behaviour; nothing here is taken from a vendor header.
//
// Widths that are part of the behaviour are kept: handles, WPARAM, UINT, BOOL and WORD are
// 16 bits, LPARAM, LONG and DWORD 32 bits. Pointers are the host's (there are no near and far
// pointers on a flat host); coordinates are plain ints.
#pragma once

#include <cstddef>
#include <cstdint>

namespace win16 {

using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using UINT = uint16_t;
using BOOL = int16_t;
using LONG = int32_t;
using WPARAM = uint16_t;
using LPARAM = int32_t;
using LRESULT = int32_t;
using ATOM = uint16_t;
using COLORREF = uint32_t;
using LPSTR = char*;
using LPCSTR = const char*;

// Handles are 16-bit numbers, as on the platform (a WM_COMMAND carries the control's window
// handle in the low word of lParam). 0 is "no handle" for every kind.
using HANDLE = uint16_t;
using HWND = uint16_t;
using HINSTANCE = uint16_t;  // LoadLibrary: a value below 32 is an error number
using HMODULE = uint16_t;
using HGLOBAL = uint16_t;
using HDC = uint16_t;
using HGDIOBJ = uint16_t;
using HFONT = uint16_t;
using HBRUSH = uint16_t;
using HCURSOR = uint16_t;
using HICON = uint16_t;
using HMENU = uint16_t;
// Local blocks are handed out as pointers: LocalAlloc with LMEM_FIXED returns the block itself.
using HLOCAL = void*;

// BOOL is a 16-bit integer, not bool, so test it against zero rather than against TRUE. A 32-bit
// flag stored in one loses its upper half: style & WS_VISIBLE is 0x10000000, which becomes 0.
// Compare with != 0 first.
constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;

// An LPARAM may be passed directly although it is signed: it converts modulo 2^32, so -1 yields
// 0xFFFF from both LOWORD and HIWORD.
constexpr WORD LOWORD(DWORD v) { return WORD(v & 0xFFFF); }
constexpr WORD HIWORD(DWORD v) { return WORD(v >> 16); }
// The parameter is a WORD, so a DWORD argument is cut to its low word first. A GetVersion result
// of 0x5F03 splits into 3 here and 0x5F (95) in HIBYTE.
constexpr BYTE LOBYTE(WORD v) { return BYTE(v & 0xFF); }
constexpr BYTE HIBYTE(WORD v) { return BYTE(v >> 8); }
// The high half is widened to DWORD before the shift; a bare WORD would promote to signed int, and
// 0x8000 or more would run into its sign bit. The low word comes first: (0x1234, 0xABCD) gives
// 0xABCD1234.
constexpr DWORD MAKELONG(WORD lo, WORD hi) { return DWORD(lo) | (DWORD(hi) << 16); }
constexpr LPARAM MAKELPARAM(WORD lo, WORD hi) { return LPARAM(MAKELONG(lo, hi)); }
// Red sits in the lowest byte and blue in the third, so pure red is 0x000000FF and pure blue
// 0x00FF0000, the reverse of the usual RRGGBB notation. The top byte stays 0, which lets colours
// be compared as whole numbers.
constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) { return COLORREF(r) | (COLORREF(g) << 8) | (COLORREF(b) << 16); }
constexpr BYTE GetRValue(COLORREF c) { return BYTE(c); }
constexpr BYTE GetGValue(COLORREF c) { return BYTE(c >> 8); }
constexpr BYTE GetBValue(COLORREF c) { return BYTE(c >> 16); }
// An integer resource or cursor id passed where a name is expected.
inline LPCSTR MAKEINTRESOURCE(WORD id) { return reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(id)); }
// A null pointer passes this test too, as id 0. Test a name here before reading it as text, since
// an id is a small number and not an address.
inline bool IS_INTRESOURCE(LPCSTR p) { return (reinterpret_cast<uintptr_t>(p) >> 16) == 0; }

struct POINT { int x; int y; };
// Neither POINT nor RECT has default values, so a local one declared without {} holds
// indeterminate coordinates.
struct RECT { int left; int top; int right; int bottom; };

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using DLGPROC = BOOL (*)(HWND, UINT, WPARAM, LPARAM);
using TIMERPROC = void (*)(HWND, UINT, UINT, DWORD);
using FARPROC = void (*)();

// The first four fields have the types and order of a WNDPROC's parameters, so a message can be
// handed to a window procedure field by field.
struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  // A 32-bit millisecond count wraps after about 49.7 days; subtract two times as DWORDs to get an
  // interval that survives the wrap.
  DWORD time;
  POINT pt;
};

struct WNDCLASS {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCSTR lpszMenuName;
  LPCSTR lpszClassName;
};

struct PAINTSTRUCT {
  HDC hdc;
  BOOL fErase;
  RECT rcPaint;
  BOOL fRestore;
  BOOL fIncUpdate;
  BYTE rgbReserved[16];
};

// The size includes the terminating NUL, so a face name has at most 31 characters.
constexpr int LF_FACESIZE = 32;
struct LOGFONT {
  int lfHeight;
  int lfWidth;
  int lfEscapement;
  int lfOrientation;
  int lfWeight;
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  char lfFaceName[LF_FACESIZE];
};

// ---- Messages -------------------------------------------------------------------------------
constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_MOVE = 0x0003;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_ACTIVATE = 0x0006;
constexpr UINT WM_SETFOCUS = 0x0007;
constexpr UINT WM_KILLFOCUS = 0x0008;
constexpr UINT WM_ENABLE = 0x000A;
constexpr UINT WM_SETTEXT = 0x000C;
constexpr UINT WM_GETTEXT = 0x000D;
constexpr UINT WM_GETTEXTLENGTH = 0x000E;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_ERASEBKGND = 0x0014;
constexpr UINT WM_SHOWWINDOW = 0x0018;
constexpr UINT WM_SETCURSOR = 0x0020;
constexpr UINT WM_MOUSEACTIVATE = 0x0021;
constexpr UINT WM_VKEYTOITEM = 0x002E;
constexpr UINT WM_SETFONT = 0x0030;
// F1 in a dialog (the dialog manager sends it, as later versions of the platform do).
constexpr UINT WM_HELP = 0x0053;
constexpr UINT WM_GETFONT = 0x0031;
constexpr UINT WM_NCCREATE = 0x0081;
constexpr UINT WM_NCDESTROY = 0x0082;
constexpr UINT WM_NCHITTEST = 0x0084;
constexpr UINT WM_NCPAINT = 0x0085;
constexpr UINT WM_GETDLGCODE = 0x0087;
// Each non-client mouse message is its client counterpart less 0x0160: WM_LBUTTONDOWN 0x0201
// becomes 0x00A1. Its wParam holds a hit-test code instead of key flags.
constexpr UINT WM_NCMOUSEMOVE = 0x00A0;
constexpr UINT WM_NCLBUTTONDOWN = 0x00A1;
constexpr UINT WM_NCLBUTTONUP = 0x00A2;
constexpr UINT WM_NCLBUTTONDBLCLK = 0x00A3;
constexpr UINT WM_NCRBUTTONDOWN = 0x00A4;
constexpr UINT WM_NCRBUTTONUP = 0x00A5;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_CHAR = 0x0102;
// The system-key messages are the plain ones plus 4, in the same order: 0x0100 to 0x0102 become
// 0x0104 to 0x0106.
constexpr UINT WM_SYSKEYDOWN = 0x0104;
constexpr UINT WM_SYSKEYUP = 0x0105;
constexpr UINT WM_SYSCHAR = 0x0106;
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_SYSCOMMAND = 0x0112;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
constexpr UINT WM_RBUTTONDOWN = 0x0204;
constexpr UINT WM_RBUTTONUP = 0x0205;
constexpr UINT WM_MBUTTONDOWN = 0x0207;
constexpr UINT WM_MBUTTONUP = 0x0208;
constexpr UINT WM_USER = 0x0400;

// Control messages (16-bit numbering: the control messages are WM_USER based).
constexpr UINT BM_GETCHECK = WM_USER + 0;
constexpr UINT BM_SETCHECK = WM_USER + 1;
constexpr UINT BM_GETSTATE = WM_USER + 2;
constexpr UINT BM_SETSTATE = WM_USER + 3;
constexpr UINT BM_SETSTYLE = WM_USER + 4;
// Numbers from WM_USER up have a meaning only for the receiving window's class: 0x0400 is
// BM_GETCHECK to a button, DM_GETDEFID to a dialog and EM_GETSEL to an edit control. Know the
// class before sending one.
constexpr UINT DM_GETDEFID = WM_USER + 0;
constexpr UINT DM_SETDEFID = WM_USER + 1;
constexpr UINT EM_GETSEL = WM_USER + 0;
constexpr UINT EM_SETSEL = WM_USER + 1;
constexpr UINT EM_LIMITTEXT = WM_USER + 21;

// Notifications and dialog codes.
constexpr UINT BN_CLICKED = 0;
// In the 16-bit layout a notification code travels in the high word of WM_COMMAND's lParam, above
// the control's handle, and wParam holds only the control id.
constexpr UINT EN_CHANGE = 0x0300;
constexpr UINT DLGC_WANTARROWS = 0x0001;
constexpr UINT DLGC_WANTTAB = 0x0002;
constexpr UINT DLGC_WANTALLKEYS = 0x0004;
constexpr UINT DLGC_HASSETSEL = 0x0008;
// These codes are bits to be combined in one answer to WM_GETDLGCODE: a default push button is
// DLGC_BUTTON | DLGC_DEFPUSHBUTTON, 0x2010.
constexpr UINT DLGC_DEFPUSHBUTTON = 0x0010;
constexpr UINT DLGC_UNDEFPUSHBUTTON = 0x0020;
constexpr UINT DLGC_RADIOBUTTON = 0x0040;
constexpr UINT DLGC_WANTCHARS = 0x0080;
constexpr UINT DLGC_STATIC = 0x0100;
constexpr UINT DLGC_BUTTON = 0x2000;

// WM_SYSCOMMAND
constexpr UINT SC_CLOSE = 0xF060;

// Hit-test codes (WM_NCHITTEST, wParam of the non-client mouse messages).
constexpr int HTERROR = -2;
// In a 16-bit unsigned WPARAM this arrives as 0xFFFF, which does not equal the int -1; convert
// through int16_t before comparing with a negative code.
constexpr int HTTRANSPARENT = -1;
constexpr int HTNOWHERE = 0;
constexpr int HTCLIENT = 1;
constexpr int HTCAPTION = 2;
constexpr int HTSYSMENU = 3;
constexpr int HTBORDER = 18;

// ---- Window styles ----------------------------------------------------------------------------
constexpr DWORD WS_OVERLAPPED = 0x00000000;
constexpr DWORD WS_POPUP = 0x80000000;
constexpr DWORD WS_CHILD = 0x40000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_DISABLED = 0x08000000;
// This is WS_BORDER and WS_DLGFRAME together, so a nonzero style & WS_CAPTION may mean just a
// border. Compare the masked value with WS_CAPTION itself.
constexpr DWORD WS_CAPTION = 0x00C00000;
constexpr DWORD WS_BORDER = 0x00800000;
constexpr DWORD WS_DLGFRAME = 0x00400000;
constexpr DWORD WS_SYSMENU = 0x00080000;
constexpr DWORD WS_GROUP = 0x00020000;
constexpr DWORD WS_TABSTOP = 0x00010000;
constexpr DWORD DS_SETFONT = 0x00000040;
// The low word of a style belongs to the window's class: 0x80 is also SS_NOPREFIX on a static
// control and ES_AUTOHSCROLL on an edit control.
constexpr DWORD DS_MODALFRAME = 0x00000080;
constexpr DWORD DS_3DLOOK = 0x00000004;

constexpr DWORD BS_PUSHBUTTON = 0x0;
constexpr DWORD BS_DEFPUSHBUTTON = 0x1;
constexpr DWORD BS_CHECKBOX = 0x2;
// Button kinds are consecutive numbers, not bits: 3 contains both BS_DEFPUSHBUTTON and
// BS_CHECKBOX. Mask out the kind and compare it for equality.
constexpr DWORD BS_AUTOCHECKBOX = 0x3;
constexpr DWORD SS_LEFT = 0x0;
constexpr DWORD SS_CENTER = 0x1;
constexpr DWORD SS_RIGHT = 0x2;
constexpr DWORD SS_NOPREFIX = 0x80;
constexpr DWORD ES_LEFT = 0x0;
constexpr DWORD ES_PASSWORD = 0x20;
constexpr DWORD ES_AUTOHSCROLL = 0x80;

// Class styles.
constexpr UINT CS_VREDRAW = 0x0001;
constexpr UINT CS_HREDRAW = 0x0002;

// ShowWindow
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOW = 5;

// SetWindowPos
constexpr UINT SWP_NOSIZE = 0x0001;
// The SWP_ flags each switch something off, so passing 0 applies the size, the position and the
// z-order together.
constexpr UINT SWP_NOMOVE = 0x0002;
constexpr UINT SWP_NOZORDER = 0x0004;
constexpr UINT SWP_NOREDRAW = 0x0008;
constexpr UINT SWP_NOACTIVATE = 0x0010;

// GetSystemMetrics
constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;

// Dialog command ids.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// MessageBox styles.
constexpr UINT MB_OK = 0x0000;
constexpr UINT MB_OKCANCEL = 0x0001;
constexpr UINT MB_YESNOCANCEL = 0x0003;
constexpr UINT MB_YESNO = 0x0004;
constexpr UINT MB_ICONSTOP = 0x0010;
constexpr UINT MB_ICONQUESTION = 0x0020;
// Icon values are numbers within their digit: 0x30 has the bits of both MB_ICONSTOP and
// MB_ICONQUESTION, so compare after masking.
constexpr UINT MB_ICONEXCLAMATION = 0x0030;
constexpr UINT MB_ICONINFORMATION = 0x0040;
constexpr UINT MB_DEFBUTTON2 = 0x0100;
// A style holds one choice in each hexadecimal digit, taken apart by the three masks. For 0x0123
// they give 3 (MB_YESNOCANCEL), 0x20 (MB_ICONQUESTION) and 0x0100 (MB_DEFBUTTON2).
constexpr UINT MB_TYPEMASK = 0x000F;
constexpr UINT MB_ICONMASK = 0x00F0;
constexpr UINT MB_DEFMASK = 0x0F00;

// PeekMessage
constexpr UINT PM_NOREMOVE = 0x0000;
// Without this flag the message stays queued, and the next call can find it again.
constexpr UINT PM_REMOVE = 0x0001;

// Virtual keys.
constexpr int VK_BACK = 0x08;
constexpr int VK_TAB = 0x09;
constexpr int VK_RETURN = 0x0D;
constexpr int VK_SHIFT = 0x10;
constexpr int VK_CONTROL = 0x11;
constexpr int VK_MENU = 0x12;
constexpr int VK_ESCAPE = 0x1B;
constexpr int VK_SPACE = 0x20;
constexpr int VK_END = 0x23;
constexpr int VK_HOME = 0x24;
constexpr int VK_LEFT = 0x25;
constexpr int VK_UP = 0x26;
constexpr int VK_RIGHT = 0x27;
constexpr int VK_DOWN = 0x28;
constexpr int VK_DELETE = 0x2E;
constexpr int VK_F1 = 0x70;

// Cursors (LoadCursor with a null instance).
constexpr WORD IDC_ARROW_ID = 0x7F00;
constexpr WORD IDC_WAIT_ID = 0x7F02;
// The pointer carries the id 0x7F00 and refers to no text, so it must not be dereferenced. It is
// an inline variable because the reinterpret_cast rules out constexpr.
inline LPCSTR IDC_ARROW = MAKEINTRESOURCE(IDC_ARROW_ID);
inline LPCSTR IDC_WAIT = MAKEINTRESOURCE(IDC_WAIT_ID);

// ---- GDI --------------------------------------------------------------------------------------
constexpr int LOGPIXELSX = 88;
constexpr int LOGPIXELSY = 90;
constexpr UINT ETO_OPAQUE = 0x0002;
constexpr UINT ETO_CLIPPED = 0x0004;
constexpr UINT TA_LEFT = 0;
constexpr UINT TA_TOP = 0;
constexpr UINT TA_UPDATECP = 1;
constexpr UINT TA_RIGHT = 2;
// The value includes the bit of TA_RIGHT, so test (align & TA_CENTER) == TA_CENTER before testing
// for right alignment.
constexpr UINT TA_CENTER = 6;

// Index 0 is a real colour, so 0 cannot stand for "no colour" where an index is stored.
constexpr int COLOR_SCROLLBAR = 0;
constexpr int COLOR_BACKGROUND = 1;
constexpr int COLOR_ACTIVECAPTION = 2;
constexpr int COLOR_INACTIVECAPTION = 3;
constexpr int COLOR_MENU = 4;
constexpr int COLOR_WINDOW = 5;
constexpr int COLOR_WINDOWFRAME = 6;
constexpr int COLOR_MENUTEXT = 7;
constexpr int COLOR_WINDOWTEXT = 8;
constexpr int COLOR_CAPTIONTEXT = 9;
constexpr int COLOR_ACTIVEBORDER = 10;
constexpr int COLOR_INACTIVEBORDER = 11;
constexpr int COLOR_APPWORKSPACE = 12;
constexpr int COLOR_HIGHLIGHT = 13;
constexpr int COLOR_HIGHLIGHTTEXT = 14;
constexpr int COLOR_BTNFACE = 15;
constexpr int COLOR_BTNSHADOW = 16;
constexpr int COLOR_GRAYTEXT = 17;
constexpr int COLOR_BTNTEXT = 18;

// ---- KERNEL -----------------------------------------------------------------------------------
constexpr UINT LMEM_FIXED = 0x0000;
constexpr UINT LMEM_MOVEABLE = 0x0002;
// LocalAlloc takes its size as a 16-bit UINT, so a larger one is cut silently: 70000 becomes 4464.
// GlobalAlloc takes a DWORD.
constexpr UINT LMEM_ZEROINIT = 0x0040;
constexpr UINT GMEM_FIXED = 0x0000;
constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT GMEM_ZEROINIT = 0x0040;
constexpr UINT SEM_FAILCRITICALERRORS = 0x0001;
// This takes the top bit of the 16-bit UINT; held in a signed 16-bit variable, a mode containing
// it turns negative.
constexpr UINT SEM_NOOPENFILEERRORBOX = 0x8000;

}  // namespace win16
