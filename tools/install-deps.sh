#!/usr/bin/env bash
# Installs what the build and the tests need on Debian 12 (run as root).
set -euo pipefail
packages=(cmake ninja-build g++ clang binutils libgtest-dev libgmock-dev libbenchmark-dev ccache
  libocct-foundation-dev libocct-modeling-data-dev libocct-modeling-algorithms-dev libocct-data-exchange-dev
  libtbb-dev  # Open CASCADE's CMake config names the TBB link libraries
  pkg-config  # the install test compiles an example with the installed .pc files
  libopenmpi-dev openmpi-bin  # the message-passing glue over OpenMPI and mpirun
  libcgal-dev  # the independent checker of the cleaner bench's quick test (the full bench installs its own extras)
  python3-numpy  # the decimation bench's checker, run by its quick test
  locales)    # the decimal-comma locale below
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
# A decimal-comma locale, so the tests that read and write numbers under one
# run instead of skipping.
if ! locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; then
  localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi
