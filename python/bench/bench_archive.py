"""An archive from Python: the mean of a time series through xarray and Dask
against numpy's own, Dask with two workers against one, and a window read
from the largest image.

Usage: bench_archive.py LARGEST_IMAGE [RUNS]
LARGEST_IMAGE is a 32767 x 32767 image (bench.sh makes one). The series is
40 images of 2000 x 2000 written by mkida into a temporary folder.

Targets:
- open_mfdataset(...).value.mean().compute() in one process at most 1.5x
  the time of a loop of numpy.fromfile and numpy's masked mean, both with
  the recipe's arguments and with xarray's defaults (the usual call);
- the same on a Dask LocalCluster of 2 worker processes at most 0.75x the
  time on 1 worker;
- a 512 x 512 window of physical values from the 32767 x 32767 image in
  under 5 ms, with the memory it takes the same as from a 2000 x 2000 image.
"""
import os
import random
import resource
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import numpy

import pentrel

SIDE, FILES = 2000, 40
SLOPE, INTERCEPT = 0.004, -0.1  # type 200: raw 0..253 valid, 254 missing


def timed(work, runs):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        result = work()
        times.append(time.perf_counter() - start)
    return result, times


def describe(name, times):
    return f"{name}: median {statistics.median(times):.3f} s, best {min(times):.3f} s"


def numpy_mean(paths):
    # The plain way: each file's bytes, numpy's masked array, its mean.
    total, count = 0.0, 0
    for path in paths:
        raw = numpy.ma.masked_greater(numpy.fromfile(path, dtype=numpy.uint8, offset=512), 253)
        values = raw.astype(numpy.float32) * numpy.float32(SLOPE) + numpy.float32(INTERCEPT)
        total += float(values.sum(dtype=numpy.float64))
        count += int(values.count())
    return total / count


def xarray_mean(paths, scheduler=None):
    import xarray

    with xarray.open_mfdataset(paths, engine="pentrel", combine="nested", concat_dim="time",
                               chunks={"y": 500}, coords="minimal", compat="override") as ds:
        return float(ds.value.mean().compute(scheduler=scheduler))


def usual_xarray_mean(paths):
    # The call as xarray's documentation writes it: xarray's own defaults
    # (coords="different" compares the coordinates of every file).
    import xarray

    with xarray.open_mfdataset(paths, engine="pentrel", combine="nested", concat_dim="time") as ds:
        return float(ds.value.mean().compute())


# Dask's nanny starts its workers with MALLOC_TRIM_THRESHOLD_=65536, which
# turns off glibc's own growing mmap threshold: every array of a chunk is
# then fresh memory, faulted in page by page. On a virtual machine where
# that is slow, the workers spend most of their time there; the second
# setting keeps chunks on the heap, as a process of one's own does.
HEAP_ENVIRON = {"MALLOC_TRIM_THRESHOLD_": 1 << 28, "MALLOC_MMAP_THRESHOLD_": 1 << 25,
                "OMP_NUM_THREADS": 1, "MKL_NUM_THREADS": 1, "OPENBLAS_NUM_THREADS": 1}


def cluster_mean(paths, workers, runs, environ=None):
    import dask
    import distributed

    settings = {} if environ is None else {"distributed.nanny.pre-spawn-environ": environ}
    with dask.config.set(settings), distributed.LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                                  host="127.0.0.1", dashboard_address=None) as cluster, \
            distributed.Client(cluster) as client:
        client.wait_for_workers(workers)
        xarray_mean(paths[:2], client)  # the workers import their modules once
        return timed(lambda: xarray_mean(paths, client), runs)


def window_figures(path, runs=200):
    """Median and best time of a 512 x 512 window of physical values at
    random places, and the peak memory the reads added."""
    rng = random.Random(1)
    with pentrel.open(path) as img:
        rows, columns = img.shape
        before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
        times = []
        for _ in range(runs):
            r, c = rng.randrange(rows - 512 + 1), rng.randrange(columns - 512 + 1)
            start = time.perf_counter()
            img.physical(window=pentrel.Window(r, c, 512, 512))
            times.append(time.perf_counter() - start)
        grown = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before
    return statistics.median(times), min(times), grown / 1024


def window_in_new_process(path):
    # The file is read through first, so that the windows come from the page
    # cache as the other figures do: the virtual machines here reclaim cold
    # pages of a file written minutes before.
    with open(path, "rb") as whole:
        while whole.read(1 << 24):
            pass
    # Memory is compared between fresh processes, one per image.
    out = subprocess.run([sys.executable, __file__, "--window", path], capture_output=True,
                         text=True, check=True)
    # The last line: the core may have written lines of its own before it
    # (positions beyond a projection's reach while the extent is derived).
    return [float(v) for v in out.stdout.splitlines()[-1].split()]


def main():
    if sys.argv[1] == "--window":
        print(*window_figures(sys.argv[2]))
        return
    largest = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    mkida = Path(pentrel.__file__).resolve().parents[2] / "bin" / "mkida"
    with tempfile.TemporaryDirectory() as folder:
        paths = [os.path.join(folder, f"ndvi{i:02}.img") for i in range(FILES)]
        for i, path in enumerate(paths):
            subprocess.run([mkida, path, "--type", "200", "--slope", str(SLOPE), "--intercept",
                            str(INTERCEPT), "--rows", str(SIDE), "--columns", str(SIDE),
                            "--pattern", "random", "--seed", str(i + 1)], check=True,
                           stdout=subprocess.DEVNULL)
        print(f"== archive mean over {FILES} images of {SIDE} x {SIDE}, {runs} runs, warm cache")
        numpy_mean(paths)
        expected, base = timed(lambda: numpy_mean(paths), runs)
        try:
            import xarray  # noqa: F401
            import dask  # noqa: F401
        except ImportError as missing:
            print(f"xarray or Dask missing ({missing}): no archive figures")
        else:
            got, ours = timed(lambda: xarray_mean(paths, "threads"), runs)
            assert abs(got - expected) <= 1e-5 * abs(expected), (got, expected)
            print(describe("numpy.fromfile + numpy.ma mean loop", base))
            print(describe("open_mfdataset mean, threads of one process", ours))
            print(f"open_mfdataset / numpy: {statistics.median(ours) / statistics.median(base):.2f}"
                  " (target at most 1.5)")
            got, usual = timed(lambda: usual_xarray_mean(paths), runs)
            assert abs(got - expected) <= 1e-5 * abs(expected), (got, expected)
            print(describe("open_mfdataset mean, xarray's default arguments", usual))
            print(f"usual open_mfdataset / numpy: "
                  f"{statistics.median(usual) / statistics.median(base):.2f} (target at most 1.5)")
            try:
                import distributed  # noqa: F401
            except ImportError:
                print("distributed missing: no cluster figures")
            else:
                for setting, environ in (("Dask's worker environment", None),
                                         ("chunks kept on the heap", HEAP_ENVIRON)):
                    (_, one), (_, two) = (cluster_mean(paths, n, runs, environ) for n in (1, 2))
                    print(f"-- LocalCluster, {setting}")
                    print(describe("1 worker process", one))
                    print(describe("2 worker processes", two))
                    print(f"2 workers / 1 worker: {statistics.median(two) / statistics.median(one):.2f}"
                          " (target at most 0.75)")

        print("\n== a 512 x 512 window of physical values, random places")
        for name, path in (("32767 x 32767", largest), (f"{SIDE} x {SIDE}", paths[0])):
            median, best, grown = window_in_new_process(path)
            print(f"{name}: median {median * 1000:.2f} ms, best {best * 1000:.2f} ms "
                  f"(target under 5 ms), peak memory grew {grown:.1f} MiB")


if __name__ == "__main__":
    main()
