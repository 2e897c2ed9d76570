#!/usr/bin/env bash
# Builds the decoder benchmark in Release (its own build folder) and compares our decoder with
# zlib's inflate and with libdeflate on the text and binary sets (the same streams): each
# benchmark runs in interleaved repetitions, the ratio of our throughput to the peer's is taken
# per repetition, its median per set, and the last lines print the smaller of the two medians
# as "decoder-vs-zlib: R" and "decoder-vs-libdeflate: R" (ours over theirs in speed).
# Usage: bench/decoder.sh [BUILD_DIR]   (default build/bench-decoder)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/bench-decoder}
reps=${SFX_BENCH_REPETITIONS:-9}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSFX_BENCH=ON -DSFX_TESTS=OFF >/dev/null
cmake --build "$build" --target bench_decoder >/dev/null
json=$(mktemp)
trap 'rm -f "$json"' EXIT
"$build"/bench/decoder/bench_decoder --benchmark_repetitions="$reps" --benchmark_enable_random_interleaving=true \
  --benchmark_min_time=0.3 --benchmark_out="$json" --benchmark_out_format=json >/dev/null
python3 - "$json" <<'PY'
import json, statistics, sys
runs = [b for b in json.load(open(sys.argv[1]))["benchmarks"] if b.get("run_type") == "iteration"]
speed = {}
for b in runs:
    speed.setdefault(b["run_name"], []).append(b["bytes_per_second"])
ratios = {"zlib": [], "libdeflate": []}
for s in ("text", "binary"):
    ours = speed["ours/" + s]
    line = "%-6s ours %7.1f MB/s" % (s, statistics.median(ours) / 1e6)
    for peer in ("zlib", "libdeflate"):
        theirs = speed[peer + "/" + s]
        per_rep = sorted(o / t for o, t in zip(ours, theirs))
        r = statistics.median(per_rep)
        ratios[peer].append(r)
        line += "  %s %7.1f MB/s (ours/%s %.3f)" % (peer, statistics.median(theirs) / 1e6, peer, r)
    line += "  zlib without CRC %7.1f MB/s  (medians of %d)" % (
        statistics.median(speed["zlib-nocrc/" + s]) / 1e6, len(ours))
    print(line)
print("decoder-vs-zlib: %.3f" % min(ratios["zlib"]))
print("decoder-vs-libdeflate: %.3f" % min(ratios["libdeflate"]))
PY
