#!/usr/bin/env bash
# Builds the fuzz targets with clang++-14 (libFuzzer, ASan, UBSan) into their
# own build directory and runs each for SECONDS, both at once, starting from a
# seed corpus made of the JPEG fixtures and of TSY files.
#
#   fuzz/run_fuzzers.sh SECONDS
#
# Environment: FUZZ_BUILD_DIR (default build-fuzz in the repository),
# FUZZ_SEED (libFuzzer's -seed; 0, the default, picks one), FUZZ_JOBS (build jobs, 4),
# FUZZ_KEEP_GOING=1 (fork mode: go on after a finding and collect them all),
# FUZZ_WORKERS (fuzzing processes per target, 1: SECONDS x FUZZ_WORKERS of CPU each).
# Findings are copied to fuzz/findings/; the exit status is non-zero on any.
set -euo pipefail

seconds=${1:?usage: run_fuzzers.sh SECONDS}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
findings=$root/fuzz/findings
cxx=${FUZZ_CXX:-clang++-14}

command -v "$cxx" >/dev/null || { echo "$cxx not found" >&2; exit 1; }
CXX=$cxx cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSARY_FUZZ=ON \
  -DTESSARY_TESTS=OFF >/dev/null
cmake --build "$build" -j"${FUZZ_JOBS:-4}" --target fuzz_compress fuzz_decompress tessary >/dev/null

# Seeds: the fixtures without their SOI, TSY files without their "TY".
work=$build/fuzz-run
rm -rf "$work/seeds" "$work/artifacts"
mkdir -p "$work/seeds/compress" "$work/seeds/decompress" "$work/corpus/compress" "$work/corpus/decompress" "$findings"
for jpg in "$root"/tests/fixtures/jpeg/*.jpg "$root"/tests/vectors/*.jpg; do
  [ -f "$jpg" ] || continue
  tail -c +3 "$jpg" >"$work/seeds/compress/$(basename "$jpg" .jpg)"
done
mkdir -p "$work/tsy"
for tsy in "$root"/tests/vectors/*.tsy; do
  [ -f "$tsy" ] && cp "$tsy" "$work/tsy/"
done
# TSY files of the fixtures, if the program can make them yet.
cp "$root"/tests/fixtures/jpeg/*.jpg "$work/tsy/" 2>/dev/null || true
"$build/tessary" -np -o "$work"/tsy/*.jpg >/dev/null 2>&1 </dev/null || true
# The same with a checksum block, under other names.
rm -rf "$work/tsy_checksum" && mkdir -p "$work/tsy_checksum"
for jpg in "$work"/tsy/*.jpg; do
  [ -f "$jpg" ] && cp "$jpg" "$work/tsy_checksum/checksum_$(basename "$jpg")"
done
"$build/tessary" -np -o --checksum "$work"/tsy_checksum/*.jpg >/dev/null 2>&1 </dev/null || true
mv "$work"/tsy_checksum/*.tsy "$work/tsy/" 2>/dev/null || true
# And cut into bands (3, and more bands than a small picture has rows).
for bands in 3 40; do
  rm -rf "$work/tsy_bands" && mkdir -p "$work/tsy_bands"
  for jpg in "$work"/tsy/*.jpg; do
    [ -f "$jpg" ] && cp "$jpg" "$work/tsy_bands/bands${bands}_$(basename "$jpg")"
  done
  "$build/tessary" -np -o --partitions=$bands "$work"/tsy_bands/*.jpg >/dev/null 2>&1 </dev/null || true
  mv "$work"/tsy_bands/*.tsy "$work/tsy/" 2>/dev/null || true
done
for tsy in "$work"/tsy/*.tsy; do
  [ -f "$tsy" ] || continue
  tail -c +3 "$tsy" >"$work/seeds/decompress/$(basename "$tsy" .tsy)"
done
# The arith_* fixtures seed the arithmetic-coded scans; one cut short inside
# its data as well, which the decoder reads on with zeros.
head -c 600 "$root/tests/fixtures/jpeg/arith_progressive.jpg" | tail -c +3 >"$work/seeds/compress/arith_cut"
# libFuzzer needs at least one input per target.
[ -n "$(ls "$work/seeds/decompress")" ] || printf '\x19' >"$work/seeds/decompress/version_only"
# A file whose extension block carries a refinement limit, even when no
# fixture needs one.
printf '\x01\x01\x00\x00\x03\xa9\x19' >"$work/seeds/decompress/extension_limit"
# And one whose checksum block follows it, even when the program cannot make one.
printf '\x01\x01\x00\x00\x03\xa9\x02\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x19' \
  >"$work/seeds/decompress/extension_and_checksum"
# A partition table of two empty bands, even when the program cannot make one.
printf '\x03\x00\x02\x00\x00\x00\x01\x00\x00\x00\x01\x19\x80\x80\x80' >"$work/seeds/decompress/partition_table"

run_target() {
  local target=$1 dict_args=() mode_args=()
  [ "$target" = compress ] && dict_args=(-dict="$root/fuzz/jpeg.dict")
  [ "$target" = decompress ] && dict_args=(-dict="$root/fuzz/tsy.dict")
  local workers=${FUZZ_WORKERS:-1}
  ((workers > 1)) && mode_args=(-fork="$workers")
  [ "${FUZZ_KEEP_GOING:-0}" = 1 ] && mode_args=(-fork="$workers" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1)
  mkdir -p "$work/artifacts/$target"
  "$build/fuzz/fuzz_$target" "${dict_args[@]}" "${mode_args[@]}" -max_total_time="$seconds" -timeout=25 \
    -rss_limit_mb=2560 -seed="${FUZZ_SEED:-0}" -print_final_stats=1 \
    -artifact_prefix="$work/artifacts/$target/" \
    "$work/corpus/$target" "$work/seeds/$target" >"$work/$target.log" 2>&1
}

# A frame may declare far more memory than any machine has; the library must
# then report "out of memory error". Refused mallocs return null instead of
# ending the run, like on a machine without that memory.
export ASAN_OPTIONS=${ASAN_OPTIONS:-allocator_may_return_null=1:max_allocation_size_mb=1024}

status=0
run_target compress & compress_pid=$!
run_target decompress & decompress_pid=$!
declare -A failed=([compress]=0 [decompress]=0)
wait "$compress_pid" || failed[compress]=1
wait "$decompress_pid" || failed[decompress]=1

for target in compress decompress; do
  echo "== fuzz_$target: $(grep -m1 -E '^stat::number_of_executed_units' "$work/$target.log" ||
    grep -E '^#[0-9]+: cov' "$work/$target.log" | tail -n 1 || echo 'no stats')"
  for artifact in "$work/artifacts/$target"/*; do
    [ -f "$artifact" ] || continue
    failed[$target]=1
    cp "$artifact" "$findings/${target}_$(basename "$artifact")"
    echo "finding: fuzz/findings/${target}_$(basename "$artifact")"
  done
  if [ "${failed[$target]}" != 0 ]; then
    status=1
    grep -E -m1 -A40 'ERROR: (AddressSanitizer|libFuzzer|UndefinedBehaviorSanitizer)|runtime error|round trip broken|deadly signal' \
      "$work/$target.log" | head -n 60 || tail -n 30 "$work/$target.log"
  fi
done
echo "logs: $work/compress.log $work/decompress.log"
exit "$status"
