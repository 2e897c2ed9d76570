#!/usr/bin/env bash
# Start-up cost and peak memory of a one-file self-extractor against Debian's unzipsfx with the
# same archive behind it. Builds sfxstub and sfxpack in Release, packs one small file, then runs
# both unattended into a fresh folder, alternating, RUNS times each (default 200), and prints the
# median wall time and the peak resident memory of each, then as its last two lines
#   startup-vs-unzipsfx: R   unzipsfx's median time / ours (1 or more: we start as fast)
#   startup-rss-vs-unzipsfx: M   our peak resident memory / unzipsfx's
# Usage: bench/startup.sh [runs]. Work files go to build/bench-startup/.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-200}
build=build/bench-startup
work=$(pwd)/$build/work
jobs=$(( $(nproc) > 8 ? 8 : $(nproc) ))

command -v unzipsfx >/dev/null || { echo "startup.sh: unzipsfx is not installed" >&2; exit 1; }
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSFX_TESTS=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target sfxstub sfxpack >/dev/null

rm -rf "$work" && mkdir -p "$work/one"
echo "one small file" > "$work/one/hello.txt"
(cd "$work/one" && zip -q ../one.zip hello.txt)
"$build/tools/sfxpack/sfxpack" -o "$work/one.sfx" --stub "$build/src/sfx/sfxstub" --overwrite --zip "$work/one.zip" >/dev/null
cat "$(command -v unzipsfx)" "$work/one.zip" > "$work/one.unzipsfx"
zip -q -A "$work/one.unzipsfx"
chmod +x "$work/one.unzipsfx"

python3 - "$work" "$runs" <<'EOF'
import os, shutil, statistics, subprocess, sys, time

work, runs = sys.argv[1], int(sys.argv[2])
out = os.path.join(work, "out")
tools = {
    "ours": [os.path.join(work, "one.sfx"), "-AUTO", "C:" + out],
    "unzipsfx": [os.path.join(work, "one.unzipsfx"), "-o", "-q", "-d", out],
}

def fresh():
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)

def run(cmd):
    fresh()
    start = time.perf_counter()
    subprocess.run(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, check=True)
    return time.perf_counter() - start

def peak_rss(cmd):
    fresh()
    rss = os.path.join(work, "rss")
    subprocess.run(["/usr/bin/time", "-f", "%M", "-o", rss] + cmd, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, check=True)
    with open(rss) as f:
        return int(f.read().split()[-1])

times = {t: [] for t in tools}
for _ in range(runs):
    for t, cmd in tools.items():
        times[t].append(run(cmd))
with open(os.path.join(out, "hello.txt")) as f:
    if f.read() != "one small file\n":
        sys.exit("startup.sh: the extracted file differs")
rss = {t: max(peak_rss(cmd) for _ in range(5)) for t, cmd in tools.items()}
for t in tools:
    print(f"{t:9s} median {statistics.median(times[t]) * 1000:6.2f} ms  peak RSS {rss[t] / 1024:5.2f} MiB")
print(f"startup-vs-unzipsfx: {statistics.median(times['unzipsfx']) / statistics.median(times['ours']):.2f}")
print(f"startup-rss-vs-unzipsfx: {rss['ours'] / rss['unzipsfx']:.2f}")
EOF
