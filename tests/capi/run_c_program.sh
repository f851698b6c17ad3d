#!/usr/bin/env bash
# Builds tests/capi/c_roundtrip.c with gcc as strict C99 against the build
# tree's shared library and runs it; checks that the library exports the C
# interface only, under its SONAME. Exit 77 (skipped) without gcc or nm.
set -euo pipefail
build=${1:?usage: run_c_program.sh BUILD_DIR SCRATCH_DIR JPEG}
scratch=${2:?}
sample=${3:?}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
for tool in gcc nm readelf; do
  command -v $tool >/dev/null || { echo "skipped: no $tool (apt-get install gcc binutils)"; exit 77; }
done
library=$build/libtessary.so
[ -e "$library" ] || { echo "no shared library in $build"; exit 1; }

soname=$(readelf -d "$library" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[[ $soname =~ ^libtessary\.so\.[0-9]+$ ]] || { echo "SONAME is '$soname'"; exit 1; }
others=$(nm -D --defined-only "$library" | awk '$3 !~ /^tessary_/ && $3 !~ /^TESSARY_[0-9]+$/')
[ -z "$others" ] || { echo "exported beyond the C interface:"; echo "$others" | head -20; exit 1; }
# Every function the header declares is there.
declared=$(grep -v '^ *[/*]' "$root/include/tessary/tessary_c.h" | grep -o 'tessary_[a-z_]*(' | tr -d '(' | sort -u)
exported=$(nm -D --defined-only "$library" | awk '{ sub(/@.*/, "", $3); print $3 }' | grep '^tessary_' | sort)
missing=$(comm -23 <(echo "$declared") <(echo "$exported"))
[ -z "$missing" ] || { echo "declared, not exported: $missing"; exit 1; }

rm -rf "$scratch"
mkdir -p "$scratch"
gcc -std=c99 -Wall -Wextra -pedantic -Werror -I"$root/include" "$here/c_roundtrip.c" -o "$scratch/c_roundtrip" \
  -L"$build" -ltessary -Wl,-rpath,"$build"
"$scratch/c_roundtrip" "$sample"
