#!/usr/bin/env bash
# Installs the build tree into a scratch prefix, then builds and runs an outside
# program against it three ways: the CMake package, pkg-config, and
# add_subdirectory from a parent project.
set -euo pipefail
build=${1:?usage: run_install_test.sh BUILD_DIR SCRATCH_DIR}
scratch=${2:?usage: run_install_test.sh BUILD_DIR SCRATCH_DIR}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
sample=$root/tests/fixtures/jpeg/baseline_420_q75.jpg
rm -rf "$scratch"
mkdir -p "$scratch"
prefix=$scratch/prefix

cmake --install "$build" --prefix "$prefix" >"$scratch/install.log"
for f in bin/tessary include/tessary/tessary.h share/man/man1/tessary.1 share/doc/tessary/LICENSE; do
  [ -e "$prefix/$f" ] || { echo "not installed: $f"; exit 1; }
done
ls "$prefix"/lib*/libtessary.a "$prefix"/lib*/cmake/tessary/tessaryConfig.cmake "$prefix"/lib*/pkgconfig/tessary.pc >/dev/null

cmake -S "$here/consumer" -B "$scratch/consumer" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$scratch/consumer" >/dev/null
"$scratch/consumer/consumer" "$sample"

pc_dir=$(dirname "$(ls "$prefix"/lib*/pkgconfig/tessary.pc)")
# shellcheck disable=SC2046
g++ -std=c++17 "$here/consumer/consumer.cpp" -o "$scratch/pc_consumer" \
  $(PKG_CONFIG_PATH=$pc_dir pkg-config --cflags --libs --static tessary)
"$scratch/pc_consumer" "$sample"

cmake -S "$here/parent" -B "$scratch/parent" -DTESSARY_SOURCE="$root" >/dev/null
cmake --build "$scratch/parent" -j4 --target parent_consumer >/dev/null
"$scratch/parent/parent_consumer" "$sample"
echo "install test passed"
