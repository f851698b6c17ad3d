#!/usr/bin/env bash
# Batch scaling: one `tessary -np -jN` over a folder of real photographs
# against N separate processes over the same files (`xargs -P N -n 1 tessary
# -np`), and against one file at a time (-j1). The photographs are the JPEG
# wallpapers of Debian's desktop background packages, each used as it is, as
# a second copy, made progressive and cut to a half and a quarter of its
# sides (jpegtran), so that the files are many and of varied sizes.
#
#   bench/batch_scaling.sh [-r REPEATS] [-n "4 8 15"] [-d] [-k] [SCRATCH_DIR]
#     -r N    repeats (default 5); each repeat runs -j1 once and, for every N,
#             both forms one after the other, in turns first
#     -n LIST the numbers of workers (default: 4, 8 and the number of cores)
#     -d      decompress the TSY files instead of compressing the JPEGs
#     -k      keep the scratch directory
#
# Compression writes each output beside its input in the scratch directory;
# outputs are removed between runs. Every figure is a wall time; the ratios
# are taken pair by pair within one repeat (so that a burst of load on a
# shared machine slows both sides) and their median is shown. `uptime` is
# printed before every repeat: on a busy machine the figures say little.
set -euo pipefail

repeats=5 keep=0 direction=compress
counts="4 8 $(nproc)"
while getopts "r:n:dk" opt; do
  case $opt in
    r) repeats=$OPTARG ;;
    n) counts=$OPTARG ;;
    d) direction=decompress ;;
    k) keep=1 ;;
    *) sed -n '2,20p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))

root=$(cd "$(dirname "$0")/.." && pwd)
build=${TESSARY_BENCH_BUILD:-$root/build-bench}
scratch=${1:-$(mktemp -d /tmp/tessary-batch.XXXXXX)}
mkdir -p "$scratch"
[ "$keep" = 1 ] || [ -n "${1:-}" ] || trap 'rm -rf "$scratch"' EXIT

for tool in jpegtran identify awk cmp xargs; do
  command -v "$tool" >/dev/null || { echo "missing tool: $tool (libjpeg-turbo-progs, imagemagick)" >&2; exit 1; }
done

# A build named by TESSARY_BENCH_BUILD is used as it is configured.
if [ -z "${TESSARY_BENCH_BUILD:-}" ]; then
  echo "building Release into $build" >&2
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTESSARY_TESTS=OFF >/dev/null
fi
cmake --build "$build" -j4 --target tessary >/dev/null
tessary=$build/tessary

# --- photographs -------------------------------------------------------------
photos=$scratch/photos
photo_dirs=(/usr/share/backgrounds /usr/share/wallpapers /usr/share/desktop-base)
if ! find "${photo_dirs[@]}" -name '*.jpg' -size +300k 2>/dev/null | grep -q .; then
  echo "installing wallpaper packages for real photographs" >&2
  export DEBIAN_FRONTEND=noninteractive
  { apt-get install -y --no-install-recommends mate-backgrounds plasma-workspace-wallpapers ||
    { apt-get update && apt-get install -y --no-install-recommends mate-backgrounds plasma-workspace-wallpapers; }; } \
    >/dev/null 2>&1 || { echo "could not install them" >&2; exit 1; }
fi
if [ ! -d "$photos" ]; then
  echo "making the photographs in $photos" >&2
  mkdir -p "$photos.new"
  n=0
  while IFS= read -r path; do
    n=$((n + 1))
    base=$photos.new/$(printf 'p%02d' "$n")
    cp "$path" "$base.jpg"
    cp "$path" "${base}_copy.jpg"
    jpegtran -progressive -copy all -outfile "${base}_prog.jpg" "$path"
    read -r w h < <(identify -format '%w %h\n' "$path" 2>/dev/null | head -n 1)
    jpegtran -crop "$((w / 2))x$((h / 2))+$((w / 4))+$((h / 4))" -copy all -outfile "${base}_half.jpg" "$path"
    jpegtran -crop "$((w / 4))x$((h / 4))+0+0" -copy all -outfile "${base}_quarter.jpg" "$path"
  done < <(find "${photo_dirs[@]}" -name '*.jpg' -size +300k -printf '%s %p\n' 2>/dev/null | sort -k2 | awk '!seen[$1]++' | cut -d' ' -f2-)
  mv "$photos.new" "$photos"
fi

work=$scratch/work
rm -rf "$work" && mkdir -p "$work"
if [ "$direction" = compress ]; then
  cp "$photos"/*.jpg "$work/"
  in_ext=jpg out_ext=tsy
else
  cp "$photos"/*.jpg "$work/"
  "$tessary" -np -j "$work"/*.jpg >/dev/null
  rm -f "$work"/*.jpg
  in_ext=tsy out_ext=jpg
fi
inputs=("$work"/*."$in_ext")
count=${#inputs[@]}
bytes=$(cat "$photos"/*.jpg | wc -c)
largest=$(ls -S "$work"/*."$in_ext" | head -n 1)
echo "$count files, $bytes bytes of JPEG, the largest $(stat -c %s "$largest") bytes ($direction)" >&2

# --- measuring ---------------------------------------------------------------
now() { date +%s.%N; }
clean() { rm -f "$work"/*."$out_ext"; }
# timed VAR COMMAND...: the wall time of one run; every input must have its output.
timed() {
  local -n t_out=$1; shift
  clean
  local start end
  start=$(now)
  "$@" >/dev/null 2>"$scratch/err.log" </dev/null || { echo "failed: $* ($(tail -n 1 "$scratch/err.log"))" >&2; exit 1; }
  end=$(now)
  t_out=$(awk -v s="$start" -v e="$end" 'BEGIN{print e-s}')
  local made
  made=$(find "$work" -maxdepth 1 -name "*.$out_ext" | wc -l)
  [ "$made" = "${expect:-$count}" ] || { echo "only $made of ${expect:-$count} outputs: $*" >&2; exit 1; }
}
batch() { "$tessary" -np "-j$1" "${inputs[@]}"; }
processes() { printf '%s\n' "${inputs[@]}" | xargs -d '\n' -P "$1" -n 1 "$tessary" -np; }

# The batch must give the bytes of separate processes.
processes 4 >/dev/null 2>&1
mkdir -p "$scratch/reference" && rm -f "$scratch/reference"/* && mv "$work"/*."$out_ext" "$scratch/reference/"
batch 4 >/dev/null 2>&1
for f in "$scratch/reference"/*; do
  cmp -s "$f" "$work/$(basename "$f")" || { echo "the batch gave other bytes for $(basename "$f")" >&2; exit 1; }
done

times=$scratch/times.txt
: >"$times"
expect=1 timed t "$tessary" -np "$largest"
echo "largest 0 $t" >>"$times"
for ((r = 1; r <= repeats; r++)); do
  echo "repeat $r: $(uptime)" >&2
  timed t batch 1
  echo "one 1 $t" >>"$times"
  for n in $counts; do
    if ((r % 2)); then
      timed a batch "$n"; timed b processes "$n"
    else
      timed b processes "$n"; timed a batch "$n"
    fi
    echo "batch $n $a" >>"$times"
    echo "processes $n $b" >>"$times"
  done
done
echo "after: $(uptime)" >&2

# --- report --------------------------------------------------------------------
echo
echo "tessary $(git -C "$root" log -1 --format=%h 2>/dev/null || echo '?'), $direction, $count files ($bytes bytes of JPEG), $repeats repeats, $(nproc) cores"
awk -v bytes="$bytes" -v counts="$counts" -v repeats="$repeats" '
  function median(list,    n, a, i, j, v) {
    n = split(list, a, " ")
    for (i = 2; i <= n; i++) { v = a[i]; for (j = i - 1; j >= 1 && a[j] > v; j--) a[j + 1] = a[j]; a[j + 1] = v }
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
  }
  { key = $1 " " $2; seen[key]++; t[key, seen[key]] = $3; all[key] = all[key] " " $3 }
  END {
    one = median(all["one 1"])
    printf "one file at a time (-j1): %.2f s, %.1f MB/s; the largest file alone: %.2f s\n", one, bytes / 1e6 / one, all["largest 0"]
    printf "%4s %10s %10s %12s %14s %12s %10s\n", "N", "-jN s", "xargs s", "-jN / xargs", "speed-up -jN", "0.8 x N", "bound s"
    n = split(counts, list, " ")
    for (c = 1; c <= n; c++) {
      N = list[c]; pairs = ""; ups = ""
      for (r = 1; r <= repeats; r++) {
        pairs = pairs " " t["processes " N, r] / t["batch " N, r]
        ups = ups " " t["one 1", r] / t["batch " N, r]
      }
      bound = one / N; if (all["largest 0"] + 0 > bound) bound = all["largest 0"] + 0
      printf "%4d %10.2f %10.2f %12.2f %14.2f %12.1f %10.2f\n", N, median(all["batch " N]), median(all["processes " N]),
        median(pairs), median(ups), 0.8 * N, bound
    }
    print "(-jN / xargs: throughput of the batch over that of N processes, median of the pairs;"
    print " speed-up: -j1 time over -jN time, pair by pair; bound: the shortest a schedule can be,"
    print " the larger of the -j1 time over N and the largest file alone)"
  }' "$times"
