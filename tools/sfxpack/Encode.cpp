// The encoders of a file's data: zlib's deflate for levels 1-9, one stream read and compressed
// in 64 KiB pieces (the bytes sfxpack has always written), and Zopfli for levels 10-12 in
// parts of ZopfliPartSize that join into one stream. Owns the level table and the cutting of
// files into parts; called by the pipeline (Pipeline.cpp), on any thread: every call keeps its
// state on its own stack and heap.
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <thread>

#ifdef __linux__
#include <sched.h>
#endif
#ifdef SFXPACK_ZOPFLI
#include <zopfli/deflate.h>
#endif

#include "SfxPack.h"

namespace sfxpack {

namespace {

constexpr int MaxDefaultJobs = 64;

// What a small file compresses to, held until it is known whether deflating pays.
class HeldSink final : public PartSink {
 public:
  void Put(const uint8_t* data, size_t n, uint64_t input) override {
    Data.insert(Data.end(), data, data + n);
    Input += input;
  }
  Bytes Data;
  uint64_t Input = 0;
};

// A file of at most ChunkSize bytes goes out whole: compressed, or as it is where deflating
// does not pay (so that the writer need not read it again to store it).
void PutWhole(PartSink& sink, const HeldSink& packed, const uint8_t* data, size_t size, PartResult& r) {
  if (packed.Data.size() < size) {
    sink.Put(packed.Data.data(), packed.Data.size(), packed.Input);
    return;
  }
  sink.Put(data, size, packed.Input);
  r.Packed = size;
  r.Stored = true;
}

// The whole file through one zlib stream, read in ChunkSize pieces and drained into ChunkSize
// pieces, as the serial packer has always done it (raw deflate, 32 KiB window, memLevel 9).
PartResult EncodeZlib(const PathItem& item, int level, PartSink& sink) {
  InputFile in(item.HostPath);
  CheckUnchanged(in, item);
  const bool small = item.Size <= ChunkSize;
  HeldSink held;
  PartSink& out = small ? held : sink;
  Bytes whole;
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) Fail("zlib failed");
  struct End {
    z_stream& z;
    ~End() { deflateEnd(&z); }
  } end{z};
  std::vector<uint8_t> chunk(ChunkSize), packed(ChunkSize);
  PartResult r;
  auto drain = [&](int flush, uint64_t input) {
    int rc;
    do {
      z.next_out = packed.data();
      z.avail_out = uInt(packed.size());
      rc = deflate(&z, flush);
      size_t n = packed.size() - z.avail_out;
      out.Put(packed.data(), n, input);
      input = 0;
      r.Packed += n;
    } while (z.avail_out == 0 && rc == Z_OK);
    return rc;
  };
  uint64_t total = 0;
  while (size_t got = in.Read(chunk.data(), chunk.size())) {
    total += got;
    if (total > item.Size) break;
    r.Crc = Crc32(chunk.data(), got, r.Crc);
    if (small) whole.insert(whole.end(), chunk.data(), chunk.data() + got);
    z.next_in = chunk.data();
    z.avail_in = uInt(got);
    drain(Z_NO_FLUSH, got);
  }
  if (total != item.Size) FailChanged(item);
  r.Size = total;
  if (drain(Z_FINISH, 0) != Z_STREAM_END) Fail("zlib failed to compress");
  if (small) PutWhole(sink, held, whole.data(), whole.size(), r);
  return r;
}

#ifdef SFXPACK_ZOPFLI
// Iterations of Zopfli's optimal parse for levels 10, 11 and 12 (15 is Zopfli's own default).
constexpr int ZopfliIterations[] = {1, 5, 15};
static_assert(std::size(ZopfliIterations) == TopLevel - ZlibTopLevel);

// One part: its bytes and the history before it read at once, compressed as dynamic blocks
// (Zopfli still writes stored or fixed blocks where they are smaller), the last part with the
// final block. Any other part ends with an empty stored block (RFC 1951 3.2.4: BFINAL 0,
// BTYPE 00, padding to the byte, LEN 0, NLEN 0xFFFF), so the next part starts on a byte.
PartResult EncodeZopfli(const PathItem& item, const Part& part, int level, PartSink& sink) {
  InputFile in(item.HostPath);
  CheckUnchanged(in, item);
  const uint64_t from = part.At > HistorySize ? part.At - HistorySize : 0;
  const size_t primed = size_t(part.At - from);
  Bytes data(primed + size_t(part.Size));
  if (in.ReadUpTo(from, data.data(), data.size()) != data.size()) FailChanged(item);
  uint8_t beyond = 0;
  if (part.Last && in.ReadUpTo(part.At + part.Size, &beyond, 1) != 0) FailChanged(item);

  PartResult r;
  r.Size = part.Size;
  r.HistoryCrc = Crc32(data.data(), primed);
  r.Crc = Crc32(data.data() + primed, size_t(part.Size));
  const size_t tail = std::min(HistorySize, data.size());
  r.TailCrc = Crc32(data.data() + data.size() - tail, tail);

  ZopfliOptions options;
  ZopfliInitOptions(&options);
  options.numiterations = ZopfliIterations[level - ZlibTopLevel - 1];
  unsigned char bit = 0, *out = nullptr;
  size_t outSize = 0;
  ZopfliDeflatePart(&options, 2, part.Last ? 1 : 0, data.data(), primed, data.size(), &bit, &out,
                    &outSize);
  Bytes packed(out, out + outSize);
  free(out);
  if (!part.Last) {
    // The three header bits go into the last byte while it has room for them, else into a new
    // one; the rest of that byte is the padding.
    if (bit == 0 || bit > 5) packed.push_back(0);
    for (uint8_t b : {0x00, 0x00, 0xFF, 0xFF}) packed.push_back(b);
  }
  r.Packed = packed.size();
  if (part.At == 0 && part.Last) {
    HeldSink held;
    held.Data = std::move(packed);
    held.Input = part.Size;
    PutWhole(sink, held, data.data(), data.size(), r);
    return r;
  }
  sink.Put(packed.data(), packed.size(), part.Size);
  return r;
}
#endif

}  // namespace

bool HaveTopLevels() {
#ifdef SFXPACK_ZOPFLI
  return true;
#else
  return false;
#endif
}

int DefaultJobs() {
  int n = 0;
#ifdef __linux__
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) n = CPU_COUNT(&set);
#endif
  if (n <= 0) n = int(std::thread::hardware_concurrency());
  return std::clamp(n, 1, MaxDefaultJobs);
}

std::vector<Part> PlanParts(const std::vector<PathItem>& items, int level) {
  std::vector<Part> parts;
  if (level <= 0) return parts;
  for (size_t i = 0; i < items.size(); ++i) {
    const PathItem& item = items[i];
    if (item.Meta.IsFolder() || item.Size == 0) continue;
    const uint64_t step = level > ZlibTopLevel ? ZopfliPartSize : item.Size;
    for (uint64_t at = 0; at < item.Size; at += step) {
      const uint64_t size = std::min(step, item.Size - at);
      parts.push_back({i, at, size, at + size == item.Size});
    }
  }
  return parts;
}

PartResult EncodePart(const PathItem& item, const Part& part, int level, PartSink& sink) {
  if (level <= ZlibTopLevel) return EncodeZlib(item, level, sink);  // its one part: the file
#ifdef SFXPACK_ZOPFLI
  return EncodeZopfli(item, part, level, sink);
#else
  (void)part;
  Fail("this sfxpack was built without the Zopfli encoder (levels 10-12)");
#endif
}

}  // namespace sfxpack
