#!/bin/sh
# Run inside a fresh Debian root where the packages are installed: the
# program, a C program on the shared library and Python, each round-trip the
# sample JPEG in /tmp/check (with c_roundtrip and ctypes_roundtrip.py beside it).
set -eu
cd /tmp/check
test -e /usr/share/man/man1/tessary.1.gz

cp sample.jpg photo.jpg
tessary -np -ver photo.jpg
test -s photo.tsy
mv photo.jpg original.jpg
tessary -np photo.tsy
cmp photo.jpg original.jpg
echo "tessary: photo.jpg -> photo.tsy -> photo.jpg, the same bytes"

./c_roundtrip sample.jpg
python3 ctypes_roundtrip.py libtessary.so.2 sample.jpg
python3 -c '
import sys, tessary
jpeg = open("sample.jpg", "rb").read()
assert tessary.decompress(tessary.compress(jpeg)) == jpeg
assert tessary.__file__.startswith("/usr/lib/python3/dist-packages/"), tessary.__file__
print("python3 -c import tessary:", len(jpeg), "bytes and back")
'
