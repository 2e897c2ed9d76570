// The raw DEFLATE decoder (RFC 1951): Inflate and its block routines, the careful section of
// the symbol loop DecodeCodes (its fast section is InflateFast.cpp), the input primitive
// NextInputByte, the output primitive FlushWindow, and InflateToMemory. Works on the decoder's
// fields of the stream record (BitBuffer, BitCount, WindowPos, LastInputByte, EndRetakes,
// OutputOverrun, Ends, the kept tables) and advances its InputPtr/InputCount and
// OutputPtr/OutputCount. Calls the ends the caller gives it, BuildDecodeTable (the code-length
// code) and BuildCodeTable (the literal/length and distance codes).
#include <cstring>

#include "codec/DecoderInternal.h"

namespace sfx {

namespace {

// ---- Bit primitives on the stream record, for the block headers ----------------------------------------
// Invariant: n <= 16, so BitCount < 16 whenever a byte is shifted in and never exceeds 23.

// At the end of input NextInputByte delivers nothing and the previous byte is shifted in again
// (a valid stream may gather up to the lookup width minus one bits beyond its end); each such
// byte is counted so that a stream cut short can be ended.
uint8_t TakeByte(InflateStream& stream) {
  if (NextInputByte(stream, stream.LastInputByte) == 0) ++stream.EndRetakes;
  return static_cast<uint8_t>(stream.LastInputByte);
}

inline void NeedBits(InflateStream& stream, uint16_t n) {
  while (stream.BitCount < n) {
    uint32_t byte;
    if (stream.InputCount != 0) {  // NextInputByte's own path, without the call
      byte = *stream.InputPtr++;
      --stream.InputCount;
      stream.LastInputByte = static_cast<uint16_t>(byte);
    } else {
      byte = TakeByte(stream);
    }
    stream.BitBuffer |= byte << stream.BitCount;
    stream.BitCount += 8;
  }
}

inline void DropBits(InflateStream& stream, uint16_t n) {
  stream.BitBuffer >>= n;
  stream.BitCount -= n;
}

inline uint16_t PeekBits(const InflateStream& stream, uint16_t n) {
  return static_cast<uint16_t>(stream.BitBuffer & LowBitMask[n]);
}

inline bool InputExhausted(const InflateStream& stream) { return stream.EndRetakes > MaxEndRetakes; }

// The slow input path of DecodeCodes: the stream's input position is current when it is called.
[[gnu::noinline]] uint32_t TakeByteAtChunkEnd(InflateStream& stream) { return TakeByte(stream); }

// RFC 1951 3.2.7: the total code lengths of a dynamic block, read with the code-length code's
// table into lengths. The bit buffer and the input position are kept in locals and put back
// into the stream record at the end, and bytes are taken exactly as the two bit primitives would take them:
// while the chunk holds two more bytes (all that one length or repeat can need) straight from
// it, else one at a time with the input end behind them. lengths holds total + 3 entries.
uint16_t ReadCodeLengths(InflateStream& stream, const DecodeEntry* table, uint32_t width, uint16_t* lengths,
                         uint32_t total) {
  uint32_t buffer = stream.BitBuffer;
  uint32_t count = stream.BitCount;
  const uint8_t* in = stream.InputPtr;
  uint32_t inCount = stream.InputCount;
  bool exhausted = InputExhausted(stream);
  const uint32_t mask = LowBitMask[width];

  auto sync = [&] {
    if (in != stream.InputPtr) stream.LastInputByte = in[-1];
    stream.InputPtr = const_cast<uint8_t*>(in);
    stream.InputCount = static_cast<uint16_t>(inCount);
  };
  auto store = [&](uint16_t result) {
    sync();
    stream.BitBuffer = buffer;
    stream.BitCount = static_cast<uint16_t>(count);
    return result;
  };
  auto takeFromChunk = [&](uint32_t n) {  // the chunk holds the bytes
    while (count < n) {
      buffer |= uint32_t{*in++} << count;
      --inCount;
      count += 8;
    }
  };
  auto take = [&](uint32_t n) {
    while (count < n) {
      uint32_t byte;
      if (inCount != 0) {
        byte = *in++;
        --inCount;
      } else {
        sync();
        byte = TakeByteAtChunkEnd(stream);
        in = stream.InputPtr;
        inCount = stream.InputCount;
        exhausted = InputExhausted(stream);
      }
      buffer |= byte << count;
      count += 8;
    }
  };

  uint32_t position = 0;
  uint16_t lastLength = 0;
  // One length, or one repeat; false for a repeat past the last length.
  auto step = [&](auto need) {
    need(width);
    const DecodeEntry entry = table[buffer & mask];
    buffer >>= entry.Bits;
    count -= entry.Bits;
    const uint16_t symbol = entry.Value;  // 0..15 a length, 16..18 a repeat
    if (symbol < 16) {
      lengths[position++] = symbol;
      lastLength = symbol;
      return true;
    }
    // 16: 3 + 2 bits copies of the last length (a leading 16 repeats the starting last length,
    // 0); 17: 3 + 3 bits zeros; 18: 11 + 7 bits zeros.
    const uint32_t extra = symbol == 16 ? 2 : symbol == 17 ? 3 : 7;
    need(extra);
    const uint32_t repeat = (symbol == 18 ? 11 : 3) + (buffer & LowBitMask[extra]);
    buffer >>= extra;
    count -= extra;
    if (position + repeat > total) return false;
    const uint16_t value = symbol == 16 ? lastLength : 0;
    // A repeat may run from the literal/length into the distance lengths. (Stored four at a
    // time: up to three lengths behind it are written too, which the lengths that follow
    // overwrite, or which lie behind the last.)
    const uint64_t four = uint64_t{value} * 0x0001000100010001u;
    for (uint32_t j = 0; j < repeat; j += 4) std::memcpy(lengths + position + j, &four, sizeof four);
    position += repeat;
    lastLength = value;
    return true;
  };

  while (position < total) {
    if (exhausted) return store(InflateInvalid);  // the input ended inside the lengths
    if (!(inCount >= 2 ? step(takeFromChunk) : step(take))) return store(InflateInvalid);
  }
  return store(InflateOk);
}

// The table builder's results as results of the stream.
uint16_t StreamResult(uint16_t buildResult) {
  switch (buildResult) {
    case CodeComplete: return InflateOk;
    case CodeIncomplete: return InflateInvalid;
    case CodeOversubscribed: return InflateOversubscribed;
    default: return InflateNoMemory;
  }
}

// The ends of a decode into memory: the input is all there from the start, and the output runs
// on into the target, so a flush only restarts the stage count.
uint16_t NoMoreInput(InflateStream& stream) {
  stream.InputCount = 0;
  return 0;
}

void RestartStage(InflateStream& stream) { stream.OutputCount = 0; }

// Points stream.Ends at a stream's ends for the length of one decode.
struct EndsInUse {
  InflateStream& Stream;
  const DecoderEnds* Saved;
  EndsInUse(InflateStream& stream, const DecoderEnds& ends) : Stream(stream), Saved(stream.Ends) {
    stream.Ends = &ends;
  }
  EndsInUse(const EndsInUse&) = delete;
  EndsInUse& operator=(const EndsInUse&) = delete;
  ~EndsInUse() { Stream.Ends = Saved; }
};

void FreeBlocks(InflateStream& stream, TableBlock (&blocks)[2]) {
  for (TableBlock& kept : blocks) ReleaseTableBlock(stream, kept);
}

}  // namespace

void FreeKeptTables(InflateStream& stream) {
  FreeBlocks(stream, stream.KeptTables);
  FreeBlocks(stream, stream.FixedBlocks);
  stream.Fixed = FixedTables{};
}

uint16_t NextInputByte(InflateStream& stream, uint16_t& dest) {
  if (stream.InputCount == 0) {
    // The input end leaves InputCount 0 at the end of input; a count it reports but does not
    // leave in InputCount is not trusted either.
    if (stream.Ends->Refill(stream) == 0 || stream.InputCount == 0) return 0;
  }
  dest = *stream.InputPtr++;
  --stream.InputCount;
  return 8;
}

void FlushWindow(InflateStream& stream, uint16_t n) {
  const DecoderEnds& ends = *stream.Ends;
  const uint8_t* source = stream.Window;
  while (n > 0) {
    if (stream.OutputCount >= IoChunk) ends.Flush(stream);  // a stage left full by the caller
    uint16_t piece = static_cast<uint16_t>(IoChunk - stream.OutputCount);
    if (piece > n) piece = n;
    bool full = false;
    if (ends.OutputLimit != nullptr) {
      // What does not fit before the limit is not written.
      uint8_t* end = ends.OutputLimit;
      size_t room = end > stream.OutputPtr ? static_cast<size_t>(end - stream.OutputPtr) : 0;
      if (piece > room) {
        piece = static_cast<uint16_t>(room);
        full = true;
      }
    }
    if (piece > 0) std::memcpy(stream.OutputPtr, source, piece);
    stream.OutputPtr += piece;
    stream.OutputCount = static_cast<uint16_t>(stream.OutputCount + piece);
    if (stream.OutputCount == IoChunk) ends.Flush(stream);
    if (full) {
      stream.OutputOverrun = 1;
      return;
    }
    source += piece;
    n = static_cast<uint16_t>(n - piece);
  }
}

uint16_t Inflate(InflateStream& stream, const DecoderEnds& ends) {
  EndsInUse inUse(stream, ends);
  stream.BitBuffer = 0;
  stream.BitCount = 0;
  stream.WindowPos = 0;
  stream.EndRetakes = 0;
  stream.OutputOverrun = 0;
  uint16_t last = 0;
  do {
    if (InputExhausted(stream)) return InflateInvalid;  // the input ended before a final block
    uint16_t result = DecodeBlock(stream, last);
    if (result != InflateOk) return result;
  } while (!last);
  // Bits gathered beyond the end of input are tolerated only while none of them is consumed:
  // they must all still be in the bit buffer.
  if (stream.BitCount < 8 * stream.EndRetakes) return InflateInvalid;  // cut short
  FlushWindow(stream, stream.WindowPos);
  if (stream.OutputOverrun) return InflateInvalid;  // more output than the limit allows
  return InflateOk;
}

uint16_t InflateToMemory(InflateStream& stream, const uint8_t* input, uint16_t inputSize, uint8_t* target,
                         uint16_t targetSize, uint16_t& written) {
  uint8_t* const savedInputPtr = stream.InputPtr;
  const uint16_t savedInputCount = stream.InputCount;
  uint8_t* const savedOutputPtr = stream.OutputPtr;
  const uint16_t savedOutputCount = stream.OutputCount;
  const DecoderEnds memory{NoMoreInput, RestartStage, target + targetSize};
  stream.InputPtr = const_cast<uint8_t*>(input);  // read only
  stream.InputCount = inputSize;
  stream.OutputPtr = target;
  stream.OutputCount = 0;
  const uint16_t result = Inflate(stream, memory);
  written = static_cast<uint16_t>(stream.OutputPtr - target);
  stream.InputPtr = savedInputPtr;
  stream.InputCount = savedInputCount;
  stream.OutputPtr = savedOutputPtr;
  stream.OutputCount = savedOutputCount;
  return result;
}

// RFC 1951 3.2.3: BFINAL (1 bit), then BTYPE (2 bits).
uint16_t DecodeBlock(InflateStream& stream, uint16_t& last) {
  NeedBits(stream, 1);
  last = PeekBits(stream, 1);
  DropBits(stream, 1);
  NeedBits(stream, 2);
  uint16_t type = PeekBits(stream, 2);
  DropBits(stream, 2);
  switch (type) {
    case 0: return DecodeStoredBlock(stream);
    case 1: return DecodeFixedBlock(stream);
    case 2: return DecodeDynamicBlock(stream);
    default: return InflateOversubscribed;  // RFC 1951 3.2.3: BTYPE 11 is reserved
  }
}

// RFC 1951 3.2.4: skip to a byte boundary, LEN and NLEN, then LEN bytes as they stand. The
// bytes go through the bit buffer while it holds any; behind it they are copied from the
// current input chunk in pieces, which takes them in the same order, with the input end and
// FlushWindow called at the same points as one byte at a time would. A stored block ends on a
// byte boundary and needs no bit beyond its last byte: any byte taken again at the end of input
// inside it means the stream was cut short.
uint16_t DecodeStoredBlock(InflateStream& stream) {
  const uint16_t retakes = stream.EndRetakes;
  DropBits(stream, stream.BitCount % 8);
  NeedBits(stream, 16);
  uint16_t len = PeekBits(stream, 16);
  DropBits(stream, 16);
  NeedBits(stream, 16);
  uint16_t nlen = PeekBits(stream, 16);
  if (stream.EndRetakes != retakes) return InflateInvalid;  // LEN or NLEN beyond the input
  if (nlen != static_cast<uint16_t>(~len)) return InflateInvalid;  // NLEN is not ~LEN
  DropBits(stream, 16);

  uint8_t* window = stream.Window;
  uint32_t remaining = len;
  while (remaining > 0) {
    uint32_t room = WindowSpan - stream.WindowPos;
    if (stream.BitCount >= 8 || stream.InputCount == 0) {
      // One byte through the bit buffer (also at a chunk end, where it may refill or re-take).
      NeedBits(stream, 8);
      if (stream.EndRetakes != retakes) return InflateInvalid;  // the input ended inside the block
      window[stream.WindowPos++] = static_cast<uint8_t>(PeekBits(stream, 8));
      DropBits(stream, 8);
      --remaining;
    } else {
      uint32_t piece = stream.InputCount;
      if (piece > remaining) piece = remaining;
      if (piece > room) piece = room;
      std::memcpy(window + stream.WindowPos, stream.InputPtr, piece);
      stream.InputPtr += piece;
      stream.InputCount = static_cast<uint16_t>(stream.InputCount - piece);
      stream.LastInputByte = stream.InputPtr[-1];
      stream.WindowPos = static_cast<uint16_t>(stream.WindowPos + piece);
      remaining -= piece;
    }
    if (stream.WindowPos == WindowSpan) {
      FlushWindow(stream, WindowSpan);
      stream.WindowPos = 0;
      if (stream.OutputOverrun) return InflateInvalid;  // the output limit is reached
    }
  }
  return InflateOk;
}

// RFC 1951 3.2.6: the fixed literal/length code (lengths 8, 9, 7, 8) and 30 five-bit
// distance codes. Their tables are the same for every fixed block: they are built with the
// first one and kept with the stream (a build that fails keeps nothing and is tried again with
// the next fixed block).
uint16_t DecodeFixedBlock(InflateStream& stream) {
  FixedTables& fixed = stream.Fixed;
  if (fixed.Literals.Entries == nullptr) {
    uint16_t lengths[MaxCodeLengths];
    int i = 0;
    for (; i < 144; ++i) lengths[i] = 8;
    for (; i < 256; ++i) lengths[i] = 9;
    for (; i < 280; ++i) lengths[i] = 7;
    for (; i < 288; ++i) lengths[i] = 8;
    uint16_t distanceLengths[30];
    for (i = 0; i < 30; ++i) distanceLengths[i] = 5;

    FixedTables built;
    TableOverhangs literalOverhangs, distanceOverhangs;
    uint16_t result = BuildCodeTable<LiteralLengthShape>(stream, lengths, 288, stream.FixedBlocks[0], built.Literals,
                                                         literalOverhangs);
    // 30 of the 32 five-bit patterns: incomplete by design, so result 1 is accepted; the two
    // unowned patterns (distance codes 30 and 31) decode as invalid entries.
    if (result == CodeComplete) {
      result = BuildCodeTable<FixedDistanceShape>(stream, distanceLengths, 30, stream.FixedBlocks[1], built.Distances,
                                                  distanceOverhangs);
      if (result == CodeIncomplete) result = CodeComplete;
    }
    if (result != CodeComplete) {
      FreeBlocks(stream, stream.FixedBlocks);  // nothing kept
      return StreamResult(result);
    }
    built.ByLastEntry = HoldingFollowsLastEntry(built.Literals, literalOverhangs, built.Distances, distanceOverhangs);
    fixed = built;
  }
  const uint16_t result = DecodeCodes(stream, fixed.Literals, fixed.Distances, fixed.ByLastEntry);
  return result != InflateOk ? InflateInvalid : InflateOk;
}

// RFC 1951 3.2.7: HLIT, HDIST, HCLEN, the code-length code, the literal/length and distance
// code lengths in it, then the symbols.
uint16_t DecodeDynamicBlock(InflateStream& stream) {
  NeedBits(stream, 5);
  uint16_t nl = static_cast<uint16_t>(257 + PeekBits(stream, 5));
  DropBits(stream, 5);
  NeedBits(stream, 5);
  uint16_t nd = static_cast<uint16_t>(1 + PeekBits(stream, 5));
  DropBits(stream, 5);
  NeedBits(stream, 4);
  uint16_t nb = static_cast<uint16_t>(4 + PeekBits(stream, 4));
  DropBits(stream, 4);
  if (nl > 286 || nd > 30) return InflateInvalid;  // RFC 1951 3.2.7: HLIT <= 29, HDIST <= 29

  uint16_t lengths[286 + 30 + 3];  // (3: ReadCodeLengths writes repeats four at a time)
  for (uint16_t j = 0; j < nb; ++j) {
    NeedBits(stream, 3);
    lengths[CodeLengthOrder[j]] = PeekBits(stream, 3);
    DropBits(stream, 3);
  }
  for (uint16_t j = nb; j < 19; ++j) lengths[CodeLengthOrder[j]] = 0;

  DecodeEntry* codeLengths;
  uint16_t width = CodeLengthBits;
  uint16_t result =
      BuildDecodeTable(stream, lengths, 19, 19, nullptr, nullptr, codeLengths, width, &stream.KeptTables[0]);
  if (result != CodeComplete) return StreamResult(result);  // incomplete or over-subscribed too

  if (codeLengths == nullptr) return InflateInvalid;  // all code-length lengths are 0
  if (ReadCodeLengths(stream, codeLengths, width, lengths, static_cast<uint16_t>(nl + nd)) != InflateOk) {
    return InflateInvalid;
  }

  CodeTable literals, distances;
  TableOverhangs literalOverhangs, distanceOverhangs;
  result = BuildCodeTable<LiteralLengthShape>(stream, lengths, nl, stream.KeptTables[0], literals, literalOverhangs);
  if (result != CodeComplete) return StreamResult(result);  // incomplete or over-subscribed too
  result = BuildCodeTable<DistanceShape>(stream, lengths + nl, nd, stream.KeptTables[1], distances, distanceOverhangs);
  if (result != CodeComplete) return StreamResult(result);  // incomplete or over-subscribed too

  const bool byLastEntry = HoldingFollowsLastEntry(literals, literalOverhangs, distances, distanceOverhangs);
  result = DecodeCodes(stream, literals, distances, byLastEntry);
  return result != InflateOk ? InflateInvalid : InflateOk;
}

// RFC 1951 3.2.5: literals, end of block, and length/distance pairs copied from the window.
// Keeps the bit buffer, the input position and the window position in locals and stores them
// back into the stream record before anything that may look at them (the input end, FlushWindow) and at the
// end; bytes are taken from the current chunk directly and through NextInputByte only at its
// end, in the same order and at the same points as the two bit primitives would.
uint16_t DecodeCodes(InflateStream& stream, const CodeTable& literals, const CodeTable& distances, bool byLastEntry) {
  if (literals.Entries == nullptr) return InflateInvalid;  // empty literal/length code: nothing to read

  uint32_t bitBuffer = stream.BitBuffer;
  uint32_t bitCount = stream.BitCount;
  const uint8_t* in = stream.InputPtr;
  uint32_t inCount = stream.InputCount;
  uint8_t* const window = stream.Window;
  uint32_t pos = stream.WindowPos;
  bool exhausted = InputExhausted(stream);
  const uint32_t* const literal = literals.Entries;
  const uint32_t* const distance = distances.Entries;
  const uint32_t literalWidth = literals.Width, distanceWidth = distances.Width;
  const bool useFast = stream.FastSection;
  bool tryFast = useFast;

  // The stream's input position follows the locals (the last byte delivered included).
  auto syncInput = [&] {
    if (in != stream.InputPtr) stream.LastInputByte = in[-1];
    stream.InputPtr = const_cast<uint8_t*>(in);
    stream.InputCount = static_cast<uint16_t>(inCount);
  };
  auto storeBack = [&] {
    syncInput();
    stream.BitBuffer = bitBuffer;
    stream.BitCount = static_cast<uint16_t>(bitCount);
    stream.WindowPos = static_cast<uint16_t>(pos);
  };
  // Need n bits (n <= 16): whole bytes, least significant first (RFC 1951 3.1.1).
  auto need = [&](uint32_t n) {
    while (bitCount < n) {
      uint32_t byte;
      if (inCount != 0) {
        byte = *in++;
        --inCount;
      } else {
        syncInput();
        byte = TakeByteAtChunkEnd(stream);
        in = stream.InputPtr;
        inCount = stream.InputCount;
        exhausted = InputExhausted(stream);
      }
      bitBuffer |= byte << bitCount;
      bitCount += 8;
    }
  };
  auto drop = [&](uint32_t n) {
    bitBuffer >>= n;
    bitCount -= n;
  };
  // The window is full: hand it on and start again at position 0.
  auto flush = [&]() -> bool {
    storeBack();
    FlushWindow(stream, WindowSpan);
    pos = 0;
    stream.WindowPos = 0;
    return stream.OutputOverrun == 0;
  };

  for (;;) {
    // Fast section: as many symbols as keep clear of the chunk end and the window end. It
    // leaves the symbol it stops at (also the end of block, or an invalid code) to the careful
    // section, which takes at least one before the fast section is tried again.
    if (tryFast && inCount >= FastInputBytes && pos < FastWindowLimit) {
      FastCursor cursor{bitBuffer, bitCount, in, pos};
      DecodeFastSymbols(cursor, in + inCount - FastInputBytes, window, literals, distances, byLastEntry);
      inCount -= static_cast<uint32_t>(cursor.In - in);
      bitBuffer = cursor.BitBuffer;
      bitCount = cursor.BitCount;
      in = cursor.In;
      pos = cursor.Pos;
    }
    tryFast = useFast;

    // Careful section: one symbol, with chunk ends, the end of input and window flushes.
    if (exhausted) {  // the input ended before the end-of-block code
      storeBack();
      return InflateInvalid;
    }
    // The careful section needs the table's width before it looks a symbol up, and for a link
    // the sub-table's width behind it.
    need(literalWidth);
    uint32_t entry = literal[bitBuffer & LowBitMask[literalWidth]];
    if (entry & FastLink) {
      const uint32_t j = CodeBitsOf(entry);
      need(literalWidth + j);
      entry = literal[(entry >> FastLinkShift) + ((bitBuffer >> literalWidth) & LowBitMask[j])];
    }
    if (entry & FastLiteral) {
      drop(entry & 63);
      window[pos++] = static_cast<uint8_t>(entry >> FastValueShift);
      if (pos == WindowSpan && !flush()) return InflateInvalid;  // the output limit is reached
      continue;
    }
    if (entry & FastEnd) {
      drop(entry & 63);
      storeBack();
      return InflateOk;
    }
    if ((entry & FastLength) == 0) {  // an unowned pattern, or length symbol 286/287
      storeBack();
      return InflateInvalid;
    }

    // A length: its code, then its extra bits on its base.
    uint32_t codeBits = CodeBitsOf(entry);
    uint32_t extra = (entry & 63) - codeBits;
    drop(codeBits);
    need(extra);
    uint32_t length = (entry >> FastValueShift) + (bitBuffer & LowBitMask[extra]);
    drop(extra);

    if (distance == nullptr) {  // a length in a block whose distance code is empty
      storeBack();
      return InflateInvalid;
    }
    need(distanceWidth);
    entry = distance[bitBuffer & LowBitMask[distanceWidth]];
    if (entry & FastDistanceLink) {
      const uint32_t j = CodeBitsOf(entry);
      need(distanceWidth + j);
      entry = distance[(entry >> FastBaseShift) + ((bitBuffer >> distanceWidth) & LowBitMask[j])];
    }
    if ((entry & FastDistance) == 0) {  // an unowned distance pattern (in a fixed block: codes 30, 31)
      storeBack();
      return InflateInvalid;
    }
    codeBits = CodeBitsOf(entry);
    extra = (entry & 63) - codeBits;
    drop(codeBits);
    need(extra);
    const uint32_t back = (entry >> FastBaseShift) + (bitBuffer & LowBitMask[extra]);
    drop(extra);

    // The source is (WindowPos - back) in 16-bit arithmetic, reduced modulo 32768 before
    // each run; a run ends where the source or the destination reaches 32768. The distance is
    // never compared with the output so far: it may reach into an earlier stream's bytes.
    uint32_t source = (pos - back) & 0xFFFF;
    while (length > 0) {
      source &= WindowSpan - 1;
      uint32_t top = source > pos ? source : pos;
      uint32_t run = WindowSpan - top;
      if (run > length) run = length;
      CopyWithinWindow(window + pos, window + source, run);
      pos += run;
      source += run;
      length -= run;
      if (pos == WindowSpan && !flush()) return InflateInvalid;  // the output limit is reached
    }
  }
}

}  // namespace sfx
