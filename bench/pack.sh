#!/usr/bin/env bash
# Peak memory of sfxpack on a large input, against Info-ZIP's zip on the same data. Builds
# sfxpack in Release, makes SIZE MiB of data (default 1024: text that compresses, with a
# stretch of random bytes in every MiB), packs it from the file at level 6 and then again from
# a stored ZIP of it (--zip), and prints the wall time and peak resident memory of each, then as
# its last lines
#   pack-peak-rss-mb: N       sfxpack's peak resident memory packing the file
#   pack-zip-peak-rss-mb: N   the same for --zip of the stored archive
# Usage: bench/pack.sh [size-mib]. Work files go to build/bench-pack/ and are removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
size=${1:-1024}
build=build/bench-pack
work=$(pwd)/$build/work
jobs=$(( $(nproc) > 8 ? 8 : $(nproc) ))

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSFX_TESTS=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target sfxpack >/dev/null
pack=$(pwd)/$build/tools/sfxpack/sfxpack

rm -rf "$work" && mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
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
  printf '%-28s %8.2f s %10d KiB\n' "$label" "$seconds" "$kb"
  echo "$kb" > "$work/$label.kb"
}

echo "input: $size MiB"
measure "sfxpack (file, level 6)" "$pack" -q --level 6 -o "$work/out.sfx" "$work/data.bin"
if command -v zip >/dev/null; then
  (cd "$work" && measure "zip -6 (file)" zip -q -6 "$work/peer.zip" data.bin)
  rm -f "$work/peer.zip"
fi
rm -f "$work/out.sfx"
(cd "$work" && zip -q -0 stored.zip data.bin)
rm -f "$work/data.bin"
measure "sfxpack --zip (stored)" "$pack" -q -o "$work/again.sfx" --zip "$work/stored.zip"
echo "pack-peak-rss-mb: $(( $(cat "$work/sfxpack (file, level 6).kb") / 1024 ))"
echo "pack-zip-peak-rss-mb: $(( $(cat "$work/sfxpack --zip (stored).kb") / 1024 ))"
