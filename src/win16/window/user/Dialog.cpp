// Dialog templates and modal dialogs: reading the 16-bit in-memory template (DS_SETFONT, the
// predefined control classes 0x80 to 0x85 or class names, ordinal texts, creation data), dialog
// base units on the driver's device, creating the dialog and its controls, WM_INITDIALOG and the
// first focus, the modal loop with the owner disabled (and the unattended rule), EndDialog and
// the dialog item functions. Called by the stub and by MessageBox.
#include <cstring>

#include "common/TemplateCursor.h"
#include "window/user/UserInternal.h"
#include "win16/kernel.h"

namespace win16::user {
namespace {

constexpr DWORD DS_ABSALIGN = 0x01;

struct ItemTemplate {
  int X, Y, Cx, Cy;
  WORD Id;
  DWORD Style;
  std::string Class;
  std::string Text;
  std::vector<BYTE> Data;
};

struct DialogTemplate {
  DWORD Style;
  int X, Y, Cx, Cy;
  std::string Class;
  std::string Caption;
  WORD PointSize = 0;
  std::string Face;
  std::vector<ItemTemplate> Items;
};

// The predefined classes of the template's one-byte class field.
const char* const PredefinedClasses[] = {"BUTTON", "EDIT", "STATIC", "LISTBOX", "SCROLLBAR",
                                         "COMBOBOX"};
static_assert(std::size(PredefinedClasses) == 6);

// The 16-bit template: style (32), item count (8), x, y, cx, cy (16 each), menu, class and
// caption (names or ordinals), with DS_SETFONT the point size (16) and the face; then per item
// x, y, cx, cy, id (16 each), style (32), class (a byte 0x80-0x85 or a name), text (name or
// ordinal), and a count byte followed by that many bytes of creation data.
bool ParseTemplate(const BYTE* bytes, size_t size, DialogTemplate* t) {
  TemplateCursor c{bytes, size};
  t->Style = c.U32();
  int count = c.U8();
  t->X = int16_t(c.U16());
  t->Y = int16_t(c.U16());
  t->Cx = int16_t(c.U16());
  t->Cy = int16_t(c.U16());
  WORD ordinal;
  c.NameOrOrdinal(&ordinal);  // menu: dialogs on the cell device have none
  t->Class = c.NameOrOrdinal(&ordinal);
  t->Caption = c.Text();
  if (t->Style & DS_SETFONT) {
    t->PointSize = c.U16();
    t->Face = c.Text();
  }
  for (int i = 0; i < count && c.Ok; i++) {
    ItemTemplate item;
    item.X = int16_t(c.U16());
    item.Y = int16_t(c.U16());
    item.Cx = int16_t(c.U16());
    item.Cy = int16_t(c.U16());
    item.Id = c.U16();
    item.Style = c.U32();
    if (c.Pos < c.Size && (c.Bytes[c.Pos] & 0x80)) {
      BYTE cls = c.U8();
      if (cls < 0x80 || cls > 0x85) return false;  // no such predefined class
      item.Class = PredefinedClasses[cls - 0x80];
    } else {
      item.Class = c.Text();
    }
    WORD textOrdinal;
    item.Text = c.NameOrOrdinal(&textOrdinal);
    if (textOrdinal) item.Text = "#" + std::to_string(textOrdinal);
    BYTE dataSize = c.U8();
    if (c.Pos + dataSize > c.Size) return false;  // creation data runs past the template
    item.Data.assign(c.Bytes + c.Pos, c.Bytes + c.Pos + dataSize);
    c.Pos += dataSize;
    t->Items.push_back(std::move(item));
  }
  return c.Ok;
}

// MulDiv as the platform rounds it: to the nearest, halves away from zero.
int MulDiv(int a, int b, int c) {
  long long p = (long long)a * b;
  long long q = p >= 0 ? (p + c / 2) / c : -((-p + c / 2) / c);
  return int(q);
}

// The dialog font's average character on the cell device is one cell wide and one cell high,
// whatever the face and size: a dialog unit is 1/4 cell across and 1/8 cell down.
constexpr int BaseUnitX = 1;
constexpr int BaseUnitY = 1;

// A control less than two text lines tall (16 units: an edit field or meter of one line and
// its border, 12 units; a push button, 14; a checkbox, 10) takes one row of cells, the row
// that holds its middle, so that controls of one band share a row. Taller controls round their
// edges to the nearest row.
constexpr int OneRowBelowUnits = 16;

int FloorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

int ControlRows(int cy) {
  return cy > 0 && cy < OneRowBelowUnits ? 1 : DialogUnitsToCellsY(cy);
}

int ControlTopCell(int y, int cy) {
  if (cy > 0 && cy < OneRowBelowUnits) return FloorDiv((y + cy / 2) * BaseUnitY, 8);
  return DialogUnitsToCellsY(y);
}

bool Tabbable(const Window* w) {
  return w && (w->Style & WS_VISIBLE) && !(w->Style & WS_DISABLED) && (w->Style & WS_TABSTOP);
}

}  // namespace

int DialogUnitsToCellsX(int units) { return MulDiv(units, BaseUnitX, 4); }
int DialogUnitsToCellsY(int units) { return MulDiv(units, BaseUnitY, 8); }

// The next (or previous) control with WS_TABSTOP that is visible and enabled, wrapping; from
// the first (or last) when control is 0.
HWND NextTabItem(HWND dialog, HWND control, bool previous) {
  Window* d = Find(dialog);
  if (!d || d->Children.empty()) return 0;
  auto& ch = d->Children;
  int n = int(ch.size());
  int start = -1;
  for (int i = 0; i < n; i++)
    if (ch[size_t(i)] == control) start = i;
  for (int k = 1; k <= n; k++) {
    int i = start < 0 ? (previous ? n - k : k - 1) : (start + (previous ? -k : k) + n * 2) % n;
    if (Tabbable(Find(ch[size_t(i)]))) return ch[size_t(i)];
  }
  return 0;
}

// The next (or previous) visible, enabled control of the group of control that is not a static
// text, wrapping inside the group (a group runs from a control with WS_GROUP to the one before the next WS_GROUP).
HWND NextGroupItem(HWND dialog, HWND control, bool previous) {
  Window* d = Find(dialog);
  if (!d) return 0;
  auto& ch = d->Children;
  int n = int(ch.size()), at = -1;
  for (int i = 0; i < n; i++)
    if (ch[size_t(i)] == control) at = i;
  if (at < 0) return 0;
  int first = at;
  while (first > 0 && !(Find(ch[size_t(first)])->Style & WS_GROUP)) first--;
  int last = at;
  while (last + 1 < n && !(Find(ch[size_t(last + 1)])->Style & WS_GROUP)) last++;
  int size = last - first + 1;
  for (int k = 1; k < size; k++) {
    int i = first + ((at - first) + (previous ? -k : k) + size * 2) % size;
    Window* w = Find(ch[size_t(i)]);
    if (!w || !(w->Style & WS_VISIBLE) || (w->Style & WS_DISABLED)) continue;
    if (SendMessage(w->Handle, WM_GETDLGCODE, 0, 0) & DLGC_STATIC) continue;  // never focused
    return w->Handle;
  }
  return control;
}

// The default push button follows the focus: a push button with the focus is the default;
// when the focus is elsewhere the button of DM_SETDEFID is (as the platform's dialog manager
// restyles them).
void CheckDefaultButton(HWND dialog, HWND focus) {
  Window* d = Find(dialog);
  if (!d || !d->Dialog) return;
  UINT code = focus ? UINT(SendMessage(focus, WM_GETDLGCODE, 0, 0)) : 0;
  HWND wanted = 0;
  if (focus && (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON))) {
    wanted = focus;
  } else if (d->Dialog->DefId) {
    HWND def = GetDlgItem(dialog, d->Dialog->DefId);
    if (def && (SendMessage(def, WM_GETDLGCODE, 0, 0) & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)))
      wanted = def;
  }
  if (!wanted) return;
  std::vector<HWND> children = d->Children;
  for (HWND h : children) {
    UINT c = UINT(SendMessage(h, WM_GETDLGCODE, 0, 0));
    if (h != wanted && (c & DLGC_DEFPUSHBUTTON)) SendMessage(h, BM_SETSTYLE, BS_PUSHBUTTON, 1);
  }
  if (SendMessage(wanted, WM_GETDLGCODE, 0, 0) & DLGC_UNDEFPUSHBUTTON)
    SendMessage(wanted, BM_SETSTYLE, BS_DEFPUSHBUTTON, 1);
}

// The dialog manager's way of giving a control the focus: an edit field gets its whole text
// selected first.
void DialogSetFocus(HWND, HWND control) {
  if (!control) return;
  if (SendMessage(control, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL)
    SendMessage(control, EM_SETSEL, 0, MAKELPARAM(0, 0x7FFF));
  SetFocus(control);
}

HWND CreateDialogFromTemplate(const BYTE* bytes, size_t size, HWND owner, DLGPROC proc,
                              bool messageBox) {
  DialogTemplate t;
  if (!bytes || !ParseTemplate(bytes, size, &t)) return 0;
  owner = TopLevelOf(owner);
  std::string className = t.Class.empty() ? "#32770" : t.Class;
  // The template gives the client area; its top-left sits at (x, y), relative to the owner's
  // client area unless DS_ABSALIGN, and the frame goes around it.
  int cx = DialogUnitsToCellsX(t.Cx), cy = DialogUnitsToCellsY(t.Cy);
  bool child = (t.Style & WS_CHILD) != 0;
  FrameSize f = FrameOf(t.Style, child, cy);
  POINT pos{DialogUnitsToCellsX(t.X) - f.Left, DialogUnitsToCellsY(t.Y) - f.Top};
  if (owner && !(t.Style & DS_ABSALIGN) && !child) ClientToScreen(owner, &pos);
  HWND dialog = CreateWindow(className.c_str(), t.Caption.c_str(), t.Style & ~WS_VISIBLE, pos.x,
                             pos.y, cx + f.Left + f.Right, cy + f.Top + f.Bottom, owner, 0, 0,
                             nullptr);
  Window* d = Find(dialog);
  if (!d) return 0;
  d->Dialog = std::make_unique<DialogInfo>();
  d->Dialog->Proc = proc;
  d->Dialog->IsMessageBox = messageBox;
  if (t.Style & DS_SETFONT) {
    LOGFONT lf{};
    lf.lfHeight = -MulDiv(t.PointSize, 96, 72);
    std::strncpy(lf.lfFaceName, t.Face.c_str(), LF_FACESIZE - 1);
    d->Dialog->Font = CreateFontIndirect(&lf);
    SendMessage(dialog, WM_SETFONT, d->Dialog->Font, 0);
  }
  for (const ItemTemplate& item : t.Items) {
    HWND control = CreateWindow(
        item.Class.c_str(), item.Text.c_str(), item.Style | WS_CHILD, DialogUnitsToCellsX(item.X),
        ControlTopCell(item.Y, item.Cy), DialogUnitsToCellsX(item.Cx), ControlRows(item.Cy),
        dialog, item.Id, 0, nullptr);
    if (!control) {  // an unknown class: the platform gives up on the whole dialog
      DestroyWindow(dialog);
      return 0;
    }
    if ((d = Find(dialog)) == nullptr) return 0;
    if (d->Dialog->Font) SendMessage(control, WM_SETFONT, d->Dialog->Font, 0);
    if (SendMessage(control, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON) d->Dialog->DefId = item.Id;
  }
  HWND first = NextTabItem(dialog, 0, false);
  if (CallProc(Find(dialog), WM_INITDIALOG, first, 0) && IsWindow(dialog)) {
    first = NextTabItem(dialog, 0, false);
    if (first) DialogSetFocus(dialog, first);
  }
  if (!IsWindow(dialog)) return 0;
  if ((t.Style & WS_VISIBLE) && !Find(dialog)->Dialog->Ended) {
    Find(dialog)->Dialog->Shown = true;
    ShowWindow(dialog, SW_SHOWNORMAL);
  }
  return dialog;
}

// The modal loop: the dialog manager's keyboard handling, then translation and dispatch, for
// every message of the program (so other windows keep painting and their timers keep running).
// When the queue is empty the dialog is shown if it is not yet; when no one is left to give
// input the unattended rule ends it.
int RunModalLoop(HWND dialog) {
  for (;;) {
    Window* w = Find(dialog);
    if (!w || !w->Dialog) return -1;
    DialogInfo* d = w->Dialog.get();
    if (d->Ended) break;
    MSG m;
    if (!PeekInternal(&m, 0, 0, 0, PM_REMOVE)) {
      if (!d->Shown) {
        d->Shown = true;
        ShowWindow(dialog, SW_SHOWNORMAL);
        continue;
      }
      if (!Interactive()) {
        PresentIfDirty();
        if (d->IsMessageBox) {
          if (d->OnUnattended) d->OnUnattended(d->UnattendedResult);
          EndDialog(dialog, d->UnattendedResult);
        } else if (d->UnattendedStage++ == 0) {
          InjectKey(VK_ESCAPE, 27);
        } else {
          EndDialog(dialog, IDCANCEL);
        }
        continue;
      }
      WaitForInput();
      continue;
    }
    if (m.message == WM_QUIT) {
      PostQuitMessage(m.wParam);  // the caller's loop sees it too
      EndDialog(dialog, d->IsMessageBox ? 0 : IDCANCEL);
      break;
    }
    if (!IsDialogMessageInternal(dialog, &m)) {
      TranslateMessage(&m);
      DispatchMessage(&m);
    }
  }
  Window* w = Find(dialog);
  int result = w && w->Dialog ? w->Dialog->Result : -1;
  DestroyWindow(dialog);
  return result;
}

// The owner's focus is kept before it is disabled, so that it comes back afterwards.
bool DisableModalOwner(HWND owner) {
  if (Window* o = Find(owner); o && o->Dialog && IsDescendant(owner, GetFocus()))
    o->Dialog->SavedFocus = GetFocus();
  const bool disabled = owner && IsWindowEnabled(owner);
  if (disabled) EnableWindow(owner, FALSE);
  return disabled;
}

void EnableModalOwner(HWND owner, bool disabled) {
  if (disabled && IsWindow(owner)) EnableWindow(owner, TRUE);
}

}  // namespace win16::user

namespace win16 {
using namespace user;

int DialogBoxIndirect(HINSTANCE, HGLOBAL dialogTemplate, HWND owner, DLGPROC proc) {
  const BYTE* bytes = static_cast<const BYTE*>(GlobalLock(dialogTemplate));
  if (!bytes) return -1;
  size_t size = GlobalSize(dialogTemplate);
  owner = TopLevelOf(owner);
  const bool disabledOwner = DisableModalOwner(owner);
  HWND dialog = CreateDialogFromTemplate(bytes, size, owner, proc, false);
  GlobalUnlock(dialogTemplate);
  if (!dialog) {
    EnableModalOwner(owner, disabledOwner);
    return -1;
  }
  Find(dialog)->Dialog->OwnerDisabled = disabledOwner;
  int result = RunModalLoop(dialog);
  EnableModalOwner(owner, disabledOwner);
  return result;
}

void EndDialog(HWND dialog, int result) {
  Window* w = Find(dialog);
  if (!w || !w->Dialog) return;
  w->Dialog->Result = result;
  w->Dialog->Ended = true;
  // The owner is enabled again before the dialog goes, so that the activation returns to it.
  if (w->Dialog->OwnerDisabled && IsWindow(w->Owner)) EnableWindow(w->Owner, TRUE);
  ShowWindow(dialog, SW_HIDE);
}

HWND GetDlgItem(HWND dialog, int id) {
  Window* d = Find(dialog);
  if (!d) return 0;
  for (HWND h : d->Children)
    if (Window* c = Find(h); c && c->Id == WORD(id)) return h;
  return 0;
}

void SetDlgItemText(HWND dialog, int id, LPCSTR text) { SetWindowText(GetDlgItem(dialog, id), text); }

int GetDlgItemText(HWND dialog, int id, LPSTR buffer, int size) {
  HWND item = GetDlgItem(dialog, id);
  if (!item) {
    if (buffer && size > 0) buffer[0] = 0;
    return 0;
  }
  return GetWindowText(item, buffer, size);
}

LRESULT SendDlgItemMessage(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
  HWND item = GetDlgItem(dialog, id);
  return item ? SendMessage(item, message, wParam, lParam) : 0;
}

void CheckDlgButton(HWND dialog, int id, UINT check) {
  SendDlgItemMessage(dialog, id, BM_SETCHECK, WPARAM(check), 0);
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
  return UINT(SendDlgItemMessage(dialog, id, BM_GETCHECK, 0, 0));
}

LRESULT DefDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  return DialogWndProc(dialog, message, wParam, lParam);
}

}  // namespace win16
