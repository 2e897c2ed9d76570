#!/usr/bin/env bash
# The README's picture of the dialog in a terminal: builds the stub and the packager as the demo
# does (build/demo), packages the sample folder demo/, runs it in xterm (80x25, UTF-8) on a
# virtual X server and writes the window's pixels as a PNG (default docs/terminal-main-dialog.png).
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-docs/terminal-main-dialog.png}
bash scripts/setup.sh
mkdir -p build/demo "$(dirname "$out")"
if ! { cmake -S . -B build/demo -G Ninja -DCMAKE_BUILD_TYPE=Release -DSFX_TESTS=OFF -DSFX_WINDOWS_STUB_BUILD=OFF &&
       cmake --build build/demo --target sfxpack; } >build/demo/build.log 2>&1; then
  cat build/demo/build.log
  exit 1
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/sfx-screenshot-XXXXXX")
build/demo/tools/sfxpack/sfxpack -q -o "$work/setup" --folder 'C:\tmp\demo' --run welcome.sh demo/

# A display of its own: Xvfb writes the number it took to the descriptor it is given.
exec 3<> <(:)
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
read -r -t 20 display <&3 || { cat "$work/xvfb.log"; kill "$xvfb"; exit 1; }
export DISPLAY=":$display"
cleanup() {
  [ -n "${term:-}" ] && kill "$term" 2>/dev/null
  kill "$xvfb" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

(cd "$work" && exec env LANG=C.UTF-8 LC_ALL=C.UTF-8 xterm -geometry 80x25+0+0 -u8 \
    -fa 'DejaVu Sans Mono' -fs 12 -bg black -fg grey -title setup \
    -e env TERM=xterm-256color ./setup) &
term=$!
window=$(xdotool search --sync --onlyvisible --pid "$term" | head -n 1)
sleep 2  # the dialog is drawn within a moment of the window showing
xwd -silent -id "$window" >"$work/shot.xwd"
python3 - "$work/shot.xwd" "$out" <<'PY'
import struct, sys
sys.path.insert(0, "tests/win32")
from wine_test import crop_xwd, write_png
data = open(sys.argv[1], "rb").read()
width, height = struct.unpack_from(">25I", data, 0)[4:6]
write_png(sys.argv[2], *crop_xwd(data, 0, 0, width, height))
print("screenshot: " + sys.argv[2])
PY
