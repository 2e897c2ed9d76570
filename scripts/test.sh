#!/usr/bin/env bash
# Builds everything and runs the whole test suite twice: once with warnings as errors, once more
# under AddressSanitizer and UndefinedBehaviorSanitizer; then sfxpack's tests (its threads) and
# the stub's extraction on several cores under ThreadSanitizer, and replays the fuzz corpora
# through the fuzz targets (both built with clang). Installs what it needs first.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)

run_suite() {  # folder, extra cmake arguments...
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DSFX_WERROR=ON "$@"
  cmake --build "$dir" -j "$jobs"
  # Every case runs once and a failure fails the run. Only the cases labelled timing-sensitive
  # (a real terminal under tmux, an X server, Wine: they wait for screens with deadlines that a
  # machine loaded by the parallel run can miss) are given a second run, and their first
  # failure stays printed above and named below.
  if ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 600; then
    return 0
  fi
  local failed timing name
  failed=$(sed 's/^[0-9]*://' "$dir/Testing/Temporary/LastTestsFailed.log")
  timing=$(ctest --test-dir "$dir" -N -L timing-sensitive | sed -n 's/^ *Test *#[0-9]*: //p')
  for name in $failed; do
    if ! grep -qxF "$name" <<<"$timing"; then
      echo "== failed on the first run: $(echo $failed)"
      return 1
    fi
  done
  echo "== timing-sensitive cases failed on the first run (output above): $(echo $failed); once more"
  ctest --test-dir "$dir" --output-on-failure --rerun-failed --timeout 600
}

echo "== tests (warnings as errors)"
run_suite build/test
echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer"
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 run_suite build/sanitize -DSFX_SANITIZE=ON

echo "== sfxpack's tests and the stub's extraction on several cores under ThreadSanitizer"
# Every test that runs sfxpack, but the one that installs the whole build (not all of it is
# built); and e2e.jobs, whose runs with --jobs 8 must match those with --jobs 1 (a race report
# on standard error, or the exit status it sets, is a difference).
CC=clang CXX=clang++ cmake -S . -B build/tsan -G Ninja -DSFX_WERROR=ON -DSFX_TSAN=ON
cmake --build build/tsan -j "$jobs" --target tools_tests sfxstub sfxpack
TSAN_OPTIONS="halt_on_error=1 exitcode=66" ctest --test-dir build/tsan --output-on-failure -j "$jobs" \
  --timeout 600 -R '^(SfxPack|PackFixture|e2e\.jobs$)' -E '^SfxPackInstalled'

if [ -f fuzz/CMakeLists.txt ] && ls fuzz/*/CMakeLists.txt >/dev/null 2>&1; then
  echo "== fuzz corpus replay"
  CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DSFX_FUZZ=ON -DSFX_TESTS=OFF
  cmake --build build/fuzz -j "$jobs"
  bash fuzz/replay.sh build/fuzz
fi
echo "== all tests passed"
