// The decoder's ends for the fuzz targets: RefillInput hands out the fuzz input in chunks of
// FuzzChunk bytes (at most 2048), FlushOutput collects archive-mode stages (with the CRC) and
// checks the stage contract; ReportFatal stops the target loudly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fuzzends {

extern const uint8_t* Source;        // the compressed bytes
extern size_t SourceSize;
extern size_t SourcePos;
extern uint16_t FuzzChunk;           // 1..2048
extern std::vector<uint8_t> Output;  // archive mode: everything FlushOutput took
extern size_t RefillCalls;

// Allocates the window and the buffers once (State.DecoderWindow, InputBuffer, OutputBuffer).
void SetUpOnce();
// Resets the ends for one input.
void Start(const uint8_t* data, size_t size, uint16_t chunk);

}  // namespace fuzzends
