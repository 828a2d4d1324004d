"""Times the usual xarray call over an archive,
xarray.open_mfdataset(paths, engine="pentrel", combine="nested",
concat_dim="time") with its values loaded, against a numpy loop over the
same files (open(path).physical() of each, stacked), in alternating rounds
(warm cache) so that the load of a shared machine falls on both alike.
Prints the median of each and the median of the per-round quotients;
also the same call with lonlat=True, where lon and lat come along.

Usage: bench_open_mfdataset.py MKIDA [FILES [SIDE [ROUNDS]]]
(defaults 20 files of 1500 x 1500, 5 rounds). Target: the usual call at
most 1.5x the numpy loop.
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

import numpy
import xarray

import pentrel


def numpy_loop(paths):
    arrays = []
    for path in paths:
        with pentrel.open(path) as img:
            arrays.append(img.physical())
    return numpy.stack(arrays)


def usual_call(paths, **options):
    with xarray.open_mfdataset(paths, engine="pentrel", combine="nested", concat_dim="time",
                               **options) as ds:
        return ds["value"].values


def timed(work):
    start = time.perf_counter()
    work()
    return time.perf_counter() - start


def main():
    mkida = sys.argv[1]
    files = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    side = int(sys.argv[3]) if len(sys.argv) > 3 else 1500
    rounds = int(sys.argv[4]) if len(sys.argv) > 4 else 5
    with tempfile.TemporaryDirectory() as folder:
        paths = []
        for i in range(files):
            path = os.path.join(folder, f"day{i:02}.img")
            subprocess.run([mkida, path, "--rows", str(side), "--columns", str(side),
                            "--seed", str(i + 1)], check=True, stdout=subprocess.DEVNULL)
            paths.append(path)
        # The same values both ways, and a first round that warms the cache.
        numpy.testing.assert_array_equal(usual_call(paths), numpy_loop(paths))
        loop, usual, with_lonlat = [], [], []
        for r in range(rounds):
            loop.append(timed(lambda: numpy_loop(paths)))
            usual.append(timed(lambda: usual_call(paths)))
            if r == 0:
                with_lonlat.append(timed(lambda: usual_call(paths, lonlat=True)))
        quotient = statistics.median(u / n for u, n in zip(usual, loop))
        load = os.getloadavg()[0]
        print(f"open_mfdataset, {files} images of {side} x {side} (load {load:.2f}): "
              f"numpy loop {statistics.median(loop):.3f} s, usual call "
              f"{statistics.median(usual):.3f} s, quotient {quotient:.2f} (target at most 1.5); "
              f"with lonlat=True {statistics.median(with_lonlat):.3f} s")


if __name__ == "__main__":
    main()
