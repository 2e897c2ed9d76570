#!/usr/bin/env bash
# The docs' screenshots of the Windows stub's main dialog: builds the stub (MinGW-w64) and the
# packager (build/screenshot), packages the sample folder demo/, shows it under Wine in a
# virtual X server and writes the dialog's pixels as a PNG (default docs/windows-main-dialog.png);
# then the same with a publisher's icon and names (default docs/windows-branded-dialog.png).
#   windows-screenshot.sh [PLAIN.png [BRANDED.png]]
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-docs/windows-main-dialog.png}
branded=${2:-docs/windows-branded-dialog.png}
bash scripts/setup.sh
mkdir -p build/screenshot "$(dirname "$out")"
if ! { cmake -S . -B build/screenshot -G Ninja -DCMAKE_BUILD_TYPE=Release -DSFX_TESTS=OFF &&
       cmake --build build/screenshot --target sfxpack mkbuiltin sfxstub_windows; } >build/screenshot/build.log 2>&1; then
  cat build/screenshot/build.log
  exit 1
fi
# Each picture is the Wine tests' screenshot mode over this build: screenshot FILE [--branded].
screenshot() {
  python3 tests/win32/wine_test.py \
    --stub build/screenshot/windows/src/sfx/sfxstub.exe --probe build/screenshot/windows/src/sfx/sfxprobe.exe \
    --sfxpack build/screenshot/tools/sfxpack/sfxpack --mkbuiltin build/screenshot/tools/mkbuiltin/mkbuiltin \
    --pestub src/win16/win32/stub/pestub.py --work build/screenshot/wine --screenshot "$@"
}
screenshot "$out"
screenshot "$branded" --branded
