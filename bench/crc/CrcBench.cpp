// CRC-32 throughput of UpdateCrc, with carry-less folding where the processor has it (on 256-bit
// registers, or on 128-bit ones alone) and with slicing alone, against zlib's crc32, over
// pieces of the sizes the stub passes (the 2048-byte output stage, a 64 KiB read) of random
// data that stays in the cache.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <random>
#include <vector>

#include "codec/Codec.h"

namespace {

std::vector<uint8_t> Data(size_t n) {
  std::vector<uint8_t> data(n);
  std::mt19937 random(1);
  for (auto& b : data) b = static_cast<uint8_t>(random());
  return data;
}

void Ours(benchmark::State& state, bool folding, bool wide) {
  sfx::CrcState crc;
  crc.Folding = folding;
  crc.WideFolding = wide;
  const auto data = Data(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    for (size_t at = 0; at < data.size(); at += 65535) {
      size_t piece = data.size() - at < 65535 ? data.size() - at : 65535;
      sfx::UpdateCrc(crc, data.data() + at, piece);
    }
    benchmark::DoNotOptimize(crc.Register);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void Zlib(benchmark::State& state) {
  const auto data = Data(static_cast<size_t>(state.range(0)));
  uLong crc = 0;
  for (auto _ : state) {
    crc = crc32(crc, data.data(), static_cast<uInt>(data.size()));
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

BENCHMARK_CAPTURE(Ours, folding, true, true)->Arg(2048)->Arg(65536)->Arg(1 << 20);
BENCHMARK_CAPTURE(Ours, narrow_folding, true, false)->Arg(2048)->Arg(65536)->Arg(1 << 20);
BENCHMARK_CAPTURE(Ours, slicing, false, false)->Arg(2048)->Arg(65536)->Arg(1 << 20);
BENCHMARK(Zlib)->Arg(2048)->Arg(65536)->Arg(1 << 20);

}  // namespace

BENCHMARK_MAIN();
