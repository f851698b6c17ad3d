#!/usr/bin/env bash
# Whole-program benchmark: tessary against cjxl's lossless JPEG transcoding on
# a set of multi-megapixel JPEGs made here and on real photographs: the JPEG
# wallpapers of Debian's desktop background packages (none kept in the
# repository).
#
#   bench/run_bench.sh [-r REPEATS] [-p PHOTOS] [-t THREADS] [-s] [-k] [-m] [SCRATCH_DIR]
#     -r N   time each run N times and keep the fastest (default 3)
#     -t N   also time tessary's compression with N threads (-jN) per file
#     -p N   use at most N real photographs (default 30; 0: generated files only)
#     -s     also show tessary's per-step times (-v2) for the first file
#     -k     keep the scratch directory
#     -m     also run the Google Benchmark programs (bench/*_bench.cpp)
#
# Speeds are MB of JPEG per second (1 MB = 10^6 bytes), single thread; memory is
# the peak resident set size reported by /usr/bin/time. Both programs must give
# back the input byte for byte, otherwise their figures are marked as failed.
set -euo pipefail

repeats=3 show_steps=0 keep=0 micro=0 photos=30 threads=1
while getopts "r:p:t:skm" opt; do
  case $opt in
    r) repeats=$OPTARG ;;
    t) threads=$OPTARG ;;
    p) photos=$OPTARG ;;
    s) show_steps=1 ;;
    k) keep=1 ;;
    m) micro=1 ;;
    *) sed -n '2,16p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))

root=$(cd "$(dirname "$0")/.." && pwd)
build=${TESSARY_BENCH_BUILD:-$root/build-bench}
scratch=${1:-$(mktemp -d /tmp/tessary-bench.XXXXXX)}
mkdir -p "$scratch"
[ "$keep" = 1 ] || [ -n "${1:-}" ] || trap 'rm -rf "$scratch"' EXIT

CONVERT=convert
[ -x /usr/bin/convert ] && CONVERT=/usr/bin/convert

if [ ! -x /usr/bin/time ]; then
  echo "installing GNU time for the memory figures" >&2
  apt-get install -y time >/dev/null 2>&1 || { apt-get update >/dev/null && apt-get install -y time >/dev/null; }
fi
for tool in cjpeg jpegtran cjxl djxl cmp awk "$CONVERT"; do
  command -v "$tool" >/dev/null || { echo "missing tool: $tool" >&2; exit 1; }
done

# --- build ---------------------------------------------------------------
echo "building Release into $build" >&2
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTESSARY_TESTS=OFF \
  -DTESSARY_BENCH=$([ "$micro" = 1 ] && echo ON || echo OFF) >/dev/null
cmake --build "$build" -j4 --target tessary >/dev/null
tessary=$build/tessary

# --- inputs -----------------------------------------------------------------
# Two 3000x2000 pictures: a smooth one with light grain and a detailed one.
inputs=$scratch/inputs
mkdir -p "$inputs"
if [ ! -f "$inputs/smooth.ppm" ]; then
  echo "generating pictures in $inputs" >&2
  "$CONVERT" -size 3000x2000 -seed 21 plasma:fractal -blur 0x4 \
    -seed 22 -attenuate 0.25 +noise Gaussian -depth 8 "ppm:$inputs/smooth.ppm"
  "$CONVERT" -size 3000x2000 -seed 31 plasma:fractal \
    -seed 32 -attenuate 0.6 +noise Gaussian -depth 8 "ppm:$inputs/detail.ppm"
fi
make_jpeg() { local name=$1 source=$2; shift 2; [ -f "$inputs/$name.jpg" ] || cjpeg "$@" -outfile "$inputs/$name.jpg" "$inputs/$source.ppm"; }
make_jpeg b420_q75 smooth -quality 75
make_jpeg b420_q95 smooth -quality 95
make_jpeg b420_q90_detail detail -quality 90 -optimize
make_jpeg prog420_q85 smooth -quality 85 -progressive
make_jpeg b444_q90 detail -quality 90 -sample 1x1
make_jpeg gray_q85 smooth -quality 85 -grayscale
files=(b420_q75 b420_q95 b420_q90_detail prog420_q85 b444_q90 gray_q85)
# Two of them arithmetic-coded, the same coefficients (cjxl refuses such files).
make_arith() { local name=$1 input=$2; shift 2; [ -f "$inputs/$name.jpg" ] || jpegtran "$@" -outfile "$inputs/$name.jpg" "$inputs/$input.jpg"; }
make_arith arith_b420_q75 b420_q75 -arithmetic
make_arith arith_prog420_q85 prog420_q85 -arithmetic -progressive
files+=(arith_b420_q75 arith_prog420_q85)

# Real photographs: the largest JPEG wallpapers of the desktop background packages.
photo_dirs=(/usr/share/backgrounds /usr/share/wallpapers /usr/share/desktop-base)
if [ "$photos" -gt 0 ]; then
  if ! find "${photo_dirs[@]}" -name '*.jpg' -size +300k 2>/dev/null | grep -q .; then
    echo "installing wallpaper packages for real photographs" >&2
    export DEBIAN_FRONTEND=noninteractive
    { apt-get install -y --no-install-recommends mate-backgrounds plasma-workspace-wallpapers ||
      { apt-get update && apt-get install -y --no-install-recommends mate-backgrounds plasma-workspace-wallpapers; }; } \
      >/dev/null 2>&1 || echo "  could not install them: generated files only" >&2
  fi
  n=0
  while IFS= read -r path; do
    name=photo_$(echo "${path#/usr/share/}" | tr '/ ' '__' | sed 's/\.jpg$//')
    [ -f "$inputs/$name.jpg" ] || cp "$path" "$inputs/$name.jpg"
    files+=("$name")
    n=$((n + 1))
    [ "$n" -ge "$photos" ] && break
  done < <(find "${photo_dirs[@]}" -name '*.jpg' -size +300k -printf '%s %p\n' 2>/dev/null | sort -k2 | awk '!seen[$1]++' | cut -d' ' -f2-)
fi

# --- measuring -------------------------------------------------------------
# Each repeat runs both programs, one step after the other, so that a burst of
# load on this shared machine slows both rather than one; every figure keeps
# the fastest wall time of its $repeats runs and the largest peak RSS in kB.
now() { date +%s.%N; }
# once SECONDS_VAR RSS_VAR COMMAND...: one run; returns the command's failure.
once() {
  local -n t_out=$1 m_out=$2; shift 2
  local start end
  start=$(now)
  /usr/bin/time -f "%M" -o "$scratch/rss" "$@" >"$scratch/out.log" 2>&1 </dev/null || return 1
  end=$(now)
  t_out=$(awk -v s="$start" -v e="$end" 'BEGIN{print e-s}')
  m_out=$(tail -n 1 "$scratch/rss")
}
# keep BEST_VAR PEAK_VAR SECONDS RSS: the faster time and the larger memory.
keep() {
  local -n k_best=$1 k_peak=$2
  k_best=$(awk -v a="$k_best" -v b="$3" 'BEGIN{print (a == "" || b < a) ? b : a}')
  [ "$4" -gt "${k_peak:-0}" ] && k_peak=$4
  return 0
}

results=$scratch/results.txt
: >"$results"
measure() {
  local name=$1 tsy=$scratch/tsy jxl=$scratch/jxl
  rm -rf "$tsy" "$jxl" && mkdir -p "$tsy/c" "$tsy/d" "$jxl"
  cp "$inputs/$name.jpg" "$tsy/c/"
  local ct="" cm=0 dt="" dm=0 tt="" tm=0 xct="" xcm=0 xdt="" xdm=0 t m i
  local tessary_ok=1 threads_ok=1 cjxl_ok=1 tessary_log="" cjxl_log=""
  for ((i = 0; i < repeats; i++)); do
    if [ $tessary_ok = 1 ]; then
      if once t m "$tessary" -np -o "$tsy/c/$name.jpg" && [ -s "$tsy/c/$name.tsy" ]; then
        keep ct cm "$t" "$m"
        mv "$tsy/c/$name.tsy" "$tsy/d/"
        # With threads: the same bytes, or the figures count as failed.
        if [ "$threads" -gt 1 ] && [ $threads_ok = 1 ]; then
          if once t m "$tessary" -np -o "-j$threads" "$tsy/c/$name.jpg" && cmp -s "$tsy/c/$name.tsy" "$tsy/d/$name.tsy"; then
            keep tt tm "$t" "$m"
          else
            echo "  tessary -j$threads gave other bytes on $name" >&2
            threads_ok=0
          fi
        fi
        if once t m "$tessary" -np -o "$tsy/d/$name.tsy" && cmp -s "$tsy/d/$name.jpg" "$inputs/$name.jpg"; then
          keep dt dm "$t" "$m"
        else
          tessary_ok=0
        fi
      else
        tessary_ok=0
      fi
      [ $tessary_ok = 1 ] || tessary_log=$(grep -m1 ' (.*)$' "$scratch/out.log" || tail -n 1 "$scratch/out.log")
    fi
    if [ $cjxl_ok = 1 ]; then
      if once t m cjxl "$inputs/$name.jpg" "$jxl/$name.jxl" -j 1 --num_threads=0; then
        keep xct xcm "$t" "$m"
        if once t m djxl "$jxl/$name.jxl" "$jxl/$name.jpg" --num_threads=1 && cmp -s "$jxl/$name.jpg" "$inputs/$name.jpg"; then
          keep xdt xdm "$t" "$m"
        else
          cjxl_ok=0
        fi
      else
        cjxl_ok=0
      fi
      [ $cjxl_ok = 1 ] || cjxl_log=$(tail -n 1 "$scratch/out.log")
    fi
  done
  [ $threads_ok = 1 ] && [ -n "$tt" ] || { tt=0; tm=0; }
  if [ $tessary_ok = 1 ]; then
    echo "$name tessary $(stat -c %s "$tsy/d/$name.tsy") $ct $cm $dt $dm $tt $tm" >>"$results"
  else
    echo "  tessary failed on $name: $tessary_log" >&2
    echo "$name tessary FAIL" >>"$results"
  fi
  if [ $cjxl_ok = 1 ]; then
    echo "$name cjxl $(stat -c %s "$jxl/$name.jxl") $xct $xcm $xdt $xdm" >>"$results"
  else
    echo "  cjxl failed on $name: $cjxl_log" >&2
    echo "$name cjxl FAIL" >>"$results"
  fi
}
for name in "${files[@]}"; do
  echo "measuring $name" >&2
  measure "$name"
done

# --- report ------------------------------------------------------------------
sizes=$scratch/sizes.txt
for name in "${files[@]}"; do echo "$name $(stat -c %s "$inputs/$name.jpg")"; done >"$sizes"
echo
echo "tessary $(git -C "$root" log -1 --format=%h 2>/dev/null || echo '?') vs $(cjxl --version 2>&1 | head -n 1 | cut -d' ' -f1-2), fastest of $repeats, single thread"
awk -v sizes="$sizes" -v threads="$threads" '
  BEGIN { while ((getline line < sizes) > 0) { split(line, f, " "); jpeg[f[1]] = f[2]; order[++n] = f[1] } }
  { key = $1 SUBSEP $2; ok[key] = ($3 != "FAIL");
    if (ok[key]) { size[key] = $3; ct[key] = $4; cm[key] = $5; dt[key] = $6; dm[key] = $7; tt[key] = $8; tm[key] = $9 } }
  function mbs(bytes, sec) { return sec > 0 ? bytes / 1e6 / sec : 0 }
  function median(a, class, n,    i, j, v, sorted) {
    for (i = 1; i <= n; i++) {  # insertion sort: a few dozen files
      v = a[class, i]
      for (j = i - 1; j >= 1 && sorted[j] > v; j--) sorted[j + 1] = sorted[j]
      sorted[j + 1] = v
    }
    return n == 0 ? 0 : n % 2 ? sorted[(n + 1) / 2] : (sorted[n / 2] + sorted[n / 2 + 1]) / 2
  }
  function at_least(a, class, n, x,    i, k) { for (i = 1; i <= n; i++) k += a[class, i] >= x; return k }
  END {
    printf "\n%-16s %9s | %-7s %7s %8s %8s %8s %8s\n", "file", "JPEG kB", "program", "size %", "comp MB/s", "dec MB/s", "comp MB", "dec MB"
    for (i = 1; i <= n; i++) {
      name = order[i]
      for (p = 1; p <= 2; p++) {
        prog = p == 1 ? "tessary" : "cjxl"; key = name SUBSEP prog
        label = p == 1 ? sprintf("%-16s %9.0f", name, jpeg[name] / 1024) : sprintf("%-16s %9s", "", "")
        if (!ok[key]) { printf "%s | %-7s %s\n", label, prog, "failed"; continue }
        printf "%s | %-7s %7.2f %8.2f %8.2f %8.1f %8.1f\n", label, prog, 100 * size[key] / jpeg[name],
          mbs(jpeg[name], ct[key]), mbs(jpeg[name], dt[key]), cm[key] / 1024, dm[key] / 1024
        if (ok[name SUBSEP "tessary"] && ok[name SUBSEP "cjxl"]) {
          tot_j[prog] += jpeg[name]; tot_s[prog] += size[key]; tot_ct[prog] += ct[key]; tot_dt[prog] += dt[key]
          if (cm[key] > peak_c[prog]) peak_c[prog] = cm[key]
          if (dm[key] > peak_d[prog]) peak_d[prog] = dm[key]
        }
      }
    }
    for (i = 1; i <= n; i++) {
      name = order[i]; class = name ~ /^photo_/ ? "real photographs" : name ~ /^arith_/ ? "arithmetic-coded" : "generated pictures"
      if (!(ok[name SUBSEP "tessary"] && ok[name SUBSEP "cjxl"])) continue
      for (p = 1; p <= 2; p++) {
        prog = p == 1 ? "tessary" : "cjxl"; key = name SUBSEP prog; ck = class SUBSEP prog
        cj[ck] += jpeg[name]; cs[ck] += size[key]; cct[ck] += ct[key]; cdt[ck] += dt[key]
      }
      key = name SUBSEP "tessary"; other = name SUBSEP "cjxl"
      files_in[class]++
      rc[class, files_in[class]] = ct[key] > 0 ? ct[other] / ct[key] : 0
      rd[class, files_in[class]] = dt[key] > 0 ? dt[other] / dt[key] : 0
      if (tt[key] > 0) { ctt[class] += tt[key]; ct1[class] += ct[key]; if (tm[key] / cm[key] > mem_ratio[class]) mem_ratio[class] = tm[key] / cm[key] }
      classes[class] = 1
    }
    for (class in classes) {
      printf "\n%s:\n", class
      for (p = 1; p <= 2; p++) {
        prog = p == 1 ? "tessary" : "cjxl"; ck = class SUBSEP prog
        printf "  %-7s size %6.2f %%, compress %7.2f MB/s, decompress %7.2f MB/s\n", prog,
          100 * cs[ck] / cj[ck], mbs(cj[ck], cct[ck]), mbs(cj[ck], cdt[ck])
      }
      t = class SUBSEP "tessary"; c = class SUBSEP "cjxl"
      printf "  speed tessary / cjxl: compress %.2fx, decompress %.2fx\n", cct[c] / cct[t], cdt[c] / cdt[t]
      # The totals weigh every file by its time, so the largest files rule
      # them; the ratios file by file show the rest.
      printf "  file by file: median compress %.2fx, decompress %.2fx; at least 2x: %d and %d of %d files\n",
        median(rc, class, files_in[class]), median(rd, class, files_in[class]),
        at_least(rc, class, files_in[class], 2), at_least(rd, class, files_in[class], 2), files_in[class]
      if (ctt[class] > 0)
        printf "  tessary compress on %d threads: %.2f MB/s, %.2fx one thread, %.2fx cjxl; peak memory at most %.2fx one thread\n",
          threads, mbs(cj[t], ctt[class]), ct1[class] / ctt[class], cct[c] / ctt[class], mem_ratio[class]
    }
    if (tot_j["tessary"] == 0) { print "\nno file that both programs restored: no totals"; exit }
    printf "\ntotals over the files both programs restored (%.1f MB of JPEG):\n", tot_j["tessary"] / 1e6
    for (p = 1; p <= 2; p++) {
      prog = p == 1 ? "tessary" : "cjxl"
      printf "  %-7s size %6.2f %%, compress %7.2f MB/s, decompress %7.2f MB/s, peak memory %7.1f / %7.1f MB\n", prog,
        100 * tot_s[prog] / tot_j[prog], mbs(tot_j[prog], tot_ct[prog]), mbs(tot_j[prog], tot_dt[prog]),
        peak_c[prog] / 1024, peak_d[prog] / 1024
    }
    printf "\nratios tessary / cjxl: size %.3f, compress time %.3f, decompress time %.3f, peak memory %.3f (compress) %.3f (decompress)\n",
      tot_s["tessary"] / tot_s["cjxl"], tot_ct["tessary"] / tot_ct["cjxl"], tot_dt["tessary"] / tot_dt["cjxl"],
      peak_c["tessary"] / peak_c["cjxl"], peak_d["tessary"] / peak_d["cjxl"]
  }' "$results"

if [ "$show_steps" = 1 ]; then
  name=${files[0]} dir=$scratch/steps
  rm -rf "$dir" && mkdir -p "$dir/d"
  cp "$inputs/$name.jpg" "$dir/"
  echo; echo "tessary steps for $name (compress, then decompress):"
  "$tessary" -np -o -v2 "$dir/$name.jpg" </dev/null 2>&1 | grep -E '^[A-Z].* +(-?[0-9]+ms|ERROR)$| \(.*\)$' || true
  if [ -f "$dir/$name.tsy" ]; then
    mv "$dir/$name.tsy" "$dir/d/"
    "$tessary" -np -o -v2 "$dir/d/$name.tsy" </dev/null 2>&1 | grep -E '^[A-Z].* +(-?[0-9]+ms|ERROR)$| \(.*\)$' || true
  fi
fi

if [ "$micro" = 1 ]; then
  cmake --build "$build" -j4 >/dev/null
  for program in "$build"/bench/*_bench; do
    [ -x "$program" ] || continue
    echo; echo "$(basename "$program") on ${files[1]}:"
    TESSARY_BENCH_JPEG=$inputs/${files[1]}.jpg "$program"
  done
fi
