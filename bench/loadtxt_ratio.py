#!/usr/bin/python3
"""The text pair of bench_point_file read three ways: cat, numpy.loadtxt and
tarnwick-align --method 3 (the whole command: both files read, paired, one
method and the reference run and timed, the table printed), with the ratios.

Usage: loadtxt_ratio.py BUILD/bench/bench_point_file BUILD/tools/tarnwick-align

The bench binary writes the files to $TMPDIR (or /tmp) once; this script
times them from the page cache, each way a few times, the best run kept."""

import os
import subprocess
import sys
import time

import numpy


def best_seconds(action, runs=3):
    best = float("inf")
    for _ in range(runs):
        start = time.perf_counter()
        action()
        best = min(best, time.perf_counter() - start)
    return best


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    bench, align = sys.argv[1:]
    # Makes the files, and gives the reading layer's own figure for them.
    subprocess.run([bench, "--benchmark_filter=TextPair"], check=True)
    folder = os.environ.get("TMPDIR", "/tmp")
    paths = [os.path.join(folder, name) for name in
             ("tarnwick_bench_points_5000000.txt", "tarnwick_bench_points_5000000_2.txt")]
    megabytes = sum(os.path.getsize(p) for p in paths) / 1e6

    def cat():
        subprocess.run(["cat", *paths], stdout=subprocess.DEVNULL, check=True)

    def loadtxt():
        for path in paths:
            numpy.loadtxt(path)

    def command():
        subprocess.run([align, "--method", "3", *paths], stdout=subprocess.DEVNULL, check=True)

    rows = [(label, best_seconds(action)) for label, action in
            (("cat", cat), ("numpy.loadtxt", loadtxt), ("tarnwick-align --method 3", command))]
    reference = dict(rows)["numpy.loadtxt"]
    print(f"\n{megabytes:.0f} MB in two files of five million points")
    print(f"{'':28}{'seconds':>9}{'MB/s':>9}{'x loadtxt':>11}")
    for label, seconds in rows:
        print(f"{label:28}{seconds:9.3f}{megabytes / seconds:9.0f}{reference / seconds:11.2f}")


if __name__ == "__main__":
    main()
