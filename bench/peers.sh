#!/usr/bin/env bash
# Whole-process extraction speed and memory of the self-extractor against the extractors in
# Debian. Builds in Release (its own build folder), makes the sets from files of this machine
# (text: C and C++ headers cut into 4 MiB files; binary: the machine's larger programs and shared
# objects; small: at least 20,000 small files in their folders) as ZIP archives with Info-ZIP zip
# (text and binary stored and at level 6, small stored, at level 6 and at level 9), packs each
# with sfxpack, and then times, alternating and into fresh folders on the disk and in /dev/shm:
#   ours      the self-extractor, unattended (-AUTO FOLDER, no terminal)
#   unzip     unzip -qq -o
#   unzipsfx  Debian's unzipsfx with the same archive behind it (zip -A)
#   7zz       7zz x
#   bsdtar    bsdtar -x
#   zipfile   Python's zipfile (ZipFile.extractall)
#   ours-jN   the self-extractor in host mode on N cores (--target FOLDER --jobs N, N the number
#             of cores), when the stub has --jobs; "ours" is then --jobs 1 in host mode
#   ref       a straightforward extractor over libdeflate (bench/peers/RefExtract.cpp), when
#             libdeflate is installed: how fast this machine can extract, not a peer
# Every tool's first output of each set and destination is compared byte for byte with the
# files the set was made from. Prints a table (median seconds, MB/s of extracted data, the
# peer's time / ours, peak resident memory) and as its last lines
#   peak-rss-vs-unzip: M      our peak resident memory / unzip's (the largest over the sets)
#   extract-vs-best-peer: R   the fastest peer's median / ours (the smallest over the sets and
#                             both destinations; the reference extractor is no peer)
# and, with --jobs, the same two lines for --jobs 1 and for --jobs N (each with its label), and
# extract-vs-best-peer over the small and text sets alone.
# ripunzip (parallel extraction) is neither a Debian package nor an npm package, the only
# registries this machine reaches: there is no parallel reference, and the script says so.
# Usage: bench/peers.sh [RUNS]   (default 3; about five minutes). Settings: SFX_PEERS_SETS (e.g. "text-6 small-0"),
# SFX_PEERS_MIB (size of the text and binary sets, default 64), SFX_PEERS_SMALL (default 20000).
# Work files go to build/bench-peers/work and /dev/shm/sfx-peers-PID (removed at the end).
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}
build=build/bench-peers
work=$(pwd)/$build/work
mib=${SFX_PEERS_MIB:-64}
small_count=${SFX_PEERS_SMALL:-20000}
sets=${SFX_PEERS_SETS:-"text-6 binary-6 small-6 text-0 binary-0 small-9 small-0"}
jobs=$(( $(nproc) > 8 ? 8 : $(nproc) ))

for tool in zip unzip unzipsfx 7zz bsdtar /usr/bin/time python3; do
  command -v "$tool" >/dev/null || { echo "peers.sh: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSFX_BENCH=ON -DSFX_TESTS=OFF >/dev/null
targets="sfxstub sfxpack"
grep -q "build bench/peers/ref_extract:" "$build/build.ninja" && targets="$targets ref_extract"
# shellcheck disable=SC2086
cmake --build "$build" -j "$jobs" --target $targets >/dev/null
sfxpack=$build/tools/sfxpack/sfxpack
ref=$build/bench/peers/ref_extract
[ -x "$ref" ] || ref=

# Source folders, made once and kept (their archives depend on them): bench/sets.sh.
source bench/sets.sh
make_sets "$work" "$mib" "$small_count"

# Archives, and the self-extractors made from them: ours by sfxpack, unzipsfx's by prepending
# its stub and adjusting the offsets with zip -A.
for s in $sets; do
  src=${s%-*}; level=${s##*-}
  if [ ! -f "$work/$s.zip" ]; then
    (cd "$work/$src" && zip -q -r -X "-$level" "$work/$s.zip.tmp" . && mv "$work/$s.zip.tmp" "$work/$s.zip")
  fi
  "$sfxpack" -o "$work/$s.sfx" --zip "$work/$s.zip" >/dev/null
  cat /usr/bin/unzipsfx "$work/$s.zip" >"$work/$s.usfx" && chmod +x "$work/$s.usfx"
  zip -q -A "$work/$s.usfx" >/dev/null 2>&1
done

shm=/dev/shm/sfx-peers-$$
trap 'rm -rf "$shm" "$work"/out-*' EXIT
mkdir -p "$shm"

# Host mode with --jobs, when the stub has it (its usage text names it).
cores=$(nproc)
has_jobs=0
WIN16_DRIVER=headless "$build/src/sfx/sfxstub" --help 2>&1 | grep -q -- --jobs && has_jobs=1
if command -v ripunzip >/dev/null; then
  echo "ripunzip: $(command -v ripunzip) (not used as a reference yet)"
else
  echo "ripunzip: not packaged in Debian nor on npm (this machine's registries): no parallel reference"
fi
echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg) on $cores cores"

python3 - "$work" "$shm" "$runs" "$ref" "$has_jobs" "$cores" $sets <<'EOF'
import os, shutil, statistics, subprocess, sys, time

work, shm, runs, ref = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
has_jobs, cores = sys.argv[5] == "1", int(sys.argv[6])
sets = sys.argv[7:]

def dos(path):
    return "C:" + path.replace("/", "\\")

tools = {
    "ours":     lambda s, d: [f"{work}/{s}.sfx", "-AUTO", dos(d)],
    "zipfile":  lambda s, d: ["python3", "-c", "import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])",
                              f"{work}/{s}.zip", d],
    "unzip":    lambda s, d: ["unzip", "-qq", "-o", f"{work}/{s}.zip", "-d", d],
    "unzipsfx": lambda s, d: [f"{work}/{s}.usfx", "-qq", "-o", "-d", d],
    "7zz":      lambda s, d: ["7zz", "x", "-y", "-bd", "-bso0", "-bsp0", "-o" + d, f"{work}/{s}.zip"],
    "bsdtar":   lambda s, d: ["bsdtar", "-xf", f"{work}/{s}.zip", "-C", d],
}
ours = ["ours"]
if has_jobs:
    tools["ours"] = lambda s, d: [f"{work}/{s}.sfx", "--target", d, "--quiet", "--no-run", "--jobs", "1"]
    tools[f"ours-j{cores}"] = lambda s, d: [f"{work}/{s}.sfx", "--target", d, "--quiet", "--no-run",
                                            "--jobs", str(cores)]
    ours.append(f"ours-j{cores}")
if ref:
    tools["ref"] = lambda s, d: [os.path.abspath(ref), f"{work}/{s}.zip", d]
order = list(tools)
peers = ["unzip", "unzipsfx", "7zz", "bsdtar", "zipfile"]
env = dict(os.environ, WIN16_DRIVER="headless")

# Each run goes through /usr/bin/time for its peak RSS: the high-water mark a child reports to
# this forking parent would include the parent's own pages.
def run(cmd, target):
    shutil.rmtree(target, ignore_errors=True)
    os.makedirs(target)
    rss_file = target + ".rss"
    # The previous run's files are written back before this one starts, so that no tool pays
    # for the disk work of the one before it.
    os.sync()
    start = time.perf_counter()
    r = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", rss_file] + cmd, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env)
    elapsed = time.perf_counter() - start
    if r.returncode != 0 or (cmd[0].endswith(".sfx") and r.stderr.strip()):
        sys.exit(f"failed ({r.returncode}): {' '.join(cmd)}\n{r.stderr.decode(errors='replace')[:2000]}")
    with open(rss_file) as f:
        rss = int(f.read().split()[-1])
    return elapsed, rss

def check_same(source, target, tool):
    r = subprocess.run(["diff", "-r", "-q", source, target], capture_output=True, text=True)
    if r.returncode != 0:
        sys.exit(f"{tool}: extracted tree differs from {source}:\n" + r.stdout[:2000])

def tree_bytes(folder):
    return sum(os.path.getsize(os.path.join(d, f)) for d, _, fs in os.walk(folder) for f in fs)

print(f"{'set':10s} {'dest':5s} {'tool':9s} {'median s':>9s} {'MB/s':>8s} {'peer/ours':>9s} {'peak MiB':>9s}")
results = {}
for s in sets:
    source = os.path.join(work, s.rsplit("-", 1)[0])
    size = tree_bytes(source)
    for dest, root in (("disk", work), ("shm", shm)):
        times = {t: [] for t in order}
        rss = {t: 0 for t in order}
        for i in range(runs):
            for k in range(len(order)):       # a different tool goes first in every round
                t = order[(i + k) % len(order)]
                target = os.path.join(root, "out-" + t)
                e, m = run(tools[t](s, target), target)
                times[t].append(e)
                rss[t] = max(rss[t], m)
                if i == 0:
                    check_same(source, target, t)
        med = {t: statistics.median(times[t]) for t in order}
        results[(s, dest)] = (med, rss)
        for t in order:
            ratio = "" if t in ours else f"{med[t] / med['ours']:9.2f}"
            print(f"{s:10s} {dest:5s} {t:9s} {med[t]:9.3f} {size / med[t] / 1e6:8.1f} {ratio:>9s} "
                  f"{rss[t] / 1024:9.1f}", flush=True)

for o in ours:
    for t in peers + (["ref"] if ref else []):
        worst = min(results[k][0][t] / results[k][0][o] for k in results)
        best = max(results[k][0][t] / results[k][0][o] for k in results)
        print(f"{t}/{o} time ratio: {worst:.2f} to {best:.2f}")
print(f"load average at the end: {' '.join(open('/proc/loadavg').read().split()[:3])}")
for o in ours:
    label = "" if len(ours) == 1 else (" (--jobs 1)" if o == "ours" else f" (--jobs {cores})")
    mem = max(results[k][1][o] / results[k][1]["unzip"] for k in results)
    r = min(min(results[k][0][t] for t in peers) / results[k][0][o] for k in results)
    bar = [k for k in results if k[0].split("-")[0] in ("small", "text")]
    print(f"peak-rss-vs-unzip{label}: {mem:.2f}")
    if bar and len(bar) < len(results):
        rb = min(min(results[k][0][t] for t in peers) / results[k][0][o] for k in bar)
        print(f"extract-vs-best-peer{label}, small and text sets: {rb:.2f}")
    print(f"extract-vs-best-peer{label}: {r:.2f}")
EOF
