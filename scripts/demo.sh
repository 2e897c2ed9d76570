#!/usr/bin/env bash
# The self-extractor in one command: installs what the Linux demo needs (scripts/setup.sh demo),
# builds the packager and its stub in Release (build/demo), packs the sample folder demo/ into
# a self-extractor and takes a short tour of it: --list, --test, --test of an encrypted copy
# with its password file and with a wrong one, then the dialog on a terminal (without one:
# --target into a fresh folder), where demo/welcome.sh runs when the files are unpacked.
# SFX_DEMO_BUILD=DIR uses the sfxpack of an existing build folder instead (nothing installed,
# nothing built), and writes the demo's files there.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -n "${SFX_DEMO_BUILD:-}" ]; then
  build=$SFX_DEMO_BUILD
else
  build=build/demo
  bash scripts/setup.sh demo
  echo "== building the packager and its stub (Release, $build)"
  mkdir -p "$build"
  if ! { cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSFX_TESTS=OFF \
           -DSFX_WINDOWS_STUB_BUILD=OFF &&
         cmake --build "$build" --target sfxpack; } >"$build/build.log" 2>&1; then
    cat "$build/build.log"
    exit 1
  fi
fi
sfxpack=$build/tools/sfxpack/sfxpack
[ -x "$sfxpack" ] || { echo "demo.sh: no packager at $sfxpack" >&2; exit 1; }

# The folder the dialog proposes is a DOS path: C: is the root.
dos_path() { printf 'C:%s' "$1" | tr '/' '\\'; }

out=$build/demo-sfx
unpacked="$(cd "$build" && pwd)/unpacked"
message="This is the demonstration of the self-extractor: it unpacks a README and a folder of notes into the folder you choose, then runs welcome.sh there."
echo "== sfxpack -o $out --folder '$(dos_path "$unpacked")' --run welcome.sh --message '...' demo/"
"$sfxpack" -o "$out" --folder "$(dos_path "$unpacked")" --run welcome.sh --message "$message" demo/

echo
# A step of the tour: its command line as the heading, then what it prints.
step() { echo "== $*"; "$@"; }
step "$out" --list
echo
step "$out" --test
echo

# The same files behind a password (the first line of a file; never shown or logged).
locked=$build/demo-sfx-locked
printf 'open sesame\n' >"$build/demo-password"
echo "== sfxpack -q -o $locked --password-file $build/demo-password demo/"
"$sfxpack" -q -o "$locked" --password-file "$build/demo-password" demo/
step "$locked" --test --password-file "$build/demo-password"
printf 'not the password\n' >"$build/demo-wrong-password"
wrong=0
step "$locked" --test --password-file "$build/demo-wrong-password" 2>&1 || wrong=$?
echo "== a wrong password: status $wrong"
echo

# The self-extractor's exit status: 0 unpacked, 1 cancelled or closed, 2 an error, other: the
# status of welcome.sh.
status=0
if [ -t 0 ] && [ -t 1 ]; then
  rm -rf "$unpacked"
  echo "== $out   (the dialog: Enter unzips into $unpacked, Esc closes)"
  sleep 2
  "$out" || status=$?
else
  target="$(mktemp -d "${TMPDIR:-/tmp}/sfx-demo-XXXXXX")"
  echo "== no terminal for the dialog: $out --target $target"
  "$out" --target "$target" || status=$?
fi
echo
case $status in
  0) echo "== done (status 0)" ;;
  1) echo "== the self-extractor was closed before it unpacked (status 1)" ;;
  *) echo "== the self-extractor ended with status $status"; exit "$status" ;;
esac
