// Builders of DEFLATE streams bit by bit for the decoder tests: fixed-block symbols, and dynamic
// block headers from literal/length and distance lengths with an explicit list of code-length
// symbols (RFC 1951 3.2.6, 3.2.7).
#pragma once

#include <utility>
#include <vector>

#include "DecoderTestEnds.h"

namespace decodertest {

std::vector<uint32_t> CanonicalCodes(const std::vector<uint16_t>& lengths);

// Block header: BFINAL, BTYPE.
void PutHeader(BitWriter& w, int final, int type);
void PutFixedLiteral(BitWriter& w, int symbol);  // 0..287
// A length (3..258) as its fixed literal/length symbol and extra bits.
void PutFixedLength(BitWriter& w, int length);
void PutFixedDistance(BitWriter& w, int distance);  // 1..32768 as code + extra
void PutFixedDistanceCode(BitWriter& w, int code);  // 0..31, no extra bits

// A code-length symbol and its extra bits (for 16, 17, 18).
struct LengthSymbol {
  int Symbol;
  int Extra;
};

// A dynamic block whose code-length code gives symbols 0..12 four bits and 13..18 five bits.
struct DynamicBlock {
  std::vector<uint16_t> Literal;   // nl lengths
  std::vector<uint16_t> Distance;  // nd lengths
  std::vector<uint32_t> LiteralCodes = {}, DistanceCodes = {};
  // Writes the header; the lengths are sent as given by symbols, or one symbol per length.
  void PutHeader(BitWriter& w, int final, const std::vector<LengthSymbol>* symbols = nullptr);
  void PutLiteral(BitWriter& w, int symbol) const;
  void PutLength(BitWriter& w, int length) const;
  void PutDistance(BitWriter& w, int distance) const;
};

// The code-length symbols for a run of lengths written one per length.
std::vector<LengthSymbol> Plain(const std::vector<uint16_t>& lengths);

}  // namespace decodertest
