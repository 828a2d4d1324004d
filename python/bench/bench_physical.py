"""Times open(path).physical() on an image against numpy.fromfile of the same
file (warm cache, best and median of several runs) and measures the peak
memory that physical() adds beyond its result.

Usage: bench_physical.py IMAGE [RUNS]
Targets: at most 3x the time of numpy.fromfile; peak memory at most the
array plus 32 MiB.
"""
import resource
import statistics
import sys
import time

import numpy

import pentrel

MiB = 1024 * 1024


def timed(work, runs):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        result = work()
        times.append(time.perf_counter() - start)
        del result
    return times


def peak_rss():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024


def main():
    path = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5

    # Memory first, in a process that has not held a large array yet.
    with pentrel.open(path) as img:
        before = peak_rss()
        values = img.physical()
        grown = peak_rss() - before
        extra = grown - values.nbytes
        shape = values.shape
        del values

    def physical():
        with pentrel.open(path) as img:
            return img.physical()

    def fromfile():
        return numpy.fromfile(path, dtype=numpy.uint8, offset=512)

    fromfile()  # warm the cache
    ours = timed(physical, runs)
    base = timed(fromfile, runs)
    ratio = statistics.median(ours) / statistics.median(base)
    print(f"image {shape[0]} x {shape[1]}, {runs} runs")
    print(f"numpy.fromfile:     median {statistics.median(base):.3f} s, best {min(base):.3f} s")
    print(f"open().physical():  median {statistics.median(ours):.3f} s, best {min(ours):.3f} s")
    print(f"physical / fromfile: {ratio:.2f} (target at most 3)")
    print(f"peak memory of physical(): result {grown / MiB:.1f} MiB over the start, "
          f"{extra / MiB:+.1f} MiB beyond the {shape[0] * shape[1] * 4 / MiB:.1f} MiB array (target at most 32)")
    met = ratio <= 3 and extra <= 32 * MiB
    print("targets met" if met else "targets MISSED")
    return 0


if __name__ == "__main__":
    sys.exit(main())
