#!/usr/bin/env bash
# Installs the build tree into a scratch prefix, then builds and runs an outside
# program against it three ways: the CMake package, pkg-config, and
# add_subdirectory from a parent project; and a C program against the shared
# library with pkg-config and with the CMake package, and Python's ctypes.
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
ls "$prefix"/include/tessary/tessary_c.h "$prefix"/include/tessary/tessary_version.h "$prefix"/lib*/libtessary.so \
  "$prefix"/lib*/libtessary.so.[0-9] "$prefix"/lib*/pkgconfig/tessary-c.pc >/dev/null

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

# The C interface, from the shared library only.
libdir=$(dirname "$(ls "$prefix"/lib*/libtessary.so)")
# shellcheck disable=SC2046
gcc -std=c99 -Wall -Wextra -pedantic -Werror "$root/tests/capi/c_roundtrip.c" -o "$scratch/c_consumer" \
  $(PKG_CONFIG_PATH=$pc_dir pkg-config --cflags --libs tessary-c) -Wl,-rpath,"$libdir"
ldd "$scratch/c_consumer" | grep "libtessary.so.[0-9]* => $libdir/" >/dev/null || { echo "not linked to the installed library"; exit 1; }  # not -q: ldd's SIGPIPE would fail the pipe
"$scratch/c_consumer" "$sample"
cmake -S "$here/c_consumer" -B "$scratch/cmake_c_consumer" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$scratch/cmake_c_consumer" >/dev/null
"$scratch/cmake_c_consumer/c_consumer" "$sample"
python3 "$root/tests/capi/ctypes_roundtrip.py" "$(ls "$libdir"/libtessary.so.[0-9])" "$sample"

# Any minor version up to the installed one satisfies a request; another major does not.
version=$(sed -n 's/^Version: //p' "$pc_dir/tessary.pc")
major=${version%%.*} minor=${version#*.}
wanted="$major.0 $major.$minor $major.$((minor + 1)) $((major + 1)).0 $((major - 1)).0"
answers=$(cmake -S "$here/versions" -B "$scratch/versions" -DCMAKE_PREFIX_PATH="$prefix" "-DWANTED=${wanted// /;}" |
  sed -n 's/^-- \([0-9.]* [a-z]*\)$/\1/p' | tr '\n' ' ')
expected="$major.0 found $major.$minor found $major.$((minor + 1)) missing $((major + 1)).0 missing $((major - 1)).0 missing "
[ "$answers" = "$expected" ] || { echo "find_package versions: got '$answers', want '$expected'"; exit 1; }
echo "install test passed"
