#!/usr/bin/env bash
# Groups fuzz findings by cause: reruns each saved input through its target
# and prints the first error line (sanitizer report with the first frame in
# src/, or the round-trip failure with its cause from classify_jpeg.py).
#
#   fuzz/triage.sh [FILE...]     (default: everything in fuzz/findings)
# Files are named compress_* or decompress_* after their target; *.jpg and
# *.tsy are whole files, anything else a raw fuzz input.
# Environment: FUZZ_BUILD_DIR as for run_fuzzers.sh.
set -uo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
[ $# -gt 0 ] || set -- "$root"/fuzz/findings/*

# A frame may declare far more memory than any machine has; the library must
# then report "out of memory error". Refused mallocs return null instead of
# ending the run, like on a machine without that memory.
export ASAN_OPTIONS=${ASAN_OPTIONS:-allocator_may_return_null=1:max_allocation_size_mb=1024}

for input in "$@"; do
  [ -f "$input" ] || continue
  case $(basename "$input") in
    decompress_*) target=decompress ;;
    *) target=compress ;;
  esac
  run_input=$input
  if [[ $input == *.jpg || $input == *.tsy ]]; then
    # A whole file: the target adds the two identifying bytes itself.
    run_input=$(mktemp)
    tail -c +3 "$input" >"$run_input"
  fi
  log=$(timeout 60 "$build/fuzz/fuzz_$target" -runs=1 "$run_input" 2>&1)
  [ "$run_input" = "$input" ] || rm -f "$run_input"
  cause=$(printf '%s\n' "$log" | grep -m1 -E 'ERROR: (AddressSanitizer|LeakSanitizer)|runtime error|round trip broken|out-of-memory|timeout|uncaught|terminate' |
    sed -E 's/==[0-9]+==//; s/0x[0-9a-f]+/ADDR/g')
  frame=$(printf '%s\n' "$log" | grep -m1 -E '#[0-9]+ .* in .*/src/' | sed -E 's/.* in ([^ ]+) .*\/(src\/[^ ]+).*/\1 \2/')
  [ -n "$cause" ] || cause="no failure on rerun"
  if [[ $cause == *"round trip broken"* ]]; then
    frame=$(python3 "$root/fuzz/classify_jpeg.py" "$input" | sed 's/^[^:]*: //; s/ \[.*//')
  fi
  printf '%s\t%s\t%s\n' "$cause" "$frame" "$(basename "$input")"
done | sort | awk -F'\t' '
  { key = $1 " | " $2; if (!(key in count)) { order[++n] = key; first[key] = $3 } count[key]++ }
  END { for (i = 1; i <= n; i++) printf "%4d  %s\n      e.g. %s\n", count[order[i]], order[i], first[order[i]] }'
