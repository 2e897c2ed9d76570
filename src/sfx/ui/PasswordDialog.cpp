// The password dialog: asks for the password of a password-protected archive before a run and
// keeps it (KeepPassword, extract/Password.cpp). The template
// is decoded anew from PasswordTemplate for every question. The password exists only in that
// block: every other copy (the read buffer, the edit field, the block it replaces) is wiped.
// Called by the main dialog's Unzip command.
#include "SfxShared.h"
#include "image/Image.h"
#include "ui/UiShared.h"

namespace sfx {

namespace {

BOOL PasswordDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Owners of the template's two blocks for the length of AskPassword, so that an abort that
// passes through the dialog frees them as well.
struct LocalBlock {
  HLOCAL block = nullptr;
  ~LocalBlock() {
    if (block) LocalFree(block);
  }
};

struct LockedGlobalBlock {
  HGLOBAL handle = 0;
  void* pointer = nullptr;
  ~LockedGlobalBlock() {
    if (pointer) GlobalUnlock(handle);
    if (handle) GlobalFree(handle);
  }
};

// Decodes the built-in template into the 1024-byte target; the decoder never writes past it.
// The built-in stream is known good: only a shortage of memory for the decoder's tables is
// reported.
void DecodePasswordTemplate(uint8_t* target) {
  uint16_t written = 0;
  if (InflateBuiltIn(PasswordTemplate, PasswordTemplateSize, target, PasswordTemplateBlockSize, written) ==
      InflateNoMemory) {
    ReportFatal(NotEnoughMemoryText);
  }
}

// Overwrites what the edit field holds with as many filler characters, then empties it, so that
// the window system's copy of the password does not outlive the dialog. (The field has no
// length limit of its own, so the filler is sized to it.)
void ClearPasswordField(HWND dialog) {
  HWND field = GetDlgItem(dialog, IDC_PASSWORD_EDIT);
  if (field == 0) return;
  int length = GetWindowTextLength(field);
  if (length <= 0) return;
  if (length > 0xFFFE) length = 0xFFFE;
  auto* filler = static_cast<char*>(LocalAlloc(LMEM_ZEROINIT, UINT(length + 1)));
  if (filler != nullptr) {
    FillBytes(filler, '*', uint16_t(length));
    SetWindowText(field, filler);
    LocalFree(filler);
  }
  SetWindowText(field, EmptyText);
}

// OK: an empty field does nothing; otherwise the old password is released and the new one
// stored. When no block can be had the dialog stays open and no password is held any more.
void AcceptPassword(HWND dialog) {
  char typed[PasswordLongest + 1];  // at most PasswordLongest characters are taken from the field
  GetDlgItemText(dialog, IDC_PASSWORD_EDIT, typed, sizeof typed);
  typed[sizeof typed - 1] = '\0';
  int length = lstrlen(typed);
  if (length == 0) return;

  const bool kept = KeepPassword(typed, uint16_t(length));
  WipeSecret(typed, sizeof typed);
  if (!kept) return;
  ClearPasswordField(dialog);
  EndDialog(dialog, 1);
}

}  // namespace

// 1: no password needed, or one was confirmed; 0: cancelled, or no memory for the template's
// copy; -1: the dialog could not be created (the run then goes on with what PasswordText
// holds). No local memory for the template ends the program through ReportFatal.
int16_t AskPassword(HWND owner) {
  if (!State.Encrypted) return 1;

  LocalBlock decoded;
  decoded.block = LocalAlloc(LMEM_ZEROINIT, PasswordTemplateBlockSize);
  if (decoded.block == nullptr) ReportFatal(NoMemoryForResources);
  DecodePasswordTemplate(static_cast<uint8_t*>(decoded.block));

  LockedGlobalBlock copy;
  copy.handle = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, PasswordTemplateBlockSize);
  copy.pointer = copy.handle ? GlobalLock(copy.handle) : nullptr;
  if (copy.pointer == nullptr) return 0;
  CopyBytes(copy.pointer, decoded.block, uint16_t(PasswordTemplateBlockSize));
  return int16_t(DialogBoxIndirect(State.Instance, copy.handle, owner, PasswordDlgProc));
}

namespace {

BOOL PasswordDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM /*lParam*/) {
  switch (message) {
    case WM_INITDIALOG:
      CentreDialogOnScreen(window);
      return TRUE;  // the focus goes to the first tab stop, the password field
    case WM_COMMAND:
      if (wParam == IDOK) {
        AcceptPassword(window);
        return TRUE;
      }
      if (wParam == IDCANCEL) {
        ClearPasswordField(window);
        EndDialog(window, 0);  // PasswordText stays as it was
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

}  // namespace

}  // namespace sfx
