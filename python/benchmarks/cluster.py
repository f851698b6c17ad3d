"""Throughput of `python -m tessary.cluster` on a local cluster against the
command line's `-j` (all cores, -ver), on the same real photographs.

    PYTHONPATH=build/python /usr/bin/python3 python/benchmarks/cluster.py --exe build/tessary [--files 2000]

The photographs are pieces cut losslessly (jpegtran -crop, half of them made
progressive) from the JPEG wallpapers of the installed desktop background
packages, in nested folders. Both programs run as a user would start them,
one after the other, alternating, --rounds times; both verify every file.
Prints MB of JPEG per second for each run and the load average around it.
"""

import argparse
import concurrent.futures
import os
import pathlib
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

WALLPAPER_FOLDERS = ("/usr/share/backgrounds", "/usr/share/wallpapers", "/usr/share/desktop-base")


def wallpapers():
    found = set()
    for folder in WALLPAPER_FOLDERS:
        for path in pathlib.Path(folder).rglob("*.jpg"):
            if path.is_file() and path.stat().st_size > 300 << 10:
                found.add(path.resolve())
    return sorted(found)


def _size(path):
    done = subprocess.run(["identify", "-format", "%w %h", str(path)], capture_output=True, text=True,
                          check=True)
    width, height = map(int, done.stdout.split()[:2])
    return width, height


def _cut(task):
    source, width, height, target, seed = task
    rng = random.Random(seed)
    w = rng.randrange(min(320, width), width + 1)
    h = rng.randrange(min(240, height), height + 1)
    x, y = rng.randrange(width - w + 1), rng.randrange(height - h + 1)
    command = ["jpegtran", "-copy", "all", "-crop", f"{w}x{h}+{x}+{y}"]
    if seed % 2:
        command.append("-progressive")
    target.parent.mkdir(parents=True, exist_ok=True)
    with open(target, "wb") as out:
        subprocess.run(command + [str(source)], stdout=out, check=True)


def make_photos(folder, count):
    sources = wallpapers()
    if not sources:
        sys.exit("no wallpapers found under " + ", ".join(WALLPAPER_FOLDERS))
    sizes = [_size(s) for s in sources]
    tasks = []
    for i in range(count):
        source, (width, height) = sources[i % len(sources)], sizes[i % len(sources)]
        target = folder / f"set{i % 23:02d}" / f"roll{i % 5}" / f"photo_{i:05d}.jpg"
        tasks.append((source, width, height, target, i))
    with concurrent.futures.ThreadPoolExecutor(len(os.sched_getaffinity(0))) as pool:
        list(pool.map(_cut, tasks))
    return len(sources)


def load():
    return "load average " + " ".join(f"{x:.1f}" for x in os.getloadavg())


def timed(command, env=None):
    start = time.perf_counter()
    subprocess.run(command, check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, env=env)
    return time.perf_counter() - start


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--exe", required=True, help="the built tessary program")
    p.add_argument("--files", type=int, default=2000)
    p.add_argument("--rounds", type=int, default=2)
    p.add_argument("--scratch", help="folder for the photos (default: a temporary one)")
    args = p.parse_args()

    scratch = pathlib.Path(args.scratch or tempfile.mkdtemp(prefix="tessary-bench-"))
    photos = scratch / "photos"
    if not photos.exists():
        sources = make_photos(photos, args.files)
        print(f"cut from {sources} wallpapers")
    jpegs = sorted(photos.rglob("*.jpg"))
    total = sum(p.stat().st_size for p in jpegs) / 1e6
    cores = len(os.sched_getaffinity(0))
    print(f"{len(jpegs)} JPEGs, {total:.1f} MB, {cores} cores, {load()}")

    import tessary  # the package the job will use
    env = dict(os.environ, PYTHONPATH=str(pathlib.Path(tessary.__file__).resolve().parents[1]))
    results = {"command line -j -ver": [], "cluster job": []}
    for round_number in range(args.rounds):
        for name in results:
            for stale in photos.rglob("*.tsy"):
                stale.unlink()
            out = scratch / "tsy"
            shutil.rmtree(out, ignore_errors=True)
            before = load()
            if name.startswith("command"):
                seconds = timed([args.exe, "-np", "-v0", "-ver", "-j", *map(str, jpegs)])
            else:
                seconds = timed([sys.executable, "-m", "tessary.cluster", "--no-progress", "--out", str(out),
                                 "--manifest", str(scratch / "manifest.csv"), str(photos)], env)
            results[name].append(total / seconds)
            print(f"round {round_number + 1}, {name:22s}: {total / seconds:7.2f} MB/s ({seconds:.1f} s); "
                  f"before: {before}, after: {load()}", flush=True)
    for label, pick in (("best", max), ("median", statistics.median)):
        cli, job = (pick(results[name]) for name in results)
        print(f"{label} of {args.rounds}: command line {cli:.2f} MB/s, cluster job {job:.2f} MB/s "
              f"({(job / cli - 1) * 100:+.1f} %)")
    if not args.scratch:
        shutil.rmtree(scratch)


if __name__ == "__main__":
    main()
