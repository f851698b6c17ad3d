"""Compression speed of the Python module with 1 and N threads of one process.

    PYTHONPATH=build/python python3 python/benchmarks/threads.py [--threads 8] [--files 32]

Makes the JPEGs itself (2000x1500 photos of shapes and noise, quality 90,
4:2:0) and prints MB of JPEG per second for each thread count, and the
speedup. The interpreter lock is released while a file is coded, so the
speedup tracks the free cores.
"""

import argparse
import concurrent.futures
import io
import random
import time

from PIL import Image, ImageDraw, ImageFilter

import tessary


def make_jpeg(seed, width=2000, height=1500):
    rng = random.Random(seed)
    image = Image.new("RGB", (width, height), tuple(rng.randrange(256) for _ in range(3)))
    draw = ImageDraw.Draw(image)
    for _ in range(60):
        x, y = rng.randrange(width), rng.randrange(height)
        r = rng.randrange(20, 400)
        draw.ellipse((x - r, y - r, x + r, y + r), fill=tuple(rng.randrange(256) for _ in range(3)))
    image = image.filter(ImageFilter.GaussianBlur(3))
    noise = Image.effect_noise((width, height), 24).convert("RGB")
    image = Image.blend(image, noise, 0.15)
    out = io.BytesIO()
    image.save(out, "JPEG", quality=90)
    return out.getvalue()


def speed(jpegs, threads, rounds):
    best = float("inf")
    for _ in range(rounds):
        start = time.perf_counter()
        with concurrent.futures.ThreadPoolExecutor(threads) as pool:
            list(pool.map(tessary.compress, jpegs))
        best = min(best, time.perf_counter() - start)
    return sum(map(len, jpegs)) / 1e6 / best


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--threads", type=int, default=8)
    p.add_argument("--files", type=int, default=32)
    p.add_argument("--rounds", type=int, default=3, help="keep the fastest of this many runs")
    args = p.parse_args()
    jpegs = [make_jpeg(seed) for seed in range(args.files)]
    print(f"{len(jpegs)} JPEGs, {sum(map(len, jpegs)) / 1e6:.1f} MB")
    one = speed(jpegs, 1, args.rounds)
    many = speed(jpegs, args.threads, args.rounds)
    print(f"1 thread:  {one:6.2f} MB/s")
    print(f"{args.threads} threads: {many:6.2f} MB/s  ({many / one:.2f}x)")


if __name__ == "__main__":
    main()
