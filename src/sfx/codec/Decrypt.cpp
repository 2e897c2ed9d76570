// The traditional ZIP decryption (the stream cipher of the ZIP application note, section 6.1):
// the key schedule (InitKeys, UpdateKeys), the keystream (DecryptByte, DecryptBytes) and the
// password test on the 12-byte encryption header (EncryptionCheckByte, TestEncryptionHeader).
// Each works on the keys it is given and on CrcTable alone. Called by the archive walker
// (CheckPassword) and by RefillInput (DecryptBytes).
#include "codec/Codec.h"

namespace sfx {

namespace {

constexpr uint32_t InitialKey0 = 0x12345678;  // the published initial values
constexpr uint32_t InitialKey1 = 0x23456789;
constexpr uint32_t InitialKey2 = 0x34567890;
constexpr uint32_t KeyMultiplier = 134775813;  // 0x08088405

}  // namespace

void InitKeys(CipherKeys& keys, const char* password) {
  keys = CipherKeys{InitialKey0, InitialKey1, InitialKey2};
  for (const char* p = password; *p != '\0'; ++p) UpdateKeys(keys, static_cast<uint8_t>(*p));
}

// plain is the plain (decrypted) byte.
void UpdateKeys(CipherKeys& keys, uint8_t plain) {
  keys.Key0 = CrcTable[(keys.Key0 ^ plain) & 0xFF] ^ (keys.Key0 >> 8);
  keys.Key1 = (keys.Key1 + (keys.Key0 & 0xFF)) * KeyMultiplier + 1;
  keys.Key2 = CrcTable[(keys.Key2 ^ (keys.Key1 >> 24)) & 0xFF] ^ (keys.Key2 >> 8);
}

uint8_t DecryptByte(const CipherKeys& keys) {
  uint32_t t = (keys.Key2 & 0xFFFF) | 2;
  return static_cast<uint8_t>((t * (t ^ 1)) >> 8);
}

// The keys are worked on in a local copy, so that the loop keeps them in registers.
void DecryptBytes(CipherKeys& keys, uint8_t* data, uint16_t count) {
  CipherKeys k = keys;
  for (uint8_t* p = data; p != data + count; ++p) {
    *p = static_cast<uint8_t>(*p ^ DecryptByte(k));
    UpdateKeys(k, *p);
  }
  keys = k;
}

// The high byte of the DOS time when the entry has a data descriptor (flag bit 3: its CRC is
// not known when the header is written), else the high byte of the CRC-32.
uint8_t EncryptionCheckByte(uint16_t dosTime, uint32_t crc, bool hasDescriptor) {
  return hasDescriptor ? static_cast<uint8_t>(dosTime >> 8) : static_cast<uint8_t>(crc >> 24);
}

// Every encrypted entry starts from the password afresh.
bool TestEncryptionHeader(CipherKeys& keys, const char* password, const uint8_t* header, uint8_t checkByte) {
  InitKeys(keys, password);
  uint8_t plain = 0;
  for (uint16_t i = 0; i < EncryptionHeaderSize; ++i) {
    plain = static_cast<uint8_t>(header[i] ^ DecryptByte(keys));
    UpdateKeys(keys, plain);
  }
  return plain == checkByte;
}

}  // namespace sfx
