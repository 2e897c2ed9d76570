// The extraction part: the run that walks the archive and writes its entries, and the codec
// stream it decodes them with.
#pragma once

#include <cstdint>

#include "SfxState.h"

namespace sfx {

// The extraction run into State.TargetFolder (extract/ExtractRun.cpp).
uint16_t ExtractAll();

// The stream record of the entries' data (extract/OutputStream.cpp): its window is the decoder
// window, its tables are kept from one entry to the next. ResetEntryStream frees its tables and
// returns it to its first state.
extern InflateStream EntryStream;
void ResetEntryStream();

}  // namespace sfx
