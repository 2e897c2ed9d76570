#!/usr/bin/env bash
# Installs the packages with apt-get. "setup.sh demo": only what scripts/demo.sh needs to build
# and run the Linux demo (a C++ compiler, CMake, Ninja, ncurses, zlib). No word: every package
# the build, the tests, the fuzzers, the benchmarks and the screenshots need.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail
DEMO_PACKAGES=(
  build-essential cmake ninja-build
  zlib1g-dev libncurses-dev
)
PACKAGES=(
  "${DEMO_PACKAGES[@]}" pkg-config
  clang libclang-rt-14-dev llvm
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libdeflate-dev libzopfli-dev
  tmux zip unzip 7zip libarchive-tools python3 locales
  time
  xvfb xterm xdotool x11-apps x11-utils fonts-dejavu-core
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix libz-mingw-w64-dev wine64 fonts-wine
  osslsigncode openssl icoutils dosbox
  wine32:i386
)
case "${1:-}" in
  "") ;;
  demo) PACKAGES=("${DEMO_PACKAGES[@]}") ;;
  *) echo "usage: setup.sh [demo]" >&2; exit 2 ;;
esac
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  # Wine's 32-bit loader (the 32-bit Windows stub runs under it) is a package of the i386
  # architecture, which must be known before the package lists are read.
  if printf '%s\n' "${missing[@]}" | grep -q ':i386$' &&
     ! dpkg --print-foreign-architectures | grep -qx i386; then
    $SUDO dpkg --add-architecture i386
  fi
  # Several builds may install at once on one machine: wait for the package lock, never fail on it.
  $SUDO apt-get -o DPkg::Lock::Timeout=900 update
  $SUDO apt-get -o DPkg::Lock::Timeout=900 install -y --no-install-recommends "${missing[@]}"
fi
# The locales the name tests run the Windows stub in (Russian and Japanese, where the system's
# ANSI code page is 1251 and 932), made when the system does not have them yet.
if [ "${1:-}" = "" ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  for loc in ru_RU ja_JP; do
    locale -a 2>/dev/null | grep -qi "^${loc}\.utf-\?8$" || $SUDO localedef -i "$loc" -f UTF-8 "$loc.UTF-8"
  done
fi
