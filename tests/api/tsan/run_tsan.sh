#!/usr/bin/env bash
# Builds the library and the thread-safety check with clang++-14 and
# ThreadSanitizer, then runs it; any report fails the run.
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
out=${1:?usage: run_tsan.sh BUILD_DIR}
# Every object is compiled again: one left from a source since moved or
# removed would be linked too.
rm -rf "$out/obj"
mkdir -p "$out/obj"
printf '%s\n' "$root"/src/{common,codec,streams,jpeg,analysis,coder,format}/*.cpp "$root"/tests/api/thread_safety_check.cpp \
  "$root"/tests/api/tsan/tsan_main.cpp "$root"/tests/api/tsan/scan_bands_check.cpp \
  "$root"/tests/format/tsan/partitions_check.cpp |
  xargs -P "${TSAN_JOBS:-4}" -I{} sh -c 'clang++-14 -std=c++17 -O1 -g -fsanitize=thread \
    -I"$1/include" -I"$1/src" -I"$1/tests/api" -I"$1/tests/api/tsan" -c "$2" -o "$3/obj/$(echo "$2" | tr / _).o"' _ "$root" {} "$out"
checks="$out/obj/${root//\//_}_tests_"
lib=$(ls "$out"/obj/*.o | grep -v "^$checks")
clang++-14 -fsanitize=thread $lib "${checks}api_thread_safety_check.cpp.o" "${checks}api_tsan_tsan_main.cpp.o" \
  "${checks}api_tsan_scan_bands_check.cpp.o" -o "$out/tsan_check" -pthread
clang++-14 -fsanitize=thread $lib "${checks}format_tsan_partitions_check.cpp.o" -o "$out/tsan_partitions" -pthread
TSAN_OPTIONS="halt_on_error=1 exitcode=66" "$out/tsan_check" "$root/tests/fixtures/jpeg" "$root/tests/format/recorded"
# Files cut into bands, their bands coded and decoded on threads.
TSAN_OPTIONS="halt_on_error=1 exitcode=66" "$out/tsan_partitions" "$root/tests/fixtures/jpeg"
