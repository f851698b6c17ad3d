#!/usr/bin/env bash
# Builds the library's tests with only the portable version of the coding
# loops (TESSARY_NO_DISPATCH) and runs them: on an x86-64-v3 processor the
# rest of the suite runs the other version, and this one would go untested.
# The coder, JPEG and format tests hold the conformance vectors, the golden
# and recorded outputs and the round trips (through the portable program too).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
out=${1:?usage: run_portable.sh BUILD_DIR}
cmake -S "$root" -B "$out" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-DTESSARY_NO_DISPATCH \
  -DTESSARY_PYTHON=OFF -DTESSARY_BENCH=OFF >/dev/null
cmake --build "$out" -j"${PORTABLE_JOBS:-4}" --target tessary test_coder test_jpeg test_format >/dev/null
if nm -C "$out/tests/test_format" | grep 'arch_x86_64_v3' >/dev/null; then  # not -q: nm's SIGPIPE would fail the pipe
  echo "the portable build still holds dispatched versions" >&2
  exit 1
fi
for area in coder jpeg format; do
  "$out/tests/test_$area" --gtest_brief=1
done
