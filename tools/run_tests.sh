#!/usr/bin/env bash
# Installs what the tests need (only what is missing), builds a Release tree
# in build-tests/ and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake g++ googletest libgmock-dev libgtest-dev libbenchmark-dev clang-14 libclang-rt-14-dev)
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

jobs=4
cmake -S . -B build-tests -DCMAKE_BUILD_TYPE=Release
cmake --build build-tests -j"$jobs"
ctest --test-dir build-tests --output-on-failure -j"$jobs"
