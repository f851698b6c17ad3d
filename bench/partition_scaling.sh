#!/usr/bin/env bash
# One photo on many cores: each photograph compressed with --partitions=N and
# -jT (one file per run, so every thread goes to that file), then restored,
# for every N and T; cjxl and djxl (lossless JPEG transcoding) with
# --num_threads=T on the same files, side by side in the same run.
#
#   bench/partition_scaling.sh [-b TESSARY] [-r REPEATS] [-n "1 2 4 8 16"] [-t "1 2 4 8 15"] [-k] [FOLDER]
#     -b PATH  the tessary binary (default: a Release build in build-bench/)
#     -r N     repeats; each figure is the best of them (default 3)
#     -n LIST  partition counts (default 1 2 4 8 16); 1 is the plain format
#     -t LIST  thread counts (default 1 2 4 8 and the number of cores)
#     -k       keep the scratch directory
#     FOLDER   the JPEGs to measure (default: the Debian wallpapers of 8 MP or
#              more, and an 18 MP progressive JPEG made from the largest one,
#              upscaled, with cjpeg -progressive)
#
# Every output must come back byte for byte (cmp), or the script stops.
# Times are wall times summed over the files (each the best of the repeats);
# memory is the largest peak resident size of one run (/usr/bin/time -v).
# Ratios are taken within this one run. `uptime` is printed as it goes: on a
# busy machine the figures say little.
set -euo pipefail

repeats=3 keep=0 tessary=
partitions="1 2 4 8 16"
threads="1 2 4 8 $(nproc)"
while getopts "b:r:n:t:k" opt; do
  case $opt in
    b) tessary=$OPTARG ;;
    r) repeats=$OPTARG ;;
    n) partitions=$OPTARG ;;
    t) threads=$OPTARG ;;
    k) keep=1 ;;
    *) sed -n '2,21p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
folder=${1:-}

root=$(cd "$(dirname "$0")/.." && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tessary-partitions.XXXXXX")
[ "$keep" = 1 ] || trap 'rm -rf "$scratch"' EXIT

for tool in cjxl djxl cjpeg djpeg convert identify cmp awk; do
  command -v "$tool" >/dev/null ||
    { echo "missing tool: $tool (libjxl-tools, libjpeg-turbo-progs, imagemagick)" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "missing /usr/bin/time (the time package)" >&2; exit 1; }

if [ -z "$tessary" ]; then
  build=$root/build-bench
  echo "building Release into $build" >&2
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTESSARY_TESTS=OFF >/dev/null
  cmake --build "$build" -j4 --target tessary >/dev/null
  tessary=$build/tessary
fi

# --- photographs -------------------------------------------------------------
photos=$scratch/photos
mkdir -p "$photos"
if [ -n "$folder" ]; then
  cp "$folder"/*.jpg "$photos/"
else
  largest= largest_pixels=0 n=0
  while IFS= read -r path; do
    read -r w h < <(identify -format '%w %h\n' "$path" 2>/dev/null | head -n 1) || continue
    ((w * h >= 8000000)) || continue
    n=$((n + 1))
    cp "$path" "$photos/$(printf 'w%02d' "$n").jpg"
    if ((w * h > largest_pixels)); then largest=$path largest_pixels=$((w * h)); fi
  done < <(find /usr/share/backgrounds /usr/share/wallpapers -name '*.jpg' -size +300k -printf '%s %p\n' 2>/dev/null |
           sort -k2 | awk '!seen[$1]++' | cut -d' ' -f2-)
  [ -n "$largest" ] || { echo "no wallpaper of 8 MP or more (mate-backgrounds, plasma-workspace-wallpapers)" >&2; exit 1; }
  # 5200 x 3462: 18 MP.
  convert "$largest" -resize '5200x3462!' "$scratch/big.ppm"
  cjpeg -progressive -quality 92 -outfile "$photos/p18mp.jpg" "$scratch/big.ppm"
  rm -f "$scratch/big.ppm"
fi
files=("$photos"/*.jpg)
[ -e "${files[0]}" ] || { echo "no JPEG in ${folder:-the photographs}" >&2; exit 1; }
bytes=$(cat "${files[@]}" | wc -c)
echo "${#files[@]} photographs, $bytes bytes of JPEG" >&2

# --- measuring ---------------------------------------------------------------
# measure KEY COMMAND...: runs the command `repeats` times; appends the
# best wall time and the largest peak resident size (KiB) to the figures.
figures=$scratch/figures.txt
: >"$figures"
measure() {
  local key=$1; shift
  local best= peak=0 r start end t kib
  for ((r = 1; r <= repeats; r++)); do
    start=$(date +%s.%N)
    /usr/bin/time -f '%M' -o "$scratch/mem" "$@" >/dev/null 2>"$scratch/err" </dev/null ||
      { echo "failed: $* ($(tail -n 1 "$scratch/err"))" >&2; exit 1; }
    end=$(date +%s.%N)
    t=$(awk -v s="$start" -v e="$end" 'BEGIN { print e - s }')
    kib=$(tail -n 1 "$scratch/mem")
    best=$(awk -v a="${best:-$t}" -v b="$t" 'BEGIN { print (b < a ? b : a) }')
    if ((kib > peak)); then peak=$kib; fi
  done
  echo "$key $best $peak" >>"$figures"
}

sizes=$scratch/sizes.txt
: >"$sizes"
work=$scratch/work
for f in "${files[@]}"; do
  name=$(basename "$f" .jpg)
  echo "$name: $(uptime)" >&2
  for t in $threads; do
    for n in $partitions; do
      rm -rf "$work" && mkdir -p "$work/c" "$work/d"
      cp "$f" "$work/c/x.jpg"
      measure "tessary compress $n $t $name" "$tessary" -np -o "-j$t" "--partitions=$n" "$work/c/x.jpg"
      mv "$work/c/x.tsy" "$work/d/x.tsy"
      measure "tessary decompress $n $t $name" "$tessary" -np -o "-j$t" "$work/d/x.tsy"
      cmp -s "$f" "$work/d/x.jpg" || { echo "$name with $n partitions did not come back byte for byte" >&2; exit 1; }
      if [ "$t" = "${threads%% *}" ]; then echo "$n $name $(stat -c %s "$work/d/x.tsy")" >>"$sizes"; fi
    done
    rm -rf "$work" && mkdir -p "$work"
    measure "jxl compress 0 $t $name" cjxl "$f" "$work/x.jxl" --num_threads="$t" --quiet
    measure "jxl decompress 0 $t $name" djxl "$work/x.jxl" "$work/x.jpg" --num_threads="$t" --quiet
    cmp -s "$f" "$work/x.jpg" || echo "note: djxl did not give $name back byte for byte" >&2
    if [ "$t" = "${threads%% *}" ]; then echo "jxl $name $(stat -c %s "$work/x.jxl")" >>"$sizes"; fi
  done
done
echo "after: $(uptime)" >&2

# --- report --------------------------------------------------------------------
echo
echo "tessary $(git -C "$root" log -1 --format=%h 2>/dev/null || echo '?'), ${#files[@]} photographs" \
     "($bytes bytes of JPEG), best of $repeats, $(nproc) cores"
awk -v partitions="$partitions" -v threads="$threads" -v bytes="$bytes" '
  FNR == NR { size[$1] += $3; next }
  { key = $1 " " $2 " " $3 " " $4; time[key] += $6; if ($7 > mem[key]) mem[key] = $7 }
  function header(title, n, i) {
    printf "\n%s\n\n| |", title
    for (i = 1; i <= nt; i++) printf " %s thread%s |", t[i], t[i] == 1 ? "" : "s"
    printf "\n|---|"
    for (i = 1; i <= nt; i++) printf "---|"
    printf "\n"
  }
  # table(direction, what): one row per partition count, one column per thread count.
  function table(dir, what, peer,    i, j, k, one, cell) {
    header(dir ": " what)
    for (j = 1; j <= np; j++) {
      printf "| N = %s |", p[j]
      one = "tessary " dir " " p[j] " " t[1]
      for (i = 1; i <= nt; i++) {
        k = "tessary " dir " " p[j] " " t[i]
        if (what ~ /seconds/) cell = sprintf("%.2f", time[k])
        else if (what ~ /speed-up/) cell = sprintf("%.2fx", time[one] / time[k])
        else if (what ~ /memory/) cell = sprintf("%.2fx", mem[k] / mem[one])
        else cell = sprintf("%.2fx", time["jxl " dir " 0 " t[i]] / time[k])
        printf " %s |", cell
      }
      printf "\n"
    }
    if (what ~ /seconds|speed-up/) {
      printf "| %s |", peer
      for (i = 1; i <= nt; i++) {
        k = "jxl " dir " 0 " t[i]
        if (what ~ /seconds/) printf " %.2f |", time[k]
        else printf " %.2fx |", time["jxl " dir " 0 " t[1]] / time[k]
      }
      printf "\n"
    }
  }
  END {
    np = split(partitions, p, " "); nt = split(threads, t, " ")
    printf "\nsize: TSY bytes over all photographs, and the cost of partitions against the plain file\n\n"
    printf "| N | TSY bytes | of the JPEG | cost |\n|---|---|---|---|\n"
    for (j = 1; j <= np; j++)
      printf "| %s | %d | %.2f %% | %s |\n", p[j], size[p[j]], 100 * size[p[j]] / bytes,
        size[1] ? sprintf("%+.3f %%", 100 * (size[p[j]] - size[1]) / size[1]) : "?"
    printf "| cjxl | %d | %.2f %% | |\n", size["jxl"], 100 * size["jxl"] / bytes
    split("compress decompress", dirs, " "); split("cjxl djxl", peers, " ")
    for (d = 1; d <= 2; d++) {
      table(dirs[d], "wall seconds (sum over the photographs)", peers[d])
      table(dirs[d], "speed-up over one thread", peers[d])
      table(dirs[d], "speed over " peers[d] " with as many threads", peers[d])
      table(dirs[d], "peak memory over one thread", peers[d])
      printf "\n%s peak with one thread: %.0f MiB for N = %s, %s %.0f MiB\n", dirs[d],
        mem["tessary " dirs[d] " " p[1] " " t[1]] / 1024, p[1], peers[d], mem["jxl " dirs[d] " 0 " t[1]] / 1024
    }
  }' "$sizes" "$figures"
