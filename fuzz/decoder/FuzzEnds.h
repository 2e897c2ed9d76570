// The decoder's ends for the archive fuzz target: the input end hands out the fuzz input in
// chunks of FuzzChunk bytes (at most 2048) and stops the target loudly when it is asked too
// often; the output end collects the stages (with the CRC) and checks the stage contract.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "codec/Codec.h"

namespace fuzzends {

extern const uint8_t* Source;        // the compressed bytes
extern size_t SourceSize;
extern size_t SourcePos;
extern uint16_t FuzzChunk;           // 1..2048
extern std::vector<uint8_t> Output;  // everything the output end took
extern size_t RefillCalls;
extern const sfx::DecoderEnds Ends;
// The targets' stream record (its tables from the C library, so that the sanitizers see them)
// and the input and output buffers of the ends.
extern sfx::InflateStream Stream;
extern uint8_t* InputBuffer;
extern uint8_t* OutputBuffer;

// Allocates the window and the buffers once (Stream.Window, InputBuffer, OutputBuffer).
void SetUpOnce();
// Resets the ends for one input.
void Start(const uint8_t* data, size_t size, uint16_t chunk);

// zlib's raw inflate of data[0..size), stopping once the output passes limit bytes:
// Z_STREAM_END, Z_BUF_ERROR when the input ends before the stream, Z_OK when the output passed
// limit, or zlib's error. Both targets compare the decoder with it.
int ZlibInflate(const uint8_t* data, size_t size, size_t limit, std::vector<uint8_t>& out);

}  // namespace fuzzends
