#!/usr/bin/env bash
# Extraction on one core against every core, in each of the stub's front ends and on both
# backends: the text set of bench/sets.sh (C and C++ headers cut into 4 MiB files, 64 MiB) at
# zip -6, packed for the Linux stub and for the Windows stub, then timed, alternating, into a
# fresh folder on the disk each time:
#   linux-host   --target DIR --jobs 1          against --jobs N (N the cores)
#   linux-auto   -AUTO DIR (the dialog's run, unattended) with SFX_JOBS=1 against the default
#   wine-host    the Windows stub under Wine, --target C:\DIR --jobs 1 against --jobs N
#   wine-auto    the Windows stub under Wine, -AUTO C:\DIR with SFX_JOBS=1 against the default
# (the Wine rows when wine64, Xvfb and the Windows stub are there; wall time of the whole
# process, Wine's start included, with a wineserver kept running and Wine drawing its own frames
# as the Wine tests have it: without a window manager an unmanaged window's hiding waits seconds).
# Every first run's tree is compared with the set. Prints a table of medians and, per row,
# jobs-speedup-ROW: R (the median of one core over that of every core); for Wine also net of
# Wine's own start (the median of a run that unzips one small file, subtracted from both).
# Usage: bench/jobs.sh [RUNS]   (default 5). SFX_JOBS_BUILD names a build folder to take the
# programs from (default: a Release build of its own, build/bench-jobs); SFX_JOBS_MIB the size
# of the set (default 64).
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
mib=${SFX_JOBS_MIB:-64}
build=${SFX_JOBS_BUILD:-build/bench-jobs}
if [ -z "${SFX_JOBS_BUILD:-}" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSFX_TESTS=OFF >/dev/null
  cmake --build "$build" -j "$(( $(nproc) > 8 ? 8 : $(nproc) ))" --target sfxstub sfxpack sfxstub_windows >/dev/null
fi
work=$(pwd)/build/bench-jobs-work
# shellcheck source=bench/sets.sh
source bench/sets.sh
make_text_set "$work" "$mib"
[ -f "$work/text-6.zip" ] || (cd "$work/text" && zip -q -r -X -6 "$work/text-6.zip.tmp" . && mv "$work/text-6.zip.tmp" "$work/text-6.zip")
sfxpack=$build/tools/sfxpack/sfxpack
"$sfxpack" -q -o "$work/text.sfx" --zip "$work/text-6.zip"
windows_stub=$build/windows/src/sfx/sfxstub.exe
if [ -f "$windows_stub" ]; then
  "$sfxpack" -q -o "$work/text.exe" --stub "$windows_stub" --zip "$work/text-6.zip"
  printf 'one small file\n' >"$work/one.txt"
  rm -f "$work/one.zip" && (cd "$work" && zip -q one.zip one.txt)
  "$sfxpack" -q -o "$work/one.exe" --stub "$windows_stub" --zip "$work/one.zip"
fi
trap 'rm -rf "$work"/out "$work"/prefix/drive_c/out' EXIT
echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"

python3 - "$work" "$runs" <<'EOF'
import os, shutil, statistics, subprocess, sys, tempfile, time
sys.path.insert(0, os.path.join(os.getcwd(), "tests", "support"))
import harness

work, runs = sys.argv[1], int(sys.argv[2])
cores = os.cpu_count()
base = dict(os.environ, WIN16_DRIVER="headless")
base.pop("SFX_JOBS", None)
out = os.path.join(work, "out")
rows = {  # row: (one core, every core), each (argv, settings, the folder written)
    "linux-host": (([f"{work}/text.sfx", "--target", out, "-q", "--jobs", "1"], {}, out),
                   ([f"{work}/text.sfx", "--target", out, "-q", "--jobs", str(cores)], {}, out)),
    "linux-auto": (([f"{work}/text.sfx", "-AUTO", "C:" + out.replace("/", "\\")], {"SFX_JOBS": "1"}, out),
                   ([f"{work}/text.sfx", "-AUTO", "C:" + out.replace("/", "\\")], {}, out)),
}
wine = shutil.which("wine64") or ("/usr/lib/wine/wine64" if os.access("/usr/lib/wine/wine64", os.X_OK) else None)
x = None
if os.path.isfile(f"{work}/text.exe") and wine and shutil.which("Xvfb"):
    x = harness.XServer()
    prefix = os.path.join(work, "prefix")
    base.update(WINEPREFIX=prefix, WINEDEBUG="-all", DISPLAY=x.name, WINEDLLOVERRIDES="mscoree,mshtml=")
    if not os.path.isfile(os.path.join(prefix, "x11.reg")):
        quiet = dict(stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)
        subprocess.run([wine, "wineboot", "-i"], env=base, **quiet)
        with open(os.path.join(prefix, "x11.reg"), "w") as f:
            f.write('REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Wine\\X11 Driver]\n"Managed"="N"\n"Decorated"="N"\n')
        subprocess.run([wine, "regedit", "/S", os.path.join(prefix, "x11.reg")], env=base, **quiet)
    # Kept running between the runs; it and Wine's other background processes inherit the
    # standard streams, so nothing of Wine's goes to a pipe (it would stay open after the run).
    server = os.path.join(os.path.dirname(os.path.realpath(wine)), "wineserver")
    server = server if os.access(server, os.X_OK) else "wineserver"
    subprocess.run([server, "-p"], env=base, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wout = os.path.join(prefix, "drive_c", "out")
    exe = f"{work}/text.exe"
    rows["wine-host"] = (([wine, exe, "--target", "C:\\out", "-q", "--jobs", "1"], {}, wout),
                         ([wine, exe, "--target", "C:\\out", "-q", "--jobs", str(cores)], {}, wout))
    rows["wine-auto"] = (([wine, exe, "-AUTO", "C:\\out"], {"SFX_JOBS": "1", "WIN16_UNATTENDED": "1"}, wout),
                         ([wine, exe, "-AUTO", "C:\\out"], {"WIN16_UNATTENDED": "1"}, wout))
    start = ([wine, f"{work}/one.exe", "--target", "C:\\out", "-q"], {}, wout)
else:
    print("wine-host, wine-auto: not measured (no wine64, no Xvfb or no Windows stub)")

def run(argv, settings, folder):
    shutil.rmtree(folder, ignore_errors=True)
    os.sync()
    with tempfile.TemporaryFile() as said:
        start = time.perf_counter()
        # No timeout: with one, the wait polls with sleeps that double up to 50 ms, and the
        # times come out in their steps.
        r = subprocess.run(argv, env=dict(base, **settings), stdin=subprocess.DEVNULL, stdout=said, stderr=said)
        elapsed = time.perf_counter() - start
        if r.returncode != 0:
            said.seek(0)
            sys.exit(f"failed ({r.returncode}): {' '.join(argv)}\n{said.read().decode(errors='replace')[:2000]}")
    return elapsed

times = {row: ([], []) for row in rows}
started = []
try:
    for n in range(runs):
        if x:
            started.append(run(*start))
        for row, ways in rows.items():
            for k, way in enumerate(ways if n % 2 == 0 else ways[::-1]):
                took = run(*way)
                if n == 0:
                    r = subprocess.run(["diff", "-r", "-q", os.path.join(work, "text"), way[2]], capture_output=True, text=True)
                    if r.returncode != 0:
                        sys.exit(f"{row}: the tree differs from the set:\n{r.stdout[:2000]}")
                times[row][k if n % 2 == 0 else 1 - k].append(took)
finally:
    if x:
        subprocess.run([server, "-k"], env=base, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        x.close()
print("%-12s %12s %12s   (median seconds of %d runs, the fastest in brackets; every core: %d)" %
      ("row", "one core", "every core", runs, cores))
for row, (one, every) in times.items():
    print("%-12s %12s %12s" % (row, "%.3f (%.3f)" % (statistics.median(one), min(one)),
                               "%.3f (%.3f)" % (statistics.median(every), min(every))))
if started:
    print("%-12s %12s              (Wine's start: a run that unzips one small file)" %
          ("wine-start", "%.3f (%.3f)" % (statistics.median(started), min(started))))
for row, (one, every) in times.items():
    print("jobs-speedup-%s: %.2f" % (row, statistics.median(one) / statistics.median(every)))
    if row.startswith("wine") and started:
        base_time = statistics.median(started)
        print("jobs-speedup-%s-net: %.2f" % (row, (statistics.median(one) - base_time) / (statistics.median(every) - base_time)))
EOF
