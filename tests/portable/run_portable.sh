#!/usr/bin/env bash
# Builds the library's tests as plain standard C++17 (TESSARY_PORTABLE: no
# 128-bit integers, inline assembly, vector extensions or SSE2, and one
# version of the coding loops) and runs them: every other build compiles the
# fast paths, so the fallbacks would go untested. The coder, JPEG and format
# tests hold the conformance vectors, the golden and recorded outputs and the
# round trips (through the portable program too): the bytes must not change.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
out=${1:?usage: run_portable.sh BUILD_DIR}
defines="-DTESSARY_PORTABLE -DTESSARY_NO_DISPATCH"
cmake -S "$root" -B "$out" -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS=$defines -pedantic-errors" \
  -DTESSARY_PYTHON=OFF -DTESSARY_BENCH=OFF >/dev/null
cmake --build "$out" -j"${PORTABLE_JOBS:-4}" --target tessary test_coder test_jpeg test_format >/dev/null
if nm -C "$out/tests/test_format" | grep 'arch_x86_64_v3' >/dev/null; then  # not -q: nm's SIGPIPE would fail the pipe
  echo "the portable build still holds dispatched versions" >&2
  exit 1
fi

# -pedantic-errors rejects __int128 but lets the other extensions through:
# the sources as this build preprocesses them must not hold them, nor the
# counting and byte-swapping builtins, which common/bit_length.h replaces.
mkdir -p "$out/preprocessed"
printf '%s\n' "$root"/src/{common,codec,streams,jpeg,analysis,coder,format,driver}/*.cpp |
  xargs -P "${PORTABLE_JOBS:-4}" -I{} sh -c 'g++ -std=c++17 $1 -I"$2/include" -I"$2/src" -E "$3" \
    -o "$4/preprocessed/$(basename "$3").ii"' _ "$defines" "$root" {} "$out"
found=$(awk -v own="\"$root/" '/^# [0-9]+ "/ { ours = index($3, own) == 1; next } ours' "$out"/preprocessed/*.ii |
  { grep -Eo '\b(__int128|asm|__asm|__asm__|vector_size|__builtin_convertvector|__builtin_shuffle|__builtin_(clz|ctz|bswap)[a-z0-9]*|__builtin_ia32_[a-z0-9_]+|_mm_[a-z0-9_]+|__m128i?)\b' || true; } |
  sort -u)
if [[ -n $found ]]; then
  echo "the portable build still uses:" $found >&2
  exit 1
fi

for area in coder jpeg format; do
  "$out/tests/test_$area" --gtest_brief=1
done
