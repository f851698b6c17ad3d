"""Throughput of `python -m tessary.cluster` on a local cluster against the
command line on one core, on the same generated photos.

    PYTHONPATH=build/python python3 python/benchmarks/cluster.py --exe build/tessary [--files 240]

Prints MB of JPEG per second: the command line (one process, one core)
without and with -ver, and the cluster job (one worker process per core,
every result verified by the reverse run before it is written).
"""

import argparse
import concurrent.futures
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time

import dask

sys.dont_write_bytecode = True
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from threads import make_jpeg  # noqa: E402

from tessary import cluster  # noqa: E402


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--exe", required=True, help="the built tessary program")
    p.add_argument("--files", type=int, default=240)
    p.add_argument("--workers", type=int, help="local cluster processes (default: one per core)")
    p.add_argument("--scratch", help="folder for the photos (default: a temporary one)")
    args = p.parse_args()

    scratch = pathlib.Path(args.scratch or tempfile.mkdtemp(prefix="tessary-bench-"))
    photos = scratch / "photos"
    with concurrent.futures.ProcessPoolExecutor() as pool:
        for i, data in enumerate(pool.map(make_jpeg, range(args.files))):
            path = photos / f"d{i % 8}" / f"p{i:04d}.jpg"
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_bytes(data)
    jpegs = sorted(photos.rglob("*.jpg"))
    total = sum(p.stat().st_size for p in jpegs) / 1e6
    print(f"{len(jpegs)} JPEGs, {total:.1f} MB, {len(os.sched_getaffinity(0))} cores, "
          f"load {os.getloadavg()[0]:.1f}")

    for switches in (["-np", "-v0"], ["-np", "-v0", "-ver"]):
        work = scratch / "cli"
        shutil.rmtree(work, ignore_errors=True)
        shutil.copytree(photos, work)
        start = time.perf_counter()
        subprocess.run([args.exe, *switches, *map(str, sorted(work.rglob("*.jpg")))], check=True,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        seconds = time.perf_counter() - start
        print(f"command line {' '.join(switches):16s}: {total / seconds:7.2f} MB/s ({seconds:.1f} s)")

    out = scratch / "tsy"
    shutil.rmtree(out, ignore_errors=True)
    start = time.perf_counter()
    with dask.config.set(cluster.local_settings()):
        client, local = cluster._local_client(args.workers, "auto")
        with local, client:
            print(f"local cluster of {len(client.nthreads())} worker processes started in "
                  f"{time.perf_counter() - start:.1f} s")
            summary = cluster.run([str(photos)], out=str(out), client=client,
                                  manifest=str(scratch / "manifest.csv"))
    assert summary.failed == 0, summary.failures
    print(f"cluster job (verified)      : {summary.in_bytes / 1e6 / summary.seconds:7.2f} MB/s "
          f"({summary.seconds:.1f} s)")
    if not args.scratch:
        shutil.rmtree(scratch)


if __name__ == "__main__":
    main()
