// The raw DEFLATE decoder (RFC 1951), as the rest of the stub and the tools see it: Inflate with
// the input and output ends its caller gives it, and InflateToMemory for a stream held in memory
// whose whole output goes to one block. The decoder works on the decoder fields of State and on
// the caller's stream positions (InputPtr/InputCount, OutputPtr/OutputCount); it calls nothing
// but its ends and the window system's local blocks, and never ends the program by itself.
#pragma once

#include <cstdint>

#include "SfxState.h"

namespace sfx {

// ---- Results of Inflate and InflateToMemory --------------------------------------------------
constexpr uint16_t InflateOk = 0;             // the final block was decoded and flushed
constexpr uint16_t InflateInvalid = 1;        // invalid data (or an incomplete code)
constexpr uint16_t InflateOversubscribed = 2; // over-subscribed code set, or block type 3
constexpr uint16_t InflateNoMemory = 3;       // no local block for a lookup table

// The two ends of a stream. Both work on State and may unwind (an abort of the run) instead of
// returning; the decoder frees its tables on the way.
struct DecoderEnds {
  // Loads the next input chunk: points InputPtr at it and sets InputCount; returns the count,
  // 0 (with InputCount 0) at the end of the input.
  uint16_t (*Refill)();
  // Takes the OutputCount bytes staged in front of OutputPtr and empties the stage (OutputCount
  // 0, OutputPtr back at its start, or on where the output runs on in memory).
  void (*Flush)();
  // One past the last byte the output may reach, or null when Flush empties every stage. The
  // decoder never writes there or beyond: output that would reach it ends the stream with
  // InflateInvalid.
  uint8_t* OutputLimit;
};

// Decodes one raw DEFLATE stream from the current input position (InputPtr/InputCount, then
// Refill) into the window and through the stage at OutputPtr/OutputCount (Flush at every full
// 2048 bytes). The last partial stage is left to the caller.
uint16_t Inflate(const DecoderEnds& ends);

// Frees the local blocks that the tables of dynamic blocks are built in, which the decoder keeps
// from one block and one stream to the next; the next dynamic block allocates them again.
void FreeKeptTables();

// Decodes the raw DEFLATE stream input[0..inputSize) into target[0..targetSize): the bytes
// written are in written. Output beyond the target is not written (the result is then
// InflateInvalid). Leaves the caller's stream positions as they were.
uint16_t InflateToMemory(const uint8_t* input, uint16_t inputSize, uint8_t* target, uint16_t targetSize,
                         uint16_t& written);

}  // namespace sfx
