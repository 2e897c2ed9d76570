// One view of the archive: what the walk extracts or tests is exactly what the central
// directory lists, which is what --list, `unzip -l` and `sfxpack info` show. Before the walk the
// central directory that the end record names is read into a table of the local header offsets
// it lists, each with the length and a keyed hash of its entry name (as ReadEntryNameFields gives
// it, so the name shown and the name written are compared), and the positions of its records.
// The walk then refuses as damage (message 33) a local header that the directory does not list
// or lists under another name, a central record or end record that is not the directory's next
// one, and an end reached with listed entries never met. Owns State.CentralView; called by the
// walker and the listing.
#include <algorithm>

#include "SfxShared.h"
#include "extract/ExtractInternal.h"
#include "fileio/FileServices.h"
#include "image/Image.h"

namespace sfx {

namespace {

constexpr uint32_t VisitedBit = 0x80000000u;  // in ListedHeader::Length: the walk met it

[[noreturn]] void ReportViewDamaged() { ReportFatal(MessageText(MessageArchiveDamaged)); }

// SipHash-2-4 (Aumasson and Bernstein), with a key drawn once per run: names made to collide
// would have to be made for a key nobody knows.
uint64_t Rotate(uint64_t x, int bits) { return (x << bits) | (x >> (64 - bits)); }

void SipRounds(uint64_t v[4], int rounds) {
  for (int i = 0; i < rounds; ++i) {
    v[0] += v[1]; v[1] = Rotate(v[1], 13); v[1] ^= v[0]; v[0] = Rotate(v[0], 32);
    v[2] += v[3]; v[3] = Rotate(v[3], 16); v[3] ^= v[2];
    v[0] += v[3]; v[3] = Rotate(v[3], 21); v[3] ^= v[0];
    v[2] += v[1]; v[1] = Rotate(v[1], 17); v[1] ^= v[2]; v[2] = Rotate(v[2], 32);
  }
}

uint64_t NameHash(const uint64_t key[2], const char* text, uint32_t length) {
  uint64_t v[4] = {key[0] ^ 0x736f6d6570736575ull, key[1] ^ 0x646f72616e646f6dull,
                   key[0] ^ 0x6c7967656e657261ull, key[1] ^ 0x7465646279746573ull};
  const auto* p = reinterpret_cast<const uint8_t*>(text);
  uint32_t i = 0;
  for (; i + 8 <= length; i += 8) {
    uint64_t m = 0;
    for (int b = 7; b >= 0; --b) m = (m << 8) | p[i + uint32_t(b)];
    v[3] ^= m;
    SipRounds(v, 2);
    v[0] ^= m;
  }
  uint64_t last = uint64_t(length & 0xFF) << 56;
  for (uint32_t b = 0; i + b < length; ++b) last |= uint64_t(p[i + b]) << (8 * b);
  v[3] ^= last;
  SipRounds(v, 2);
  v[0] ^= last;
  v[2] ^= 0xFF;
  SipRounds(v, 4);
  return v[0] ^ v[1] ^ v[2] ^ v[3];
}

void DrawKey(uint64_t key[2]) {
  static uint64_t counter = 0;
  const uint64_t a = GetTickCount(), b = reinterpret_cast<uintptr_t>(&counter), c = ++counter;
  key[0] = (a << 32) ^ b ^ 0x9E3779B97F4A7C15ull;
  key[1] = Rotate(b, 17) ^ (c * 0xBF58476D1CE4E5B9ull) ^ a;
}

// The name's length as the table keeps it: the visited bit is the table's own.
uint32_t KeptLength(uint32_t length) { return length & ~VisitedBit; }

}  // namespace

bool ReadImageAt(uint32_t offset, uint8_t* buffer, uint16_t size) {
  return FileSeek(State.ArchiveHandle, static_cast<int32_t>(offset), 0) == static_cast<int32_t>(offset) &&
         FileRead(State.ArchiveHandle, buffer, size) == static_cast<int16_t>(size);
}

void ForgetCentralView() {
  ListedView& view = State.CentralView;
  view.Headers.clear();
  view.Headers.shrink_to_fit();
  view.Records.clear();
  view.Records.shrink_to_fit();
  view.NextRecord = 0;
  view.Met = 0;
  view.EndRecord = 0;
  view.Active = false;
}

// Reads the table. Message 33 when the directory the end record names cannot be read whole,
// does not end at the end record, is not where the end record says, or lists one local header
// twice. An image without an end record (its header gives none) has no second view to agree
// with. Leaves the position of the image file anywhere: the walk seeks to the archive after it.
void LoadCentralView() {
  ForgetCentralView();
  ListedView& view = State.CentralView;
  const SfxHeaderFields header = ReadSfxHeader();
  const uint32_t end = header.EndRecordOffset;
  if (end == 0) return;
  uint8_t record[CentralRecordSize];
  if (!ReadImageAt(end, record, EndRecordSize) || LittleU32(record) != 0x06054B50) ReportViewDamaged();
  const uint16_t count = LittleU16(record + 10);
  // The directory: the stated number of bytes right before the end record, where its offset
  // field says it starts.
  const uint32_t size = LittleU32(record + 12);
  if (end < header.ArchiveOffset || size > end - header.ArchiveOffset) ReportViewDamaged();
  uint32_t at = end - size;
  if (LittleU32(record + 16) != at) ReportViewDamaged();
  view.Headers.reserve(std::min<uint32_t>(count, size / CentralRecordSize));
  view.Records.reserve(std::min<uint32_t>(count, size / CentralRecordSize));
  DrawKey(view.Key);
  if (FileSeek(State.ArchiveHandle, static_cast<int32_t>(at), 0) != static_cast<int32_t>(at)) ReportViewDamaged();
  for (uint32_t n = 0; n < count; ++n) {
    if (end - at < CentralRecordSize) ReportViewDamaged();
    if (FileRead(State.ArchiveHandle, record, CentralRecordSize) != CentralRecordSize ||
        LittleU32(record) != 0x02014B50) {
      ReportViewDamaged();
    }
    const uint16_t flags = LittleU16(record + 8);
    const uint16_t nameLength = LittleU16(record + 28);
    const uint16_t extraLength = LittleU16(record + 30);
    const uint16_t commentLength = LittleU16(record + 32);
    const uint32_t variable = uint32_t(nameLength) + extraLength + commentLength;
    if (variable > end - at - CentralRecordSize) ReportViewDamaged();
    char name[PathBufferSize];
    const uint32_t length = ReadEntryNameFields(nameLength, extraLength, flags, name, nullptr);
    SeekForward(commentLength);
    view.Records.push_back(at);
    view.Headers.push_back(ListedHeader{NameHash(view.Key, name, lstrlen(name)), LittleU32(record + 42),
                                        KeptLength(length)});
    at += CentralRecordSize + variable;
  }
  if (at != end) ReportViewDamaged();  // records the count leaves out, or a count too large
  std::sort(view.Headers.begin(), view.Headers.end(),
            [](const ListedHeader& a, const ListedHeader& b) { return a.HeaderOffset < b.HeaderOffset; });
  for (size_t i = 1; i < view.Headers.size(); ++i) {
    // Two records for one local header: data shared by entries, listed twice, written once.
    if (view.Headers[i].HeaderOffset == view.Headers[i - 1].HeaderOffset) ReportViewDamaged();
  }
  view.EndRecord = end;
  view.Active = true;
}

void CheckListedEntry(uint32_t headerStart, const char* name, uint32_t length) {
  ListedView& view = State.CentralView;
  if (!view.Active) return;
  const auto it = std::lower_bound(view.Headers.begin(), view.Headers.end(), headerStart,
                                   [](const ListedHeader& h, uint32_t offset) { return h.HeaderOffset < offset; });
  // Not listed (hidden between the listed entries), met twice, or listed under another name.
  if (it == view.Headers.end() || it->HeaderOffset != headerStart || (it->Length & VisitedBit) != 0 ||
      it->Length != KeptLength(length) || it->NameHash != NameHash(view.Key, name, lstrlen(name))) {
    ReportViewDamaged();
  }
  it->Length |= VisitedBit;
  ++view.Met;
}

void CheckCentralRecord(uint32_t recordStart) {
  ListedView& view = State.CentralView;
  if (!view.Active) return;
  if (view.NextRecord >= view.Records.size() || view.Records[view.NextRecord] != recordStart) ReportViewDamaged();
  ++view.NextRecord;
}

void CheckWalkComplete(uint32_t recordStart) {
  const ListedView& view = State.CentralView;
  if (!view.Active) return;
  if (recordStart != view.EndRecord || view.NextRecord != view.Records.size() || view.Met != view.Headers.size()) {
    ReportViewDamaged();
  }
}

}  // namespace sfx
