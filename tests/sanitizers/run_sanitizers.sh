#!/usr/bin/env bash
# Builds the library, the program and the unit-test programs with clang++-14's
# AddressSanitizer and UndefinedBehaviorSanitizer (it compiles them in half
# the time g++ takes), then runs the test programs; any report fails the run.
# The Python tests and fuzzers are left to their own entries.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
out=${1:?usage: run_sanitizers.sh BUILD_DIR}
jobs=${SANITIZER_JOBS:-4}
cxx=clang++-14
# Line tables only: the reports' stacks need no more, and compiling is faster.
flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -O1 -gline-tables-only"
mkdir -p "$out"
if ! echo 'int main() { return 0; }' | "$cxx" -x c++ $flags - -o "$out/probe" 2>/dev/null; then
  echo "skipped: $cxx cannot link with -fsanitize=address,undefined (clang-14 or libclang-rt-14-dev missing)"
  exit 77
fi
programs=(test_streams test_jpeg test_analysis test_coder test_format test_driver test_api test_capi
          one_shot_out_of_memory)
# A build type without flags of its own: the flags above are the only
# optimisation ones, and assertions stay on (an empty type becomes Release).
cmake -S "$root" -B "$out" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG= \
  "-DCMAKE_CXX_FLAGS=$flags" \
  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=address,undefined \
  -DTESSARY_PYTHON=OFF -DTESSARY_BENCH=OFF -DTESSARY_INSTALL=OFF >/dev/null
cmake --build "$out" -j"$jobs" --target tessary "${programs[@]}" >/dev/null
# Some tests ask for more memory than there is, and expect the refusal.
export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1:abort_on_error=0:exitcode=66"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:exitcode=66"
for program in "${programs[@]}"; do
  path=$(find "$out/tests" -maxdepth 1 -name "$program" -type f)
  echo "== $program"
  if [[ $program == test_* ]]; then
    "$path" --gtest_brief=1
  else
    "$path"
  fi
done
