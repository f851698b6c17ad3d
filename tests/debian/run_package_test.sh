#!/usr/bin/env bash
# Builds the Debian packages from a copy of the tree (dpkg-buildpackage -b),
# requires lintian to find no error, builds a C and a C++ program against the
# unpacked development package, then installs the packages into a fresh
# bookworm root (mmdebstrap, from Debian's mirror) and round-trips a JPEG there
# with the program, the C interface and Python (check_in_root.sh).
# Exit 77 (skipped), with the reason, where a tool, root or the network is
# missing; what could run before that has passed.
set -euo pipefail
scratch=${1:?usage: run_package_test.sh SCRATCH_DIR}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
sample=$root/tests/fixtures/jpeg/baseline_420_q75.jpg
skip() { echo "skipped: $*"; exit 77; }

for tool in dpkg-buildpackage:dpkg-dev dh:debhelper dh_python3:dh-python lintian:lintian gcc:gcc \
            pkg-config:pkg-config cmake:cmake; do
  command -v "${tool%%:*}" >/dev/null || skip "no ${tool%%:*} (apt-get install ${tool#*:})"
done
(cd "$root" && dpkg-checkbuilddeps) 2>&1 || skip "build dependencies missing (above)"

rm -rf "$scratch"
mkdir -p "$scratch/source"
# The working copy as it is, without build trees.
if git -C "$root" rev-parse --git-dir >/dev/null 2>&1; then
  git -C "$root" ls-files -z --cached --others --exclude-standard | (cd "$root" && tar --null -T - -cf -) |
    tar -xf - -C "$scratch/source"
else
  tar -C "$root" --exclude='./build*' --exclude=./debian/build -cf - . | tar -xf - -C "$scratch/source"
fi

# The package's version is the program's.
version=$(dpkg-parsechangelog -l "$scratch/source/debian/changelog" -S Version)
program=$(sed -n 's/^#define TESSARY_VERSION_\(MAJOR\|MINOR\|SUFFIX\) \(.*\)$/\2/p' \
  "$root/include/tessary/tessary_version.h" | tr -d '"' | paste -sd' ' | awk '{ print $1 "." $2 $3 }')
[ "$version" = "$program" ] || { echo "debian/changelog has $version, the program is $program"; exit 1; }

jobs=$(nproc 2>/dev/null || echo 2)
((jobs > 4)) && jobs=4
(cd "$scratch/source" && dpkg-buildpackage -us -uc -b -j"$jobs") >"$scratch/build.log" 2>&1 ||
  { tail -n 40 "$scratch/build.log"; echo "dpkg-buildpackage failed (log: $scratch/build.log)"; exit 1; }
changes=$(ls "$scratch"/tessary_*.changes)
lintian_flags=(--fail-on error)
[ "$(id -u)" -eq 0 ] && lintian_flags+=(--allow-root)
lintian "${lintian_flags[@]}" "$changes" | tee "$scratch/lintian.log" || { echo "lintian found errors"; exit 1; }
debs=()
for package in tessary libtessary2 libtessary-dev python3-tessary; do
  debs+=("$(ls "$scratch/${package}_${version}_"*.deb)")
done

# The development package, unpacked: the C program through pkg-config, the
# C and C++ programs through the CMake package.
staged=$scratch/staged
for deb in "${debs[@]:1:2}"; do dpkg-deb -x "$deb" "$staged"; done
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
pc_dir=$staged/usr/lib/$multiarch/pkgconfig
check=$scratch/check
mkdir -p "$check"
# shellcheck disable=SC2046
gcc -std=c99 -Wall -Wextra -pedantic -Werror "$root/tests/capi/c_roundtrip.c" -o "$check/c_roundtrip" \
  $(PKG_CONFIG_PATH=$pc_dir pkg-config --cflags --libs tessary-c)
LD_LIBRARY_PATH=$staged/usr/lib/$multiarch "$check/c_roundtrip" "$sample"
for consumer in consumer c_consumer; do
  cmake -S "$root/tests/install/$consumer" -B "$scratch/$consumer" -DCMAKE_PREFIX_PATH="$staged/usr" >/dev/null
  cmake --build "$scratch/$consumer" >/dev/null
  "$scratch/$consumer/$consumer" "$sample"
done

[ "$(id -u)" -eq 0 ] || skip "installing into a fresh root needs root (the packages built, lintian passed)"
command -v mmdebstrap >/dev/null || skip "no mmdebstrap (apt-get install mmdebstrap); the packages built, lintian passed"
getent hosts deb.debian.org >/dev/null || skip "Debian's mirror is out of reach; the packages built, lintian passed"
cp "$sample" "$check/sample.jpg"
cp "$here/check_in_root.sh" "$root/tests/capi/ctypes_roundtrip.py" "$check/"
in_root=()
for deb in "${debs[@]}"; do in_root+=("/tmp/$(basename "$deb")"); done
# The root lives only as long as mmdebstrap: the checks run as its last hook.
mmdebstrap --variant=apt --quiet \
  --customize-hook="copy-in ${debs[*]} /tmp" \
  --customize-hook="chroot \"\$1\" apt-get install -y -q --no-install-recommends ${in_root[*]}" \
  --customize-hook="copy-in $check /tmp" \
  --customize-hook='chroot "$1" sh /tmp/check/check_in_root.sh' \
  bookworm /dev/null >"$scratch/root.log" 2>&1 ||
  { tail -n 40 "$scratch/root.log"; echo "install into a fresh root failed (log: $scratch/root.log)"; exit 1; }
grep -E "^(tessary|python3|tessary [0-9])" "$scratch/root.log" || true
echo "package test passed"
