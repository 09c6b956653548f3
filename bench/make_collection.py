#!/usr/bin/env python3
"""Seeded collections that look like real ones, as sparse files (sizes only: a plan needs no more).

make_collection.py KIND ROOT [--seed N] [--count N]

  video   films and episodes of 0.3 to 4 GiB, a folder per series or year
  images  disk images of 0.5 to 20 GiB
  albums  music albums of 8 to 20 tracks of 2 to 15 MB, a folder per album
  photos  a day's folder of 5 to 80 photos of 1.5 to 9 MB, a folder per year
  triplets  the hard class of exact triplets: COUNT units of --unit bytes, each the sum of three
          files between a quarter and a half of it (the largest from 38 to 49 %), shuffled
  johnson   COUNT files between a quarter and a half of --unit bytes, named smallest first
"""
import argparse
import os
import random

GIB = 1 << 30
MB = 1 << 20


def write(path, size):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as out:
        out.truncate(size)


def video(root, rng, count):
    for i in range(count):
        folder = os.path.join(root, f"series{i // 12:03d}")
        write(os.path.join(folder, f"episode{i:04d}.mkv"), int(rng.uniform(0.3, 4.0) * GIB))


def images(root, rng, count):
    for i in range(count):
        write(os.path.join(root, f"machine{i % 17:02d}", f"disk{i:04d}.img"),
              int(rng.lognormvariate(1.0, 0.9) * GIB) % (20 * GIB) + GIB // 2)


def albums(root, rng, count):
    for a in range(count):
        folder = os.path.join(root, f"artist{a // 5:03d}", f"album{a:04d}")
        for t in range(rng.randint(8, 20)):
            write(os.path.join(folder, f"{t + 1:02d} track.flac"), int(rng.uniform(2, 15) * MB))


def photos(root, rng, count):
    for d in range(count):
        folder = os.path.join(root, f"{2000 + d // 365}", f"day{d:05d}")
        for p in range(rng.randint(5, 80)):
            write(os.path.join(folder, f"IMG_{p:04d}.JPG"), int(rng.uniform(1.5, 9) * MB))


def triplets(root, rng, count, unit):
    sizes = []
    for _ in range(count):
        first = rng.randint(unit * 38 // 100, unit * 49 // 100)
        second = rng.randint(unit // 4 + 1, unit - first - unit // 4 - 1)
        sizes += [first, second, unit - first - second]
    rng.shuffle(sizes)
    for i, size in enumerate(sizes):
        write(os.path.join(root, f"f{i:05d}"), size)


def johnson(root, rng, count, unit):
    sizes = sorted(rng.randint(unit // 4 + 1, unit // 2) for _ in range(count))
    for i, size in enumerate(sizes):
        write(os.path.join(root, f"f{i:05d}"), size)


KINDS = {"video": (video, 150), "images": (images, 120), "albums": (albums, 400),
         "photos": (photos, 1500), "triplets": (triplets, 450), "johnson": (johnson, 1200)}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("kind", choices=sorted(KINDS))
    parser.add_argument("root")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--count", type=int)
    parser.add_argument("--unit", type=int, default=1_000_000, help="triplets and johnson")
    args = parser.parse_args()
    make, default = KINDS[args.kind]
    extra = (args.unit,) if args.kind in ("triplets", "johnson") else ()
    os.makedirs(args.root, exist_ok=True)
    make(args.root, random.Random(args.seed), args.count or default, *extra)


if __name__ == "__main__":
    main()
