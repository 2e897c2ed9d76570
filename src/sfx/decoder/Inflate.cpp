// The raw DEFLATE decoder (RFC 1951): Inflate and its block routines, the careful section of
// the symbol loop DecodeCodes (its fast section is InflateFast.cpp), the input primitive
// NextInputByte, the output primitive FlushWindow, and InflateToMemory. Owns the decoder fields
// of State (BitBuffer, BitCount, WindowPos, LastInputByte, EndRetakes, OutputOverrun, Ends) and
// advances the caller's InputPtr/InputCount and OutputPtr/OutputCount. Calls the ends the caller
// gives it, BuildDecodeTable and FreeDecodeTables.
#include <cstring>

#include "decoder/DecoderInternal.h"

namespace sfx {

namespace {

// ---- Bit primitives on State, for the block headers ----------------------------------------
// Invariant: n <= 16, so BitCount < 16 whenever a byte is shifted in and never exceeds 23.

// At the end of input NextInputByte delivers nothing and the previous byte is shifted in again
// (a valid stream may gather up to the lookup width minus one bits beyond its end); each such
// byte is counted so that a stream cut short can be ended.
uint8_t TakeByte() {
  if (NextInputByte(State.LastInputByte) == 0) ++State.EndRetakes;
  return static_cast<uint8_t>(State.LastInputByte);
}

inline void NeedBits(uint16_t n) {
  while (State.BitCount < n) {
    uint32_t byte;
    if (State.InputCount != 0) {  // NextInputByte's own path, without the call
      byte = *State.InputPtr++;
      --State.InputCount;
      State.LastInputByte = static_cast<uint16_t>(byte);
    } else {
      byte = TakeByte();
    }
    State.BitBuffer |= byte << State.BitCount;
    State.BitCount += 8;
  }
}

inline void DropBits(uint16_t n) {
  State.BitBuffer >>= n;
  State.BitCount -= n;
}

inline uint16_t PeekBits(uint16_t n) { return static_cast<uint16_t>(State.BitBuffer & LowBitMask[n]); }

inline bool InputExhausted() { return State.EndRetakes > MaxEndRetakes; }

// The blocks that a dynamic block's tables are built in: [0] the code-length code's and then,
// once the lengths are read, the literal/length code's; [1] the distance code's. They are kept
// for the blocks and streams that follow, and replaced by larger ones when a build needs more.
TableBlock KeptTables[2];

// Frees a build when the block routine is left, also when an end unwinds through it (an abort of the run): the block's tables never outlive the block.
struct TableOwner {
  DecodeEntry* Table = nullptr;
  TableOwner() = default;
  TableOwner(const TableOwner&) = delete;
  TableOwner& operator=(const TableOwner&) = delete;
  ~TableOwner() { Free(); }
  void Free() {
    FreeDecodeTables(Table);
    Table = nullptr;
  }
};

// The slow input path of DecodeCodes: State's input position is current when it is called.
[[gnu::noinline]] uint32_t TakeByteAtChunkEnd() { return TakeByte(); }

// RFC 1951 3.2.7: the total code lengths of a dynamic block, read with the code-length code's
// table into lengths. The bit buffer and the input position are kept in locals and put back
// into State at the end, and bytes are taken exactly as the two bit primitives would take them:
// while the chunk holds two more bytes (all that one length or repeat can need) straight from
// it, else one at a time with the input end behind them. lengths holds total + 3 entries.
uint16_t ReadCodeLengths(const DecodeEntry* table, uint32_t width, uint16_t* lengths, uint32_t total) {
  uint32_t buffer = State.BitBuffer;
  uint32_t count = State.BitCount;
  const uint8_t* in = State.InputPtr;
  uint32_t inCount = State.InputCount;
  bool exhausted = InputExhausted();
  const uint32_t mask = LowBitMask[width];

  auto sync = [&] {
    if (in != State.InputPtr) State.LastInputByte = in[-1];
    State.InputPtr = const_cast<uint8_t*>(in);
    State.InputCount = static_cast<uint16_t>(inCount);
  };
  auto store = [&](uint16_t result) {
    sync();
    State.BitBuffer = buffer;
    State.BitCount = static_cast<uint16_t>(count);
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
        byte = TakeByteAtChunkEnd();
        in = State.InputPtr;
        inCount = State.InputCount;
        exhausted = InputExhausted();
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
uint16_t NoMoreInput() {
  State.InputCount = 0;
  return 0;
}

void RestartStage() { State.OutputCount = 0; }

// Points State.Ends at a stream's ends for the length of one decode.
struct EndsInUse {
  const DecoderEnds* Saved;
  explicit EndsInUse(const DecoderEnds& ends) : Saved(State.Ends) { State.Ends = &ends; }
  EndsInUse(const EndsInUse&) = delete;
  EndsInUse& operator=(const EndsInUse&) = delete;
  ~EndsInUse() { State.Ends = Saved; }
};

}  // namespace

void FreeKeptTables() {
  for (TableBlock& kept : KeptTables) {
    if (kept.Entries != nullptr) LocalFree(kept.Entries);
    kept = TableBlock{};
  }
}

uint16_t NextInputByte(uint16_t& dest) {
  if (State.InputCount == 0) {
    // The input end leaves InputCount 0 at the end of input; a count it reports but does not
    // leave in InputCount is not trusted either.
    if (State.Ends->Refill() == 0 || State.InputCount == 0) return 0;
  }
  dest = *State.InputPtr++;
  --State.InputCount;
  return 8;
}

void FlushWindow(uint16_t n) {
  const DecoderEnds& ends = *State.Ends;
  const uint8_t* source = State.DecoderWindow;
  while (n > 0) {
    if (State.OutputCount >= IoChunk) ends.Flush();  // a stage left full by the caller
    uint16_t piece = static_cast<uint16_t>(IoChunk - State.OutputCount);
    if (piece > n) piece = n;
    bool full = false;
    if (ends.OutputLimit != nullptr) {
      // What does not fit before the limit is not written.
      uint8_t* end = ends.OutputLimit;
      size_t room = end > State.OutputPtr ? static_cast<size_t>(end - State.OutputPtr) : 0;
      if (piece > room) {
        piece = static_cast<uint16_t>(room);
        full = true;
      }
    }
    if (piece > 0) std::memcpy(State.OutputPtr, source, piece);
    State.OutputPtr += piece;
    State.OutputCount = static_cast<uint16_t>(State.OutputCount + piece);
    if (State.OutputCount == IoChunk) ends.Flush();
    if (full) {
      State.OutputOverrun = 1;
      return;
    }
    source += piece;
    n = static_cast<uint16_t>(n - piece);
  }
}

uint16_t Inflate(const DecoderEnds& ends) {
  EndsInUse inUse(ends);
  State.BitBuffer = 0;
  State.BitCount = 0;
  State.WindowPos = 0;
  State.EndRetakes = 0;
  State.OutputOverrun = 0;
  uint16_t last = 0;
  do {
    if (InputExhausted()) return InflateInvalid;  // the input ended before a final block
    uint16_t result = DecodeBlock(last);
    if (result != InflateOk) return result;
  } while (!last);
  // Bits gathered beyond the end of input are tolerated only while none of them is consumed:
  // they must all still be in the bit buffer.
  if (State.BitCount < 8 * State.EndRetakes) return InflateInvalid;  // cut short
  FlushWindow(State.WindowPos);
  if (State.OutputOverrun) return InflateInvalid;  // more output than the limit allows
  return InflateOk;
}

uint16_t InflateToMemory(const uint8_t* input, uint16_t inputSize, uint8_t* target, uint16_t targetSize,
                         uint16_t& written) {
  uint8_t* const savedInputPtr = State.InputPtr;
  const uint16_t savedInputCount = State.InputCount;
  uint8_t* const savedOutputPtr = State.OutputPtr;
  const uint16_t savedOutputCount = State.OutputCount;
  const DecoderEnds memory{NoMoreInput, RestartStage, target + targetSize};
  State.InputPtr = const_cast<uint8_t*>(input);  // read only
  State.InputCount = inputSize;
  State.OutputPtr = target;
  State.OutputCount = 0;
  const uint16_t result = Inflate(memory);
  written = static_cast<uint16_t>(State.OutputPtr - target);
  State.InputPtr = savedInputPtr;
  State.InputCount = savedInputCount;
  State.OutputPtr = savedOutputPtr;
  State.OutputCount = savedOutputCount;
  return result;
}

// RFC 1951 3.2.3: BFINAL (1 bit), then BTYPE (2 bits).
uint16_t DecodeBlock(uint16_t& last) {
  NeedBits(1);
  last = PeekBits(1);
  DropBits(1);
  NeedBits(2);
  uint16_t type = PeekBits(2);
  DropBits(2);
  switch (type) {
    case 0: return DecodeStoredBlock();
    case 1: return DecodeFixedBlock();
    case 2: return DecodeDynamicBlock();
    default: return InflateOversubscribed;  // RFC 1951 3.2.3: BTYPE 11 is reserved
  }
}

// RFC 1951 3.2.4: skip to a byte boundary, LEN and NLEN, then LEN bytes as they stand. The
// bytes go through the bit buffer while it holds any; behind it they are copied from the
// current input chunk in pieces, which takes them in the same order, with the input end and
// FlushWindow called at the same points as one byte at a time would. A stored block ends on a
// byte boundary and needs no bit beyond its last byte: any byte taken again at the end of input
// inside it means the stream was cut short.
uint16_t DecodeStoredBlock() {
  const uint16_t retakes = State.EndRetakes;
  DropBits(State.BitCount % 8);
  NeedBits(16);
  uint16_t len = PeekBits(16);
  DropBits(16);
  NeedBits(16);
  uint16_t nlen = PeekBits(16);
  if (State.EndRetakes != retakes) return InflateInvalid;  // LEN or NLEN beyond the input
  if (nlen != static_cast<uint16_t>(~len)) return InflateInvalid;  // NLEN is not ~LEN
  DropBits(16);

  uint8_t* window = State.DecoderWindow;
  uint32_t remaining = len;
  while (remaining > 0) {
    uint32_t room = WindowSpan - State.WindowPos;
    if (State.BitCount >= 8 || State.InputCount == 0) {
      // One byte through the bit buffer (also at a chunk end, where it may refill or re-take).
      NeedBits(8);
      if (State.EndRetakes != retakes) return InflateInvalid;  // the input ended inside the block
      window[State.WindowPos++] = static_cast<uint8_t>(PeekBits(8));
      DropBits(8);
      --remaining;
    } else {
      uint32_t piece = State.InputCount;
      if (piece > remaining) piece = remaining;
      if (piece > room) piece = room;
      std::memcpy(window + State.WindowPos, State.InputPtr, piece);
      State.InputPtr += piece;
      State.InputCount = static_cast<uint16_t>(State.InputCount - piece);
      State.LastInputByte = State.InputPtr[-1];
      State.WindowPos = static_cast<uint16_t>(State.WindowPos + piece);
      remaining -= piece;
    }
    if (State.WindowPos == WindowSpan) {
      FlushWindow(WindowSpan);
      State.WindowPos = 0;
      if (State.OutputOverrun) return InflateInvalid;  // the output limit is reached
    }
  }
  return InflateOk;
}

// RFC 1951 3.2.6: the fixed literal/length code (lengths 8, 9, 7, 8) and 30 five-bit
// distance codes. Their tables are the same for every fixed block: they are built with the
// first one and kept for the rest of the run (a build that fails keeps nothing and is tried
// again with the next fixed block).
uint16_t DecodeFixedBlock() {
  static DecodeEntry* literals = nullptr;
  static DecodeEntry* distances = nullptr;
  static uint16_t literalWidth, distanceWidth;
  static FastCode fast;
  if (literals == nullptr) {
    uint16_t lengths[MaxCodeLengths];
    int i = 0;
    for (; i < 144; ++i) lengths[i] = 8;
    for (; i < 256; ++i) lengths[i] = 9;
    for (; i < 280; ++i) lengths[i] = 7;
    for (; i < 288; ++i) lengths[i] = 8;
    uint16_t distanceLengths[30];
    for (i = 0; i < 30; ++i) distanceLengths[i] = 5;

    TableOwner newLiterals, newDistances;
    uint16_t newLiteralWidth = FixedLiteralBits;
    uint16_t result = BuildDecodeTable(lengths, 288, 257, LengthBase, LengthExtra, newLiterals.Table, newLiteralWidth);
    if (result != CodeComplete) return StreamResult(result);
    uint16_t newDistanceWidth = FixedDistanceBits;
    // 30 of the 32 five-bit patterns: incomplete by design, so result 1 is accepted; the two
    // unowned patterns (distance codes 30 and 31) decode as invalid entries.
    result = BuildDecodeTable(distanceLengths, 30, 0, DistanceBase, DistanceExtra, newDistances.Table,
                              newDistanceWidth);
    if (result != CodeComplete && result != CodeIncomplete) return StreamResult(result);

    BuildFastCode(lengths, 288, newLiterals.Table, newLiteralWidth, distanceLengths, 30, newDistances.Table,
                  newDistanceWidth, fast);
    literalWidth = newLiteralWidth;
    distanceWidth = newDistanceWidth;
    literals = newLiterals.Table;
    distances = newDistances.Table;
    newLiterals.Table = newDistances.Table = nullptr;  // kept
  }
  const uint16_t result = DecodeCodes(literals, distances, literalWidth, distanceWidth, &fast);
  return result != InflateOk ? InflateInvalid : InflateOk;
}

// RFC 1951 3.2.7: HLIT, HDIST, HCLEN, the code-length code, the literal/length and distance
// code lengths in it, then the symbols.
uint16_t DecodeDynamicBlock() {
  NeedBits(5);
  uint16_t nl = static_cast<uint16_t>(257 + PeekBits(5));
  DropBits(5);
  NeedBits(5);
  uint16_t nd = static_cast<uint16_t>(1 + PeekBits(5));
  DropBits(5);
  NeedBits(4);
  uint16_t nb = static_cast<uint16_t>(4 + PeekBits(4));
  DropBits(4);
  if (nl > 286 || nd > 30) return InflateInvalid;  // RFC 1951 3.2.7: HLIT <= 29, HDIST <= 29

  uint16_t lengths[286 + 30 + 3];  // (3: ReadCodeLengths writes repeats four at a time)
  for (uint16_t j = 0; j < nb; ++j) {
    NeedBits(3);
    lengths[CodeLengthOrder[j]] = PeekBits(3);
    DropBits(3);
  }
  for (uint16_t j = nb; j < 19; ++j) lengths[CodeLengthOrder[j]] = 0;

  DecodeEntry* codeLengths;
  uint16_t width = CodeLengthBits;
  uint16_t result = BuildDecodeTable(lengths, 19, 19, nullptr, nullptr, codeLengths, width, &KeptTables[0]);
  if (result != CodeComplete) return StreamResult(result);  // incomplete or over-subscribed too

  if (codeLengths == nullptr) return InflateInvalid;  // all code-length lengths are 0
  if (ReadCodeLengths(codeLengths, width, lengths, static_cast<uint16_t>(nl + nd)) != InflateOk) return InflateInvalid;

  DecodeEntry* literals;
  DecodeEntry* distances;
  uint16_t literalWidth = LiteralLookupBits;
  result = BuildDecodeTable(lengths, nl, 257, LengthBase, LengthExtra, literals, literalWidth, &KeptTables[0]);
  if (result != CodeComplete) return StreamResult(result);  // incomplete or over-subscribed too
  uint16_t distanceWidth = DistanceLookupBits;
  result = BuildDecodeTable(lengths + nl, nd, 0, DistanceBase, DistanceExtra, distances, distanceWidth, &KeptTables[1]);
  if (result != CodeComplete) return StreamResult(result);  // incomplete or over-subscribed too

  static FastCode fast;  // this block's; rebuilt for every dynamic block
  BuildFastCode(lengths, nl, literals, literalWidth, lengths + nl, nd, distances, distanceWidth, fast);
  result = DecodeCodes(literals, distances, literalWidth, distanceWidth, &fast);
  return result != InflateOk ? InflateInvalid : InflateOk;
}

// RFC 1951 3.2.5: literals, end of block, and length/distance pairs copied from the window.
// Keeps the bit buffer, the input position and the window position in locals and stores them
// back into State before anything that may look at them (the input end, FlushWindow) and at the
// end; bytes are taken from the current chunk directly and through NextInputByte only at its
// end, in the same order and at the same points as the two bit primitives would.
uint16_t DecodeCodes(const DecodeEntry* literals, const DecodeEntry* distances, uint16_t literalWidth,
                     uint16_t distanceWidth, const FastCode* fast) {
  if (literals == nullptr) return InflateInvalid;  // empty literal/length code: nothing to read

  uint32_t bitBuffer = State.BitBuffer;
  uint32_t bitCount = State.BitCount;
  const uint8_t* in = State.InputPtr;
  uint32_t inCount = State.InputCount;
  uint8_t* const window = State.DecoderWindow;
  uint32_t pos = State.WindowPos;
  bool exhausted = InputExhausted();
  const uint32_t literalMask = LowBitMask[literalWidth];
  const uint32_t distanceMask = LowBitMask[distanceWidth];
  const bool useFast = fast != nullptr && fast->Usable && FastSectionEnabled;
  bool tryFast = useFast;

  // State's input position follows the locals (the last byte delivered included).
  auto syncInput = [&] {
    if (in != State.InputPtr) State.LastInputByte = in[-1];
    State.InputPtr = const_cast<uint8_t*>(in);
    State.InputCount = static_cast<uint16_t>(inCount);
  };
  auto storeBack = [&] {
    syncInput();
    State.BitBuffer = bitBuffer;
    State.BitCount = static_cast<uint16_t>(bitCount);
    State.WindowPos = static_cast<uint16_t>(pos);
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
        byte = TakeByteAtChunkEnd();
        in = State.InputPtr;
        inCount = State.InputCount;
        exhausted = InputExhausted();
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
    FlushWindow(WindowSpan);
    pos = 0;
    State.WindowPos = 0;
    return State.OutputOverrun == 0;
  };

  for (;;) {
    // Fast section: as many symbols as keep clear of the chunk end and the window end. It
    // leaves the symbol it stops at (also the end of block, or an invalid code) to the careful
    // section, which takes at least one before the fast section is tried again.
    if (tryFast && inCount >= FastInputBytes && pos < FastWindowLimit) {
      FastCursor cursor{bitBuffer, bitCount, in, pos};
      DecodeFastSymbols(cursor, in + inCount - FastInputBytes, window, *fast);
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
    need(literalWidth);
    const DecodeEntry* entry = literals + (bitBuffer & literalMask);
    uint32_t op = entry->Op;
    while (op > OpLiteral) {
      if (op == OpInvalid) {  // an unowned pattern, or length symbol 286/287
        storeBack();
        return InflateInvalid;
      }
      drop(entry->Bits);
      uint32_t j = op - 16;
      need(j);
      entry = literals + entry->Value + (bitBuffer & LowBitMask[j]);
      op = entry->Op;
    }
    drop(entry->Bits);

    if (op == OpLiteral) {
      window[pos++] = static_cast<uint8_t>(entry->Value);
      if (pos == WindowSpan && !flush()) return InflateInvalid;  // the output limit is reached
      continue;
    }
    if (op == OpEndOfBlock) {
      storeBack();
      return InflateOk;
    }

    // A length: op extra bits on its base.
    need(op);
    uint32_t length = entry->Value + (bitBuffer & LowBitMask[op]);
    drop(op);

    if (distances == nullptr) {  // a length in a block whose distance code is empty
      storeBack();
      return InflateInvalid;
    }
    need(distanceWidth);
    entry = distances + (bitBuffer & distanceMask);
    op = entry->Op;
    while (op > OpLiteral) {
      if (op == OpInvalid) {  // an unowned distance pattern (in a fixed block: codes 30, 31)
        storeBack();
        return InflateInvalid;
      }
      drop(entry->Bits);
      uint32_t j = op - 16;
      need(j);
      entry = distances + entry->Value + (bitBuffer & LowBitMask[j]);
      op = entry->Op;
    }
    drop(entry->Bits);
    need(op);
    uint32_t distance = entry->Value + (bitBuffer & LowBitMask[op]);
    drop(op);

    // The source is (WindowPos - distance) in 16-bit arithmetic, reduced modulo 32768 before
    // each run; a run ends where the source or the destination reaches 32768. The distance is
    // never compared with the output so far: it may reach into an earlier stream's bytes.
    uint32_t source = (pos - distance) & 0xFFFF;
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
