// The decoder's constant tables: length and distance bases with their extra-bit counts
// (RFC 1951 3.2.5), the storage order of the code-length code lengths (RFC 1951 3.2.7) and the
// low-bit masks. Read-only data used by Inflate.cpp and CodeTables.cpp.
#include <iterator>

#include "codec/DecoderInternal.h"

namespace sfx {

// RFC 1951 3.2.5, literal/length symbols 257..285; two more for 286 and 287, which RFC 1951
// reserves: base 0 with extra count 99 turns them into invalid entries (Op 99).
const uint16_t LengthBase[31] = {
    3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23,  27, 31,
    35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258, 0,   0};
const uint16_t LengthExtra[31] = {
    0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2,
    3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0, 99, 99};

// RFC 1951 3.2.5, distance symbols 0..29; 30 and 31 have no entry.
const uint16_t DistanceBase[30] = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const uint16_t DistanceExtra[30] = {
    0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// RFC 1951 3.2.7: the order in which the code-length code lengths are stored.
const uint8_t CodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

const uint16_t LowBitMask[17] = {
    0x0000, 0x0001, 0x0003, 0x0007, 0x000F, 0x001F, 0x003F, 0x007F, 0x00FF,
    0x01FF, 0x03FF, 0x07FF, 0x0FFF, 0x1FFF, 0x3FFF, 0x7FFF, 0xFFFF};

static_assert(std::size(LengthBase) == 31 && std::size(LengthExtra) == 31);
static_assert(std::size(DistanceBase) == 30 && std::size(DistanceExtra) == 30);
static_assert(std::size(CodeLengthOrder) == 19);
static_assert(std::size(LowBitMask) == 17);
// The longest match: symbol 284 with all 5 extra bits set gives 227 + 31 = 258; the farthest
// distance, symbol 29 with 13 extra bits, 24577 + 8191 = 32768, exactly the window.
static_assert(227 + 31 == 258 && 24577 + 8191 == 32768);

}  // namespace sfx
