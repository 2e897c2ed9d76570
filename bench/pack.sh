#!/usr/bin/env bash
# Packing: how small and how fast sfxpack packs, against 7-Zip's ZIP at -mx=9 and Info-ZIP's
# zip -6, on the sets of bench/peers.sh (bench/sets.sh: text, binary, small), and its peak
# memory on one large input. Builds sfxpack in Release, then per set:
#   size   7zz a -tzip -mx=9, and sfxpack at each of levels 9 to 12 (--best is 12), all cores;
#          the ZIP bytes (our file less its stub part) and the entries' data alone
#   time   zip -q -r -X -6, sfxpack --level 6 on all cores and with --jobs 1, alternating,
#          median of RUNS; the files of --jobs 1 and of all cores compared byte for byte
# then SIZE MiB of data (text that compresses, with a stretch of random bytes in every MiB)
# packed from the file at level 6 with --jobs 1 and all cores, and again from a stored ZIP of it
# (--zip). Every file made at the top level is checked with unzip -t. Prints a table and as its
# last lines
#   pack-size-vs-7zz-mx9: R   our ZIP bytes at the top level / 7-Zip's -mx=9 ZIP (worst set)
#   pack-time-vs-zip6: R      zip -6 time / ours at level 6 on all cores (worst set)
#   pack-peak-rss-mb: N       sfxpack's peak resident memory packing the large file (all cores)
#   pack-peak-rss-mb-sets: N  the same on the sets at level 6 (all cores; the largest)
#   pack-zip-peak-rss-mb: N   the same for --zip of the stored archive
# Usage: bench/pack.sh [RUNS] (default 3; about five minutes, most of it at the Zopfli levels).
# Settings: SFX_PACK_MIB (the large input, default 1024), SFX_PACK_LEVELS (the sizes' levels,
# default "9 10 11 12"), SFX_PEERS_SETS, SFX_PEERS_MIB, SFX_PEERS_SMALL (as in peers.sh; only
# the sets' names count: "text-6 small-0" measures text and small). The sets are kept in
# build/bench-peers/work (shared with peers.sh); other work files go to build/bench-pack/work and
# are removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}
size=${SFX_PACK_MIB:-1024}
levels=${SFX_PACK_LEVELS:-"9 10 11 12"}
mib=${SFX_PEERS_MIB:-64}
small_count=${SFX_PEERS_SMALL:-20000}
sets=$(for s in ${SFX_PEERS_SETS:-text binary small}; do echo "${s%-*}"; done | awk '!seen[$0]++' | xargs)
build=build/bench-pack
work=$(pwd)/$build/work
jobs=$(( $(nproc) > 8 ? 8 : $(nproc) ))

for tool in zip unzip 7zz /usr/bin/time python3; do
  command -v "$tool" >/dev/null || { echo "pack.sh: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSFX_TESTS=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target sfxpack >/dev/null
pack=$(pwd)/$build/tools/sfxpack/sfxpack
"$pack" --version | grep -q "10-12" || echo "pack.sh: this sfxpack has no levels 10-12 (libzopfli-dev)" >&2

source bench/sets.sh
make_sets "$(pwd)/build/bench-peers/work" "$mib" "$small_count"

rm -rf "$work" && mkdir -p "$work"
trap 'rm -rf "$work"' EXIT

echo "load: $(uptime | sed 's/.*load average: //')"
python3 - "$pack" "$(pwd)/build/bench-peers/work" "$work" "$runs" "$levels" $sets <<'EOF'
import os, statistics, subprocess, sys, time, zipfile

pack, sets_dir, work, runs, levels = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5].split()
sets = sys.argv[6:]
top = levels[-1]

def run(cmd, cwd=None):
    """Wall seconds and peak resident KiB of one run (through /usr/bin/time)."""
    rss_file = os.path.join(work, "rss")
    start = time.perf_counter()
    r = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", rss_file] + cmd, cwd=cwd,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    elapsed = time.perf_counter() - start
    if r.returncode != 0:
        sys.exit(f"failed ({r.returncode}): {' '.join(cmd)}\n{r.stderr.decode(errors='replace')[:2000]}")
    with open(rss_file) as f:
        return elapsed, int(f.read().split()[-1])

def archive_offset(path):
    out = subprocess.run([pack, "info", path], capture_output=True, text=True, check=True).stdout
    return int(next(l for l in out.splitlines() if l.startswith("archive-offset:")).split()[1])

def zip_bytes(path, ours):
    """The ZIP's bytes (ours: the file less the stub part) and its entries' data alone."""
    total = os.path.getsize(path) - (archive_offset(path) if ours else 0)
    with zipfile.ZipFile(path) as z:
        return total, sum(i.compress_size for i in z.infolist())

def fresh(path):
    if os.path.exists(path):
        os.remove(path)
    return path

def ours(level, out, jobs=None):
    return [pack, "-q", "--level", str(level)] + (["--jobs", str(jobs)] if jobs else []) + ["-o", out]

size_rows, time_rows, rss_sets = [], [], 0
for s in sets:
    src = os.path.join(sets_dir, s)
    # Sizes: one run each (the output does not depend on the run).
    seven = fresh(os.path.join(work, f"{s}-7zz.zip"))
    t7, _ = run(["7zz", "a", "-tzip", "-mx=9", "-bd", "-bso0", "-bsp0", seven, "."], cwd=src)
    row = {"set": s, "7zz": zip_bytes(seven, False), "7zz s": t7}
    for level in levels:
        out = fresh(os.path.join(work, f"{s}-{level}.sfx"))
        t, m = run(ours(level, out) + [src])
        row[level], row[level + " s"], row[level + " rss"] = zip_bytes(out, True), t, m
        if level == top:
            subprocess.run(["unzip", "-tqq", out], check=True)
        os.remove(out)
    os.remove(seven)
    size_rows.append(row)
    # Times: alternating, a different tool first in every round.
    tools = {
        "zip -6": lambda: run(["zip", "-q", "-r", "-X", "-6", fresh(os.path.join(work, "z.zip")), "."], cwd=src),
        "ours -6": lambda: run(ours(6, fresh(os.path.join(work, "n.sfx"))) + [src]),
        "ours -6 j1": lambda: run(ours(6, fresh(os.path.join(work, "1.sfx")), 1) + [src]),
    }
    names = list(tools)
    times = {t: [] for t in names}
    for i in range(runs):
        for k in range(len(names)):
            t = names[(i + k) % len(names)]
            e, m = tools[t]()
            times[t].append(e)
            if t == "ours -6":
                rss_sets = max(rss_sets, m)
    print(f"{s}: timed (load {os.getloadavg()[0]:.1f})", file=sys.stderr)
    with open(os.path.join(work, "n.sfx"), "rb") as a, open(os.path.join(work, "1.sfx"), "rb") as b:
        if a.read() != b.read():
            sys.exit(f"{s}: the file of --jobs 1 differs from the file of all cores")
    time_rows.append({"set": s, **{t: statistics.median(times[t]) for t in names}})

print(f"{'set':7s} {'packer':12s} {'ZIP bytes':>11s} {'data bytes':>11s} {'/7zz':>7s} {'data/7zz':>8s} {'s':>8s} {'peak MiB':>9s}")
for row in size_rows:
    z7, d7 = row["7zz"]
    print(f"{row['set']:7s} {'7zz -mx=9':12s} {z7:11d} {d7:11d} {'':>7s} {'':>8s} {row['7zz s']:8.2f}")
    for level in levels:
        z, d = row[level]
        print(f"{row['set']:7s} {'ours -' + level:12s} {z:11d} {d:11d} {z / z7:7.4f} {d / d7:8.4f} "
              f"{row[level + ' s']:8.2f} {row[level + ' rss'] / 1024:9.1f}")
print()
print(f"{'set':7s} {'zip -6 s':>9s} {'ours -6 s':>9s} {'--jobs 1 s':>10s} {'zip/ours':>8s} {'zip/jobs1':>9s}")
for row in time_rows:
    print(f"{row['set']:7s} {row['zip -6']:9.3f} {row['ours -6']:9.3f} {row['ours -6 j1']:10.3f} "
          f"{row['zip -6'] / row['ours -6']:8.2f} {row['zip -6'] / row['ours -6 j1']:9.2f}")
print(f"top level {top} data / 7zz data: {max(r[top][1] / r['7zz'][1] for r in size_rows):.4f} (worst set)")
with open(os.path.join(work, "results"), "w") as f:
    f.write(f"pack-size-vs-7zz-mx9: {max(r[top][0] / r['7zz'][0] for r in size_rows):.4f}\n")
    f.write(f"pack-time-vs-zip6: {min(r['zip -6'] / r['ours -6'] for r in time_rows):.2f}\n")
    f.write(f"pack-peak-rss-mb-sets: {rss_sets // 1024}\n")
EOF

python3 - "$work/data.bin" "$size" <<'PY'
import os, sys
path, mib = sys.argv[1], int(sys.argv[2])
text = b''.join(b'line %d of a text that compresses well enough\n' % i for i in range(20000))
with open(path, 'wb') as f:
    for _ in range(mib):
        block = (text[:(1 << 20) - 65536] + os.urandom(65536))
        f.write(block)
PY

measure() {  # label, command...
  local label=$1; shift
  /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null
  read -r seconds kb < "$work/time"
  printf '%-32s %8.2f s %10d KiB\n' "$label" "$seconds" "$kb"
  echo "$kb" > "$work/$label.kb"
}

echo
echo "input: $size MiB"
measure "sfxpack (file, level 6)" "$pack" -q --level 6 -o "$work/out.sfx" "$work/data.bin"
measure "sfxpack (file, level 6, jobs 1)" "$pack" -q --level 6 --jobs 1 -o "$work/out1.sfx" "$work/data.bin"
cmp -s "$work/out.sfx" "$work/out1.sfx" || { echo "pack.sh: --jobs 1 and all cores differ" >&2; exit 1; }
(cd "$work" && measure "zip -6 (file)" zip -q -6 "$work/peer.zip" data.bin)
rm -f "$work/peer.zip" "$work/out.sfx" "$work/out1.sfx"
(cd "$work" && zip -q -0 stored.zip data.bin)
rm -f "$work/data.bin"
measure "sfxpack --zip (stored)" "$pack" -q -o "$work/again.sfx" --zip "$work/stored.zip"
echo "load: $(uptime | sed 's/.*load average: //')"
grep -v sets "$work/results"
echo "pack-peak-rss-mb: $(( $(cat "$work/sfxpack (file, level 6).kb") / 1024 ))"
grep sets "$work/results"
echo "pack-zip-peak-rss-mb: $(( $(cat "$work/sfxpack --zip (stored).kb") / 1024 ))"
