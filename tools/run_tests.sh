#!/usr/bin/env bash
# Installs what the tests need (only what is missing), builds a Release tree
# in build-tests/ and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake g++ pkg-config googletest libgmock-dev libgtest-dev libbenchmark-dev clang-14 libclang-rt-14-dev
          python3-dev python3-venv python3-setuptools python3-wheel python3-mypy mount
          libjpeg-turbo-progs imagemagick libimage-exiftool-perl
          pybind11-dev python3-pybind11 python3-dask python3-distributed python3-pytest python3-pil)
# The Debian package test: building, checking and installing into a fresh root.
packages+=(debhelper dh-python lintian mmdebstrap)
missing=()
for package in "${packages[@]}"; do
  dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
done
if ((${#missing[@]})); then
  sudo=""
  [[ $(id -u) -ne 0 ]] && sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -q
  $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

jobs=$(nproc 2>/dev/null || echo 2)
((jobs > 8)) && jobs=8
cmake -S . -B build-tests -DCMAKE_BUILD_TYPE=Release -DTESSARY_PYTHON=ON -DTESSARY_BENCH=ON
cmake --build build-tests -j"$jobs"
ctest --test-dir build-tests --output-on-failure -j"$jobs" --no-tests=error
