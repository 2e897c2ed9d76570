#!/usr/bin/env bash
# Extraction speed and memory against the extractors in Debian. Builds the extraction driver in
# Release, makes three archives with Info-ZIP zip (a text set, a binary set, and a set of at
# least 5,000 small files, all taken from real files of this machine), then extracts each into a
# fresh folder with our extraction run and with `unzip -o -q` (alternating, RUNS times each; 7z
# and bsdtar once per round for comparison). Prints a table, then as its last two lines
#   peak-rss-vs-unzip: M     our peak resident memory / unzip's (the largest over the sets)
#   extract-vs-unzip: R      unzip's median time / ours (the smallest over the sets)
# Usage: bench/extract.sh [runs]   (default 7). Work files go to build/bench-extract/.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-7}
build=build/bench-extract
work=$(pwd)/$build/work
jobs=$(( $(nproc) > 8 ? 8 : $(nproc) ))

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSFX_BENCH=ON -DSFX_TESTS=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target extract_driver >/dev/null
driver=$build/bench/extract/extract_driver

mkdir -p "$work"
make_sets() {
  # Text: 16 files of 4 MiB made of the C and C++ headers of this machine.
  if [ ! -f "$work/text.zip" ]; then
    rm -rf "$work/text" && mkdir -p "$work/text"
    # (head stops the pipe early: its writers' SIGPIPE is expected)
    (set +o pipefail
     find /usr/include -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.tcc' \) -print0 | sort -z |
       xargs -0 cat 2>/dev/null | head -c $((64 << 20)) | split -b $((4 << 20)) - "$work/text/part-")
    (cd "$work/text" && zip -q -r ../text.zip .)
  fi
  # Binary: the largest shared objects and programs of this machine, about 64 MiB.
  if [ ! -f "$work/binary.zip" ]; then
    rm -rf "$work/binary" && mkdir -p "$work/binary"
    total=0
    while IFS= read -r f; do
      size=$(stat -c %s "$f")
      [ $((total + size)) -gt $((64 << 20)) ] && continue
      cp "$f" "$work/binary/$(basename "$f")" && total=$((total + size))
    done < <(find /usr/lib/x86_64-linux-gnu /usr/bin -maxdepth 1 -type f -size +1M -size -16M 2>/dev/null | sort)
    (cd "$work/binary" && zip -q -r ../binary.zip .)
  fi
  # Small files: the first 6,000 headers under /usr/include, in their folders.
  if [ ! -f "$work/small.zip" ]; then
    rm -rf "$work/small" && mkdir -p "$work/small"
    (cd /usr/include && find . -type f -size -64k | sort | head -n 6000 | tar -cf - -T -) | tar -xf - -C "$work/small"
    (cd "$work/small" && zip -q -r ../small.zip .)
  fi
}
make_sets

python3 - "$driver" "$work" "$runs" <<'EOF'
import os, shutil, statistics, subprocess, sys, time

driver, work, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
sets = ["text", "binary", "small"]
tools = {
    "ours":   lambda z, d: [driver, z, d],
    "unzip":  lambda z, d: ["unzip", "-o", "-q", z, "-d", d],
    "7z":     lambda z, d: ["7zz", "x", "-y", "-bd", "-bso0", "-bsp0", "-o" + d, z],
    "bsdtar": lambda z, d: ["bsdtar", "-xf", z, "-C", d],
}
have = {t for t in tools if t == "ours" or shutil.which(tools[t]("x", "y")[0])}

# Each run goes through /usr/bin/time for its peak RSS: the high-water mark a child reports to a
# forking parent would include the parent's own pages, copied at the fork.
def run(cmd, target):
    shutil.rmtree(target, ignore_errors=True)
    os.makedirs(target)
    rss_file = target + ".rss"
    start = time.perf_counter()
    status = subprocess.call(["/usr/bin/time", "-f", "%M", "-o", rss_file] + cmd)
    elapsed = time.perf_counter() - start
    if status != 0:
        sys.exit(f"{cmd[0]} failed with {status} on {cmd}")
    with open(rss_file) as f:
        rss = int(f.read().split()[-1])
    return elapsed, rss

def check_same(a, b):
    r = subprocess.run(["diff", "-r", "-q", a, b], capture_output=True, text=True)
    if r.returncode != 0:
        sys.exit("extracted trees differ:\n" + r.stdout[:2000])

results = {}
for s in sets:
    z = os.path.abspath(os.path.join(work, s + ".zip"))
    times = {t: [] for t in have}
    rss = {t: 0 for t in have}
    for i in range(runs):
        for t in ["ours", "unzip", "7z", "bsdtar"]:
            if t not in have:
                continue
            if t in ("7z", "bsdtar") and i % 2:   # peers for comparison, fewer rounds
                continue
            target = os.path.abspath(os.path.join(work, "out-" + t))
            e, m = run(tools[t](z, target), target)
            times[t].append(e)
            rss[t] = max(rss[t], m)
        if i == 0:
            check_same(os.path.join(work, "out-ours"), os.path.join(work, "out-unzip"))
    results[s] = {t: (statistics.median(times[t]), rss[t]) for t in have}
    size = os.path.getsize(z)
    print(f"{s:7s} archive {size / 1e6:7.1f} MB")
    for t in ["ours", "unzip", "7z", "bsdtar"]:
        if t in have:
            med, m = results[s][t]
            print(f"  {t:7s} median {med * 1000:8.1f} ms  peak RSS {m / 1024:7.1f} MiB  "
                  f"({len(times[t])} runs)")
    for t in ["unzip", "7z", "bsdtar"]:
        if t in have:
            print(f"  {t}/ours time ratio: {results[s][t][0] / results[s]['ours'][0]:.2f}")

ratio = min(results[s]["unzip"][0] / results[s]["ours"][0] for s in sets)
mem = max(results[s]["ours"][1] / results[s]["unzip"][1] for s in sets)
for t in ["7z", "bsdtar"]:
    if t in have:
        print(f"extract-vs-{t}: {min(results[s][t][0] / results[s]['ours'][0] for s in sets):.2f}")
print(f"peak-rss-vs-unzip: {mem:.2f}")
print(f"extract-vs-unzip: {ratio:.2f}")
EOF
