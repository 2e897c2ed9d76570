// The codec on its own: this program links the codec library and nothing else (no platform
// layer, no test framework), so the build fails here when the codec comes to need a symbol from
// outside its folder. It decodes a stream made by zlib (raw DEFLATE, level 9: a fixed-code
// block with matches back into the window), through a window and tables of its own, and checks
// the text and its CRC-32, and the cipher's keys on the known start.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "codec/Codec.h"

namespace {

const char Text[] = "the codec links alone: the codec links alone, with nothing of the platform beside it.\n";

// zlib's raw DEFLATE of Text three times over.
const uint8_t Stream[] = {
    0x2b, 0xc9, 0x48, 0x55, 0x48, 0xce, 0x4f, 0x49, 0x4d, 0x56, 0xc8, 0xc9, 0xcc, 0xcb, 0x2e,
    0x56, 0x48, 0xcc, 0xc9, 0xcf, 0x4b, 0xb5, 0x52, 0x28, 0xc1, 0x26, 0xac, 0xa3, 0x50, 0x9e,
    0x59, 0x92, 0xa1, 0x90, 0x97, 0x5f, 0x92, 0x91, 0x99, 0x97, 0xae, 0x90, 0x9f, 0x06, 0x56,
    0x56, 0x90, 0x93, 0x58, 0x92, 0x96, 0x5f, 0x94, 0xab, 0x90, 0x94, 0x5a, 0x9c, 0x99, 0x92,
    0xaa, 0x90, 0x59, 0xa2, 0xc7, 0x55, 0x32, 0x84, 0x4c, 0x05, 0x00};
constexpr uint32_t StreamCrc = 0x3a3e898c;  // zlib's crc32 of the decoded bytes

int Faults = 0;

void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "codec alone: %s\n", what);
  Faults++;
}

}  // namespace

int main() {
  static uint8_t window[sfx::DecoderWindowSize];
  sfx::InflateStream stream;
  stream.Window = window;
  uint8_t out[512];
  uint16_t written = 0;
  uint16_t result = sfx::InflateToMemory(stream, Stream, sizeof Stream, out, sizeof out, written);
  const size_t line = std::strlen(Text);
  Check(result == sfx::InflateOk, "the stream does not decode");
  Check(written == 3 * line, "the decoded length is wrong");
  for (size_t i = 0; i < 3 && written == 3 * line; i++)
    Check(std::memcmp(out + i * line, Text, line) == 0, "the decoded text is wrong");

  sfx::CrcState crc;
  sfx::UpdateCrc(crc, out, written);
  Check((crc.Register ^ 0xFFFFFFFFu) == StreamCrc, "the CRC-32 of the text is wrong");
  sfx::CrcState check;
  sfx::UpdateCrc(check, reinterpret_cast<const uint8_t*>("123456789"), 9);
  Check((check.Register ^ 0xFFFFFFFFu) == 0xCBF43926u, "the CRC-32 check value is wrong");

  // The traditional cipher's keys before any password byte.
  sfx::CipherKeys keys;
  sfx::InitKeys(keys, "");
  Check(keys.Key0 == 0x12345678u && keys.Key1 == 0x23456789u && keys.Key2 == 0x34567890u,
        "the cipher's starting keys are wrong");

  sfx::FreeKeptTables(stream);
  return Faults == 0 ? 0 : 1;
}
