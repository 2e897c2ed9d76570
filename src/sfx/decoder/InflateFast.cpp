// The fast section of the symbol loop DecodeCodes (Inflate.cpp): DecodeFastSymbols decodes
// symbols while no symbol can meet the end of the input chunk or a window flush, and leaves the
// decoder exactly where the careful section would have left it. It calls nothing.
#include <bit>
#include <cstring>

#include "decoder/DecoderInternal.h"

namespace sfx {

namespace {

inline uint64_t LoadLittle64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

}  // namespace

bool FastSectionEnabled = true;

// DecodeCodes' fast section: decodes symbols while the chunk holds at least FastInputBytes
// more bytes (in <= inLimit) and the window has room for two literals and a longest match, so
// that no symbol meets a chunk end or a window flush. It reads ahead: a 64-bit load fills the
// buffer to at least 56 bits, enough for any one symbol (15 + 5 + 15 + 13 bits) or for three
// literals; an iteration takes a symbol, or up to three literals, where a look at the second or
// third finds anything else, that symbol follows a second refill. Beside it, heldBits follows
// BitCount exactly as the two bit primitives would move it (a need of n takes whole bytes until
// n bits are held; a drop takes bits off), and on the way out every byte read beyond those is
// given back to the chunk, so that BitBuffer, BitCount and the input position are exactly what
// the byte-at-a-time primitives leave.
uint16_t DecodeFastSymbols(FastCursor& cursor, const uint8_t* inLimit, uint8_t* window,
                                             const DecodeEntry* literals, const DecodeEntry* distances,
                                             uint32_t literalWidth, uint32_t distanceWidth) {
  uint64_t bitBuffer = cursor.BitBuffer;  // bits above bitCount are those of the next bytes
  uint32_t bitCount = cursor.BitCount;
  uint32_t heldBits = cursor.BitCount;    // what BitCount would be
  const uint8_t* in = cursor.In;
  uint32_t pos = cursor.Pos;
  const uint64_t literalMask = (uint64_t{1} << literalWidth) - 1;
  const uint64_t distanceMask = (uint64_t{1} << distanceWidth) - 1;
  uint16_t outcome = FastLeft;

  auto need = [&](uint32_t n) {
    uint32_t wanted = (n > heldBits ? n : heldBits) - heldBits;
    heldBits += (wanted + 7) & ~7u;
  };
  // need(literalWidth) and need(distanceWidth) by table: what BitCount becomes for each count.
  uint8_t needLiteral[24], needDistance[24];
  for (uint32_t h = 0; h < 24; ++h) {
    heldBits = h;
    need(literalWidth);
    needLiteral[h] = static_cast<uint8_t>(heldBits);
    heldBits = h;
    need(distanceWidth);
    needDistance[h] = static_cast<uint8_t>(heldBits);
  }
  heldBits = cursor.BitCount;
  auto drop = [&](uint32_t n) {
    bitBuffer >>= n;
    bitCount -= n;
    heldBits -= n;
  };
  auto low = [&](uint32_t n) { return static_cast<uint32_t>(bitBuffer & ((uint64_t{1} << n) - 1)); };
  // Op, Bits and Value of an entry in one load.
  auto head = [](const DecodeEntry* e) {
    uint32_t w;
    std::memcpy(&w, e, 4);
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap32(w);
    return w;
  };

  while (in <= inLimit && pos < FastWindowLimit) {
    // Refill to 56..63 bits: the bits above bitCount already hold the next bytes' bits in the
    // same places, so OR-ing the load over them changes nothing there.
    bitBuffer |= LoadLittle64(in) << bitCount;
    in += (63 - bitCount) >> 3;
    bitCount |= 56;

    heldBits = needLiteral[heldBits];
    const DecodeEntry* entry = literals + (bitBuffer & literalMask);
    uint32_t word = head(entry);
    uint32_t op = word & 0xFF;
    if (op == OpLiteral) {
      // A literal takes at most 15 bits of the 56: look at the next symbol without a refill;
      // another literal is taken at once, anything else gets a second refill first.
      drop((word >> 8) & 0xFF);
      window[pos++] = static_cast<uint8_t>(word >> 16);
      heldBits = needLiteral[heldBits];
      entry = literals + (bitBuffer & literalMask);
      word = head(entry);
      op = word & 0xFF;
      if (op == OpLiteral) {
        // Two literals took at most 30 bits: a third look needs no refill either.
        drop((word >> 8) & 0xFF);
        window[pos++] = static_cast<uint8_t>(word >> 16);
        heldBits = needLiteral[heldBits];
        entry = literals + (bitBuffer & literalMask);
        word = head(entry);
        op = word & 0xFF;
        if (op == OpLiteral) {
          drop((word >> 8) & 0xFF);
          window[pos++] = static_cast<uint8_t>(word >> 16);
          continue;
        }
      }
      bitBuffer |= LoadLittle64(in) << bitCount;
      in += (63 - bitCount) >> 3;
      bitCount |= 56;
    }
    while (op > OpLiteral) {
      if (op == OpInvalid) {  // an unowned pattern, or length symbol 286/287
        outcome = FastInvalid;
        goto done;
      }
      drop((word >> 8) & 0xFF);
      uint32_t j = op - 16;
      need(j);
      entry = entry->Next + low(j);
      word = head(entry);
      op = word & 0xFF;
    }
    drop((word >> 8) & 0xFF);
    if (op == OpLiteral) {
      window[pos++] = static_cast<uint8_t>(word >> 16);
      continue;
    }
    if (op == OpEndOfBlock) {
      outcome = FastEndOfBlock;
      break;
    }
    need(op);
    uint32_t length = (word >> 16) + low(op);
    drop(op);
    if (distances == nullptr) {  // a length in a block whose distance code is empty
      outcome = FastInvalid;
      break;
    }
    heldBits = needDistance[heldBits];
    entry = distances + (bitBuffer & distanceMask);
    word = head(entry);
    op = word & 0xFF;
    while (op > OpLiteral) {
      if (op == OpInvalid) {  // an unowned distance pattern
        outcome = FastInvalid;
        goto done;
      }
      drop((word >> 8) & 0xFF);
      uint32_t j = op - 16;
      need(j);
      entry = entry->Next + low(j);
      word = head(entry);
      op = word & 0xFF;
    }
    drop((word >> 8) & 0xFF);
    need(op);
    uint32_t distance = (word >> 16) + low(op);
    drop(op);
    // As in DecodeCodes; here the destination cannot reach 32768, only the source can, when it
    // lies ahead of the destination.
    uint32_t source = (pos - distance) & (WindowSpan - 1);
    while (length > 0) {
      uint32_t run = WindowSpan - source;
      if (run > length) run = length;
      CopyWithinWindow(window + pos, window + source, run);
      pos += run;
      length -= run;
      source = (source + run) & (WindowSpan - 1);
    }
  }
done:
  // Give back the bytes read ahead: whole bytes, since both counts moved by the same drops.
  in -= (bitCount - heldBits) >> 3;
  cursor = FastCursor{static_cast<uint32_t>(bitBuffer & ((uint64_t{1} << heldBits) - 1)), heldBits, in, pos};
  return outcome;
}

}  // namespace sfx
