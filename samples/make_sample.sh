#!/usr/bin/env bash
# Rebuilds the sample photo: a seeded plasma image, coded by cjpeg.
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp --suffix=.ppm)
trap 'rm -f "$tmp"' EXIT
convert -seed 7 -size 320x240 plasma:sienna-skyblue -blur 0x1 "ppm:$tmp"
cjpeg -quality 85 -optimize "$tmp" > sample_320x240.jpg
