#!/usr/bin/env bash
# Installs every package the build, the tests, the fuzzers and the benchmarks need.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail
PACKAGES=(
  build-essential cmake ninja-build pkg-config
  clang libclang-rt-14-dev llvm
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  zlib1g-dev libncurses-dev libdeflate-dev libzopfli-dev
  tmux zip unzip 7zip libarchive-tools python3
  time
  xvfb xterm xdotool x11-apps
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix wine64 fonts-wine osslsigncode openssl dosbox
)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  # Several builds may install at once on one machine: wait for the package lock, never fail on it.
  $SUDO apt-get -o DPkg::Lock::Timeout=900 update
  $SUDO apt-get -o DPkg::Lock::Timeout=900 install -y --no-install-recommends "${missing[@]}"
fi
