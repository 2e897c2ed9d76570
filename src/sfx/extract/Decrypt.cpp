// The traditional ZIP decryption (the stream cipher of the ZIP application note, section 6.1):
// the keys Key0..Key2 in State, InitKeys, UpdateKeys, DecryptByte, and the password test on
// the 12-byte encryption header (TestEncryptionHeader). Reads CrcTable and the current
// LocalHeader. Called by the archive walker (TestEncryptionHeader) and by RefillInput
// (DecryptByte, UpdateKeys).
#include "extract/ExtractInternal.h"

namespace sfx {

constexpr uint32_t InitialKey0 = 0x12345678;  // the published initial values
constexpr uint32_t InitialKey1 = 0x23456789;
constexpr uint32_t InitialKey2 = 0x34567890;
constexpr uint32_t KeyMultiplier = 134775813;  // 0x08088405

void InitKeys(const char* password) {
  State.Key0 = InitialKey0;
  State.Key1 = InitialKey1;
  State.Key2 = InitialKey2;
  for (const char* p = password; *p != '\0'; ++p) UpdateKeys(static_cast<uint8_t>(*p));
}

// b is the plain (decrypted) byte.
void UpdateKeys(uint8_t b) {
  State.Key0 = CrcTable[(State.Key0 ^ b) & 0xFF] ^ (State.Key0 >> 8);
  State.Key1 = (State.Key1 + (State.Key0 & 0xFF)) * KeyMultiplier + 1;
  State.Key2 = CrcTable[(State.Key2 ^ (State.Key1 >> 24)) & 0xFF] ^ (State.Key2 >> 8);
}

// The next keystream byte; the keys do not change.
uint8_t DecryptByte() {
  uint32_t t = (State.Key2 & 0xFFFF) | 2;
  return static_cast<uint8_t>((t * (t ^ 1)) >> 8);
}

// 0 when the 12th decrypted byte of header matches the entry's check byte, -1 otherwise. The
// check byte is the high byte of the DOS time when the entry has a data descriptor (flag bit 3,
// its CRC is not known when the header is written), else the high byte of the CRC-32.
int16_t TestEncryptionHeader(const uint8_t* header) {
  if (State.PasswordText == nullptr) return -1;  // no password: no check byte can match
  InitKeys(State.PasswordText);  // every encrypted entry starts from the password afresh
  uint8_t plain = 0;
  for (uint16_t i = 0; i < EncryptionHeaderSize; ++i) {
    plain = static_cast<uint8_t>(header[i] ^ DecryptByte());
    UpdateKeys(plain);
  }
  uint8_t check = State.EntryHasDescriptor ? static_cast<uint8_t>(State.LocalHeader.Time >> 8)
                                           : static_cast<uint8_t>(State.LocalHeader.Crc >> 24);
  return plain == check ? 0 : -1;
}

}  // namespace sfx
