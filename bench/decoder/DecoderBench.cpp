// Decoder throughput against zlib and libdeflate on two sets of real files of this machine: text (documents
// under /usr/share/doc) and binary (programs under /usr/bin), a few MB each, every file its
// own raw DEFLATE stream made by zlib at level 6. Ours runs through ends that do what the
// stub's archive ends do minus the disk: 2048-byte input chunks
// copied into InputBuffer, and the CRC-32 of every 2048-byte output stage. zlib inflates each
// stream (windowBits -15) into one buffer and runs its crc32 over the output, the same work;
// libdeflate decodes each stream whole into one buffer and runs its own crc32 over it.
// Throughput is counted in decoded bytes.
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "codec/Codec.h"

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

struct Stream {
  Bytes Compressed;
  size_t Size;  // decoded
  uint32_t Crc;
};

struct Set {
  std::vector<Stream> Streams;
  size_t Total = 0;
};

constexpr size_t SetBytes = 4u << 20;

bool LooksLikeText(const Bytes& b) {
  size_t printable = 0;
  for (uint8_t c : b) printable += (c >= 32 && c < 127) || c == '\n' || c == '\t' || c == '\r';
  return !b.empty() && printable * 100 >= b.size() * 95;
}

bool IsElf(const Bytes& b) { return b.size() > 4 && b[0] == 0x7F && b[1] == 'E' && b[2] == 'L' && b[3] == 'F'; }

Bytes ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

Bytes Deflate(const Bytes& data) {
  z_stream z{};
  deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  Bytes out(deflateBound(&z, data.size()) + 64);
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Files of the folder, sorted by path, that pass the filter and are 1 KiB to 1 MiB, until the
// set holds SetBytes.
Set MakeSet(const char* folder, bool (*accept)(const Bytes&)) {
  std::vector<fs::path> paths;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied, error);
       it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (error) break;
    if (it->is_regular_file(error) && !it->is_symlink(error)) paths.push_back(it->path());
  }
  std::sort(paths.begin(), paths.end());
  Set set;
  for (const fs::path& p : paths) {
    if (set.Total >= SetBytes) break;
    if (p.extension() == ".gz") continue;
    std::error_code e;
    auto size = fs::file_size(p, e);
    if (e || size < 1024 || size > (1u << 20)) continue;
    Bytes data = ReadFile(p);
    if (!accept(data)) continue;
    set.Streams.push_back({Deflate(data), data.size(), static_cast<uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size()))) });
    set.Total += data.size();
  }
  return set;
}

const Set& TextSet() {
  static const Set set = MakeSet("/usr/share/doc", LooksLikeText);
  return set;
}
const Set& BinarySet() {
  static const Set set = MakeSet("/usr/bin", IsElf);
  return set;
}

// ---- Our decoder's ends ---------------------------------------------------------------------
const Stream* Current;
size_t CurrentPos;
constexpr size_t IoBufferSize = 2068;  // the stub's buffers: 2048 used
Bytes Window(sfx::DecoderWindowSize), InputBuffer(IoBufferSize), OutputBuffer(IoBufferSize);
sfx::InflateStream OursStream;  // its tables from the C library

uint16_t BenchRefill(sfx::InflateStream& stream) {
  if (Current == nullptr || CurrentPos >= Current->Compressed.size()) {
    stream.InputCount = 0;
    return 0;
  }
  size_t n = std::min<size_t>(sfx::IoChunk, Current->Compressed.size() - CurrentPos);
  std::memcpy(InputBuffer.data(), Current->Compressed.data() + CurrentPos, n);
  CurrentPos += n;
  stream.InputPtr = InputBuffer.data();
  stream.InputCount = static_cast<uint16_t>(n);
  return static_cast<uint16_t>(n);
}

void BenchFlush(sfx::InflateStream& stream) {
  sfx::UpdateCrc(stream.Crc, OutputBuffer.data(), stream.OutputCount);
  stream.OutputPtr = OutputBuffer.data();
  stream.OutputCount = 0;
}

const sfx::DecoderEnds BenchEnds{BenchRefill, BenchFlush, nullptr};

uint32_t OursDecode(const Stream& s) {
  sfx::InflateStream& stream = OursStream;
  Current = &s;
  CurrentPos = 0;
  stream.InputCount = 0;
  stream.OutputPtr = OutputBuffer.data();
  stream.OutputCount = 0;
  stream.Crc.Register = 0xFFFFFFFF;
  if (sfx::Inflate(stream, BenchEnds) != sfx::InflateOk) std::abort();
  sfx::UpdateCrc(stream.Crc, OutputBuffer.data(), stream.OutputCount);  // the caller's last stage
  return ~stream.Crc.Register;
}

uint32_t ZlibDecode(const Stream& s, Bytes& out) {
  z_stream z{};
  inflateInit2(&z, -15);
  z.next_in = const_cast<Bytef*>(s.Compressed.data());
  z.avail_in = static_cast<uInt>(s.Compressed.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  if (inflate(&z, Z_FINISH) != Z_STREAM_END) std::abort();
  inflateEnd(&z);
  return static_cast<uint32_t>(crc32(0, out.data(), static_cast<uInt>(s.Size)));
}

void BM_Ours(benchmark::State& state, const Set& (*set)()) {
  const Set& s = set();
  for (auto _ : state) {
    for (const Stream& stream : s.Streams) {
      uint32_t crc = OursDecode(stream);
      if (crc != stream.Crc) state.SkipWithError("wrong output");
      benchmark::DoNotOptimize(crc);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.Total));
}

void BM_Zlib(benchmark::State& state, const Set& (*set)()) {
  const Set& s = set();
  Bytes out(1u << 20);
  for (auto _ : state) {
    for (const Stream& stream : s.Streams) {
      uint32_t crc = ZlibDecode(stream, out);
      if (crc != stream.Crc) state.SkipWithError("wrong output");
      benchmark::DoNotOptimize(crc);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.Total));
}

uint32_t LibdeflateDecode(libdeflate_decompressor* d, const Stream& s, Bytes& out) {
  size_t written = 0;
  if (libdeflate_deflate_decompress(d, s.Compressed.data(), s.Compressed.size(), out.data(), out.size(), &written) !=
          LIBDEFLATE_SUCCESS ||
      written != s.Size) {
    std::abort();
  }
  return libdeflate_crc32(0, out.data(), written);
}

void BM_Libdeflate(benchmark::State& state, const Set& (*set)()) {
  const Set& s = set();
  Bytes out(1u << 20);
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  for (auto _ : state) {
    for (const Stream& stream : s.Streams) {
      uint32_t crc = LibdeflateDecode(d, stream, out);
      if (crc != stream.Crc) state.SkipWithError("wrong output");
      benchmark::DoNotOptimize(crc);
    }
  }
  libdeflate_free_decompressor(d);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.Total));
}

// zlib's inflate alone, without the CRC, for reference.
void BM_ZlibNoCrc(benchmark::State& state, const Set& (*set)()) {
  const Set& s = set();
  Bytes out(1u << 20);
  for (auto _ : state) {
    for (const Stream& stream : s.Streams) {
      z_stream z{};
      inflateInit2(&z, -15);
      z.next_in = const_cast<Bytef*>(stream.Compressed.data());
      z.avail_in = static_cast<uInt>(stream.Compressed.size());
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      inflate(&z, Z_FINISH);
      inflateEnd(&z);
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.Total));
}

}  // namespace

int main(int argc, char** argv) {
  OursStream.Window = Window.data();
  // SFX_BENCH_PASSES=N[,binary]: decode the text (or binary) set N times with our decoder and
  // exit, for instruction counts that do not depend on timing (valgrind --tool=callgrind
  // --toggle-collect='sfx::Inflate(*').
  if (const char* passes = std::getenv("SFX_BENCH_PASSES")) {
    const Set& s = std::strstr(passes, "binary") != nullptr ? BinarySet() : TextSet();
    for (long n = std::strtol(passes, nullptr, 10); n > 0; --n) {
      for (const Stream& stream : s.Streams) {
        if (OursDecode(stream) != stream.Crc) return 1;
      }
    }
    return 0;
  }
  std::fprintf(stderr, "text set: %zu files, %zu bytes; binary set: %zu files, %zu bytes\n", TextSet().Streams.size(),
               TextSet().Total, BinarySet().Streams.size(), BinarySet().Total);
  benchmark::RegisterBenchmark("ours/text", BM_Ours, TextSet);
  benchmark::RegisterBenchmark("zlib/text", BM_Zlib, TextSet);
  benchmark::RegisterBenchmark("ours/binary", BM_Ours, BinarySet);
  benchmark::RegisterBenchmark("zlib/binary", BM_Zlib, BinarySet);
  benchmark::RegisterBenchmark("libdeflate/text", BM_Libdeflate, TextSet);
  benchmark::RegisterBenchmark("libdeflate/binary", BM_Libdeflate, BinarySet);
  benchmark::RegisterBenchmark("zlib-nocrc/text", BM_ZlibNoCrc, TextSet);
  benchmark::RegisterBenchmark("zlib-nocrc/binary", BM_ZlibNoCrc, BinarySet);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
