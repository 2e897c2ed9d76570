// Stream builders of the decoder tests (see StreamBuilder.h).
#include "StreamBuilder.h"

namespace decodertest {

// Writes DEFLATE headers and symbols into the caller's BitWriter, so the order of calls is the
// order of the stream. Lengths and distances become a table index plus the offset from its base as
// extra bits. Fixed blocks get their codes by arithmetic; a dynamic block derives them from code
// lengths while writing its header, which must therefore precede its symbols.
std::vector<uint32_t> CanonicalCodes(const std::vector<uint16_t>& lengths) {
  uint32_t count[17] = {}, next[17] = {};
  for (uint16_t l : lengths) ++count[l];
  // Unused symbols have length 0 and must not shift the first code.
  count[0] = 0;
  uint32_t code = 0;
  for (int bits = 1; bits <= 16; ++bits) {
    // Lengths {2, 1, 3, 3} give first codes 0, 2 and 6 for 1, 2 and 3 bits, hence codes 10, 0,
    // 110, 111.
    code = (code + count[bits - 1]) << 1;
    next[bits] = code;
  }
  std::vector<uint32_t> codes(lengths.size());
  for (size_t i = 0; i < lengths.size(); ++i) {
    if (lengths[i]) codes[i] = next[lengths[i]]++;
  }
  return codes;
}

void PutHeader(BitWriter& w, int final, int type) {
  w.Put(final, 1);
  w.Put(type, 2);
}

void PutFixedLiteral(BitWriter& w, int s) {
  if (s < 144) w.PutCode(0x30 + s, 8);
  else if (s < 256) w.PutCode(0x190 + s - 144, 9);
  else if (s < 280) w.PutCode(s - 256, 7);
  else w.PutCode(0xC0 + s - 280, 8);
}

namespace {
int LengthIndex(int length) {
  // Searching from the top gives 258 its own index 28 rather than 27 plus extra bits; lengths
  // below 3 have no index.
  int i = 28;
  while (sfx::LengthBase[i] > length) --i;
  return i;
}
int DistanceIndex(int distance) {
  int i = 29;
  while (sfx::DistanceBase[i] > distance) --i;
  return i;
}
}  // namespace

void PutFixedLength(BitWriter& w, int length) {
  int i = LengthIndex(length);
  PutFixedLiteral(w, 257 + i);
  w.Put(length - sfx::LengthBase[i], sfx::LengthExtra[i]);
}

void PutFixedDistance(BitWriter& w, int distance) {
  int i = DistanceIndex(distance);
  w.PutCode(i, 5);
  w.Put(distance - sfx::DistanceBase[i], sfx::DistanceExtra[i]);
}

void PutFixedDistanceCode(BitWriter& w, int code) { w.PutCode(code, 5); }

std::vector<LengthSymbol> Plain(const std::vector<uint16_t>& lengths) {
  std::vector<LengthSymbol> out;
  for (uint16_t l : lengths) out.push_back({l, 0});
  return out;
}

void DynamicBlock::PutHeader(BitWriter& w, int final, const std::vector<LengthSymbol>* symbols) {
  // Qualified because the member hides the free function of the same name.
  decodertest::PutHeader(w, final, 2);
  // Needs at least 257 literal lengths, so that end-of-block exists, and one distance length.
  w.Put(static_cast<uint32_t>(Literal.size() - 257), 5);  // HLIT
  w.Put(static_cast<uint32_t>(Distance.size() - 1), 5);   // HDIST
  w.Put(19 - 4, 4);                                       // HCLEN: all 19
  std::vector<uint16_t> cl(19);
  // 13/16 + 6/32 = 1, so the code is complete.
  for (int s = 0; s < 19; ++s) cl[s] = s < 13 ? 4 : 5;
  for (int j = 0; j < 19; ++j) w.Put(cl[sfx::CodeLengthOrder[j]], 3);
  std::vector<uint32_t> clCodes = CanonicalCodes(cl);
  // One sequence, as repeats may cross from literal into distance lengths.
  std::vector<uint16_t> all = Literal;
  all.insert(all.end(), Distance.begin(), Distance.end());
  std::vector<LengthSymbol> plain = Plain(all);
  for (const LengthSymbol& s : symbols ? *symbols : plain) {
    w.PutCode(clCodes[s.Symbol], cl[s.Symbol]);
    if (s.Symbol == 16) w.Put(s.Extra, 2);
    if (s.Symbol == 17) w.Put(s.Extra, 3);
    if (s.Symbol == 18) w.Put(s.Extra, 7);
  }
  // Built from the members even when symbols is given, so both must describe the same lengths.
  LiteralCodes = CanonicalCodes(Literal);
  DistanceCodes = CanonicalCodes(Distance);
}

void DynamicBlock::PutLiteral(BitWriter& w, int s) const { w.PutCode(LiteralCodes[s], Literal[s]); }

void DynamicBlock::PutLength(BitWriter& w, int length) const {
  int i = LengthIndex(length);
  PutLiteral(w, 257 + i);
  w.Put(length - sfx::LengthBase[i], sfx::LengthExtra[i]);
}

void DynamicBlock::PutDistance(BitWriter& w, int distance) const {
  int i = DistanceIndex(distance);
  w.PutCode(DistanceCodes[i], Distance[i]);
  w.Put(distance - sfx::DistanceBase[i], sfx::DistanceExtra[i]);
}

}  // namespace decodertest
