// The password the walker decrypts with, and whether the archive is encrypted. Owns
// PasswordText (a fixed global block of exactly the password's length plus one, never logged)
// and Encrypted (the header's flag, then each local header's bit 0). The password exists only
// in that block: the callers wipe their own copies. Called by the password dialog, the host
// options, start-up and the walker.
#include "SfxShared.h"
#include "extract/Extract.h"

namespace sfx {

bool KeepPassword(const char* text, uint16_t length) {
  ReleasePassword();
  HGLOBAL handle = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, DWORD(length) + 1);
  char* block = handle ? static_cast<char*>(GlobalLock(handle)) : nullptr;
  if (block == nullptr) {
    if (handle) GlobalFree(handle);
    return false;
  }
  CopyBytes(block, text, length);
  block[length] = '\0';
  State.PasswordText = block;
  return true;
}

// The whole block is wiped, not only the characters up to the NUL: the block may be larger
// than the text it holds now.
void ReleasePassword() {
  if (State.PasswordText == nullptr) return;
  HGLOBAL handle = GlobalHandle(State.PasswordText);
  WipeSecret(State.PasswordText, handle ? size_t(GlobalSize(handle)) : size_t(lstrlen(State.PasswordText)));
  State.PasswordText = nullptr;
  if (handle) {
    GlobalUnlock(handle);
    GlobalFree(handle);
  }
}

void SetArchiveEncrypted(bool encrypted) { State.Encrypted = encrypted ? 1 : 0; }

}  // namespace sfx
