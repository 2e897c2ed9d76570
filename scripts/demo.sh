#!/usr/bin/env bash
# The self-extractor in one command: installs what the build needs, builds the stub and the
# packager in Release, packages the sample folder demo/ into build/demo/demo-sfx, describes it
# with "sfxpack info", and runs it. On a terminal the dialog appears there; without one the
# file runs unattended with "-AUTO <folder>" and the unpacked files are listed.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
echo "== building the stub and the packager (Release, build/demo)"
mkdir -p build/demo
if ! { cmake -S . -B build/demo -G Ninja -DCMAKE_BUILD_TYPE=Release -DSFX_TESTS=OFF &&
       cmake --build build/demo --target sfxstub sfxpack; } >build/demo/build.log 2>&1; then
  cat build/demo/build.log
  exit 1
fi

# Host paths become DOS paths with the drive map's default: C: is the root.
dos_path() { printf 'C:%s' "$1" | tr '/' '\\'; }

out=build/demo/demo-sfx
unpacked="$(pwd)/build/demo/unpacked"
build/demo/tools/sfxpack/sfxpack -o "$out" \
  --folder "$(dos_path "$unpacked")" \
  --message "This is the demonstration of the self-extractor: it unpacks a README and a folder of notes into the folder you choose." \
  demo
echo "== sfxpack info $out"
build/demo/tools/sfxpack/sfxpack info "$out"

# The self-extractor's exit status: 0 unpacked, 1 cancelled or closed, 2 an error.
status=0
if [ -t 0 ] && [ -t 1 ]; then
  echo "== running $out (the default folder is $unpacked)"
  "$out" || status=$?
  target="$unpacked"
else
  target="$(mktemp -d "${TMPDIR:-/tmp}/sfx-demo-XXXXXX")"
  echo "== no terminal: running $out -AUTO $(dos_path "$target")"
  "$out" -AUTO "$(dos_path "$target")" || status=$?
fi
case $status in
  0) ;;
  1) echo "== the self-extractor was cancelled or closed before it unpacked (status 1)" ;;
  *) echo "== the self-extractor ended with status $status"; exit "$status" ;;
esac
if [ -d "$target" ]; then
  echo "== unpacked into $target:"
  (cd "$target" && find . -mindepth 1 | sort)
fi
