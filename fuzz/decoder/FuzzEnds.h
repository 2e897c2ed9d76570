// The decoder's ends for the archive fuzz target: the input end hands out the fuzz input in
// chunks of FuzzChunk bytes (at most 2048) and stops the target loudly when it is asked too
// often; the output end collects the stages (with the CRC) and checks the stage contract.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "decoder/Decoder.h"

namespace fuzzends {

extern const uint8_t* Source;        // the compressed bytes
extern size_t SourceSize;
extern size_t SourcePos;
extern uint16_t FuzzChunk;           // 1..2048
extern std::vector<uint8_t> Output;  // everything the output end took
extern size_t RefillCalls;
extern const sfx::DecoderEnds Ends;

// Allocates the window and the buffers once (State.DecoderWindow, InputBuffer, OutputBuffer).
void SetUpOnce();
// Resets the ends for one input.
void Start(const uint8_t* data, size_t size, uint16_t chunk);

}  // namespace fuzzends
