#!/usr/bin/env bash
# Replays the fuzz corpora as a regression test (no fuzzing): every fuzz/<name>/corpus through
# each of BUILD_DIR's fuzz_<name>* binaries, and for the decoder also the third-party DEFLATE
# streams of ../shared/corpus/deflate/streams, for sfxpack's ZIP reading the archives of
# ../shared/corpus/zip (when present). Exits nonzero on the first crash.
# Usage: fuzz/replay.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: fuzz/replay.sh BUILD_DIR}
root=$(cd "$(dirname "$0")/.." && pwd)
corpus_dir=${SFX_CORPUS_DIR:-$root/../shared/corpus}
status=0
log=$(mktemp)
for folder in "$root"/fuzz/*/; do
  name=$(basename "$folder")
  inputs=()
  [ -d "$folder/corpus" ] && inputs+=("$folder/corpus")
  if [ "$name" = decoder ] && [ -d "$corpus_dir/deflate/streams" ]; then
    inputs+=("$corpus_dir/deflate/streams")
  fi
  if [ "$name" = sfxpackzip ] && [ -d "$corpus_dir/zip" ]; then
    inputs+=("$corpus_dir/zip")
  fi
  [ ${#inputs[@]} -gt 0 ] || continue
  found=0
  for binary in "$build"/fuzz/"$name"/fuzz_"$name"*; do
    [ -x "$binary" ] || continue
    found=1
    files=()
    for dir in "${inputs[@]}"; do
      while IFS= read -r -d '' f; do files+=("$f"); done < <(find "$dir" -type f -print0 | sort -z)
    done
    echo "replay: $(basename "$binary"): ${#files[@]} inputs"
    # Inputs as arguments: each is run once, nothing is mutated or written.
    if ! ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0} "$binary" -runs=1 "${files[@]}" > "$log" 2>&1; then
      echo "replay: $(basename "$binary") FAILED"; tail -n 30 "$log"; status=1
    fi
    rm -f "$log"
  done
  [ $found -eq 1 ] || echo "replay: no fuzz_$name binaries in $build/fuzz/$name"
done
exit $status
