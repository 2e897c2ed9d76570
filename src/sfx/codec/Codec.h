// The codec: the raw DEFLATE decoder (RFC 1951), the CRC-32 of the ZIP format and the
// traditional ZIP cipher, as the rest of the stub and the tools see them. It is a leaf: it
// includes only standard headers and calls nothing but the ends and the memory functions its
// caller puts in the stream record.
//
// A stream record (InflateStream) holds everything the decoder keeps: the window, the caller's
// input and output positions, the bit buffer, the kept tables, the switches. Its owner sets the
// window (and, if it wants its own, the memory functions) and passes the record by reference to
// Inflate, InflateToMemory and the ends; nothing of a stream lives anywhere else. The decoder
// never ends the program by itself.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sfx {

// ---- Sizes ------------------------------------------------------------------------------------
constexpr uint16_t DecoderWindowSize = 32776;  // the window's block: 32768 used, 8 bytes of slack
constexpr uint16_t WindowSpan = 32768;
constexpr uint16_t IoChunk = 2048;             // the output stage, and the largest input chunk

// ---- Results of Inflate and InflateToMemory --------------------------------------------------
constexpr uint16_t InflateOk = 0;             // the final block was decoded and flushed
constexpr uint16_t InflateInvalid = 1;        // invalid data (or an incomplete code)
constexpr uint16_t InflateOversubscribed = 2; // over-subscribed code set, or block type 3
constexpr uint16_t InflateNoMemory = 3;       // no block for a lookup table

// ---- The decoder's tables, kept in the stream (their formats: codec/DecoderInternal.h) --------
struct DecodeEntry {  // an entry of the code-length code's table
  uint8_t Op;
  uint8_t Bits;
  uint16_t Value;  // in a link: Next, the sub-table's offset in entries from the root
};
static_assert(sizeof(DecodeEntry) == 4);

// A block that the tables of dynamic blocks are built in, kept from one block to the next.
struct TableBlock {
  void* Entries = nullptr;
  uint32_t Capacity = 0;  // 4-byte entries
};

// The table of a literal/length or a distance code, which both symbol loops read: a root of
// 2^Width entries, sub-tables behind it. Null: the code has no symbols.
struct CodeTable {
  const uint32_t* Entries = nullptr;
  uint16_t Width = 0;
};

// The fixed code's tables (RFC 1951 3.2.6), built with the stream's first fixed block and kept
// with the stream.
struct FixedTables {
  CodeTable Literals, Distances;
  bool ByLastEntry = false;  // see DecoderInternal.h
};

// ---- The CRC-32 (codec/Crc32.cpp) -------------------------------------------------------------
// The register and the methods it may be moved on by. UpdateCrc uses the processor's carry-less
// multiplication where it has one, on 256-bit registers where it has those too; tests and
// benchmarks turn either off to measure or check the other methods alone. Same results every
// way. The register is preset to all ones; the caller complements it at the end.
struct CrcState {
  uint32_t Register = 0xFFFFFFFF;
  bool Folding = true;
  bool WideFolding = true;
};

// Entry n: the CRC of the byte n (reflected polynomial 0xEDB88320).
extern const uint32_t (&CrcTable)[256];
// For each byte b: Register = CrcTable[(Register ^ b) & 0xFF] ^ (Register >> 8). count 0
// changes nothing; pieces may be of any size.
void UpdateCrc(CrcState& crc, const uint8_t* data, size_t count);

// ---- The traditional ZIP cipher (codec/Decrypt.cpp): functions of the keys they are given ------
struct CipherKeys {
  uint32_t Key0, Key1, Key2;
};
constexpr uint16_t EncryptionHeaderSize = 12;
// The keys set up from password.
void InitKeys(CipherKeys& keys, const char* password);
// The keys moved on by one plain byte.
void UpdateKeys(CipherKeys& keys, uint8_t plain);
// The next keystream byte; the keys do not change.
uint8_t DecryptByte(const CipherKeys& keys);
// Decrypts count bytes in place, each plain byte moving the keys on.
void DecryptBytes(CipherKeys& keys, uint8_t* data, uint16_t count);
// The byte the 12th decrypted header byte must equal for an entry: the high byte of its DOS
// time when it has a data descriptor (its CRC is not known when the header is written), else
// the high byte of its CRC-32.
uint8_t EncryptionCheckByte(uint16_t dosTime, uint32_t crc, bool hasDescriptor);
// True when header (EncryptionHeaderSize bytes) decrypts with password to checkByte at its end;
// keys are then ready for the entry's data.
bool TestEncryptionHeader(CipherKeys& keys, const char* password, const uint8_t* header, uint8_t checkByte);

// ---- The stream ------------------------------------------------------------------------------
struct InflateStream;

// The two ends of a stream. Both work on the stream record and may unwind (an abort of the run)
// instead of returning; the decoder frees its block's tables on the way.
struct DecoderEnds {
  // Loads the next input chunk: points InputPtr at it and sets InputCount; returns the count,
  // 0 (with InputCount 0) at the end of the input.
  uint16_t (*Refill)(InflateStream& stream);
  // Takes the OutputCount bytes staged in front of OutputPtr and empties the stage (OutputCount
  // 0, OutputPtr back at its start, or on where the output runs on in memory).
  void (*Flush)(InflateStream& stream);
  // One past the last byte the output may reach, or null when Flush empties every stage. The
  // decoder never writes there or beyond: output that would reach it ends the stream with
  // InflateInvalid.
  uint8_t* OutputLimit;
};

struct InflateStream {
  // Set by the owner.
  uint8_t* Window = nullptr;   // DecoderWindowSize bytes; kept from one stream to the next
  // The blocks of the lookup tables (at most 0xFFFF bytes each): null for the C library's.
  void* (*Allocate)(uint32_t bytes) = nullptr;
  void (*Release)(void* block) = nullptr;
  bool FastSection = true;     // off: the careful section alone (tests compare the two)
  void* Owner = nullptr;       // the owner's own, for its ends; the decoder never looks at it

  // The caller's positions, moved on by the decoder and by the ends.
  uint8_t* InputPtr = nullptr;  // next input byte
  uint16_t InputCount = 0;      // input bytes at InputPtr not yet delivered
  uint8_t* OutputPtr = nullptr; // next free output byte
  uint16_t OutputCount = 0;     // output bytes staged since the last Flush
  CrcState Crc;                 // the check of the output, for the owner's output end

  // The decoder's own.
  uint32_t BitBuffer = 0;       // bits not yet consumed, next at bit 0
  uint16_t BitCount = 0;        // valid bits in BitBuffer (at most 23 after a need)
  uint16_t WindowPos = 0;       // next write position in the window, 0 to 32768
  uint16_t LastInputByte = 0;   // the last byte NextInputByte delivered
  uint16_t EndRetakes = 0;      // bytes taken again at the end of input, this stream
  uint16_t OutputOverrun = 0;   // the output limit is reached, the stream stops
  const DecoderEnds* Ends = nullptr;  // the ends of the stream being decoded
  // The blocks that a dynamic block's tables are built in: [0] the code-length code's and
  // then, once the lengths are read, the literal/length code's; [1] the distance code's. Kept
  // for the blocks and streams that follow, replaced by larger ones when a build needs more.
  TableBlock KeptTables[2];
  TableBlock FixedBlocks[2];    // the fixed code's tables: literal/length, distance
  FixedTables Fixed;
};

// Decodes one raw DEFLATE stream from the current input position (InputPtr/InputCount, then
// Refill) into the window and through the stage at OutputPtr/OutputCount (Flush at every full
// 2048 bytes). The last partial stage is left to the caller.
uint16_t Inflate(InflateStream& stream, const DecoderEnds& ends);

// Frees the blocks that the stream's tables are built in (the kept tables of dynamic blocks and
// the fixed code's); the next block that needs them allocates them again.
void FreeKeptTables(InflateStream& stream);

// Decodes the raw DEFLATE stream input[0..inputSize) into target[0..targetSize) through the
// stream's window and tables: the bytes written are in written. Output beyond the target is not
// written (the result is then InflateInvalid). Leaves the stream's input and output positions
// as they were.
uint16_t InflateToMemory(InflateStream& stream, const uint8_t* input, uint16_t inputSize, uint8_t* target,
                         uint16_t targetSize, uint16_t& written);

}  // namespace sfx
