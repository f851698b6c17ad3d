#!/usr/bin/env python3
"""Fails when a source file includes a header of a layer above its own, when
jpeg/ and coder/ include each other, or when a client of the library reaches
past its public header."""
import pathlib
import re
import sys

root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()

# The library's layers, bottom to top; folders on one rank may not include each other.
RANK = {"common": 0, "streams": 1, "jpeg": 2, "coder": 2, "analysis": 3, "format": 4, "codec": 5, "capi": 6}
# What each client may include of the library besides include/.
CLIENTS = {
    "src/driver": set(),
    "python/src": set(),
    "fuzz": set(),
    # micro-benchmarks time the coders through their own headers
    "bench": {"common", "streams", "jpeg", "coder", "analysis", "format"},
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/[^"]+"', re.M)


def sources(folder):
    return [p for p in folder.rglob("*") if p.suffix in (".h", ".cpp", ".cc")]


problems = []
for layer, rank in RANK.items():
    for path in sources(root / "src" / layer):
        for used in INCLUDE.findall(path.read_text(errors="replace")):
            if used == layer or used == "tessary":
                continue
            if used not in RANK:
                problems.append(f"{path.relative_to(root)} includes {used}/, which is no layer")
            elif RANK[used] >= rank:
                problems.append(f"{path.relative_to(root)} ({layer}) includes {used}/, a layer not below it")
for client, allowed in CLIENTS.items():
    for path in sources(root / client):
        for used in INCLUDE.findall(path.read_text(errors="replace")):
            if used in RANK and used not in allowed:
                problems.append(f"{path.relative_to(root)} (a client) includes the library's {used}/")

for problem in problems:
    print(problem)
if not (root / "src" / "codec").is_dir():
    print("no src/codec folder under", root)
    sys.exit(1)
sys.exit(1 if problems else 0)
