// The layout of the stub's image that the stub, the packager (tools/sfxpack) and the built-in
// data generator (tools/mkbuiltin) share: the header the packager patches, its flags, and the
// message table's entries and blocks. Constants only; it needs nothing of the platform layer.
#pragma once

#include <cstdint>

namespace sfx {

// ---- The header ------------------------------------------------------------------------------
// 30 bytes: the 8-byte marker, then the fields below (32-bit fields little-endian). The packager
// finds the header by the marker's first occurrence in the stub's file, so the stub holds the
// marker bytes in its header alone: they are given here as a constant expression, never as an
// object of their own.
constexpr int SfxHeaderSize = 30;
constexpr int MarkerSize = 8;
constexpr uint8_t HeaderMarkerByte(int i) { return static_cast<uint8_t>("KVB\x01sfx\x02"[i]); }

// Field offsets, counted from the first byte of the marker.
constexpr int StubCrcField = 8;          // CRC-32 of the stub, these four bytes taken as zero
constexpr int ArchiveOffsetField = 12;   // the ZIP archive's first byte; the stub's length
constexpr int ConfigOffsetField = 16;    // the configuration block, 0 for none
constexpr int EndRecordOffsetField = 20; // the end-of-central-directory record, 0 for none
constexpr int TotalSizeField = 24;       // the sum of the entries' uncompressed sizes
constexpr int SfxFlagsField = 28;
constexpr int SfxFlags2Field = 29;
static_assert(SfxFlags2Field + 1 == SfxHeaderSize);

// Bits of SfxFlags.
constexpr uint8_t Flag3dControls = 0x01;  // the 3-D look
constexpr uint8_t FlagOverwrite = 0x02;   // overwrite without asking
constexpr uint8_t FlagLongNames = 0x08;   // the archive holds long names
// Bits of SfxFlags2.
constexpr uint8_t FlagEncrypted = 0x01;   // entries are encrypted: a password is asked for
constexpr uint8_t FlagAutoMode = 0x02;    // automatic mode

// ---- The built-in message table ---------------------------------------------------------------
constexpr int MessageCount = 38;              // 0 to 36 texts, 37 the main dialog template
constexpr unsigned MessageTableBlockSize = 3286;
constexpr unsigned StartupMessageBlockSize = 514;
constexpr unsigned PasswordTemplateBlockSize = 1024;
constexpr unsigned DialogTemplateBlockSize = 1024;

}  // namespace sfx
