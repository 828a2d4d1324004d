"""The archive on a Dask cluster: a LocalCluster of two worker processes, and
a scheduler with two workers started as separate programs on 127.0.0.1, the
way machines sharing a folder run it. Each reads a time series with
open_mfdataset and converts files with rescale_many, a missing file among
them."""
import os
import shutil
import subprocess
import sys
import time
from pathlib import Path

import numpy
import pytest

import pentrel
from conftest import mkida

distributed = pytest.importorskip(
    "distributed", reason="Dask's distributed scheduler (Debian's python3-distributed) is not installed")
xarray = pytest.importorskip("xarray", reason="xarray (Debian's python3-xarray) is not installed")

ROWS, COLUMNS, FILES = 60, 50, 20
WAIT = 120  # seconds for a cluster to start or answer


@pytest.fixture(scope="module")
def archive(tmp_path_factory):
    folder = tmp_path_factory.mktemp("archive")
    paths = [mkida(folder / f"ndvi{i:02}.img", type=200, slope=0.004, intercept=-0.1, rows=ROWS,
                   columns=COLUMNS, pattern="random", seed=i + 1) for i in range(FILES)]
    # numpy's own masked mean of the physical values: type 200 has 0..253 valid.
    raw = numpy.ma.masked_greater(numpy.stack(
        [numpy.fromfile(p, numpy.uint8, offset=512) for p in paths]), 253)
    return paths, float((raw.astype(numpy.float64) * 0.004 - 0.1).mean())


def run_on(client, archive, out):
    """The mean of the series and a conversion of three of its files and a
    missing one, through `client`; the PIDs of the processes that worked."""
    paths, _ = archive
    with xarray.open_mfdataset(paths, engine="pentrel", combine="nested", concat_dim="time",
                               chunks={"y": 20}, coords="minimal", compat="override") as ds:
        mean = float(client.compute(ds.value.mean()).result(timeout=WAIT))
    jobs = [(paths[0], out / "a.img", 0.005, -0.3), (out / "missing.img", out / "b.img", 0.5, 0),
            (paths[1], out / "c.img", 0.002, 0), (paths[2], out / "d.img", 0.5, -1)]
    results = pentrel.rescale_many(jobs, executor=client.get_executor())
    return mean, results, set(client.run(os.getpid).values())


def check(archive, out, mean, results, pids):
    paths, expected = archive
    assert mean == pytest.approx(expected, rel=1e-5)
    assert [r.ok for r in results] == [True, False, True, True]
    missing = results[1].error
    assert isinstance(missing, pentrel.MissingFileError)
    assert (missing.text, missing.code, missing.errno) == ("File not found", 2, 2)
    for result in results:
        if result.ok:  # the same bytes as a conversion here
            pentrel.rescale(result.job[0], out / "here.img", *result.job[2:])
            assert result.job[1].read_bytes() == (out / "here.img").read_bytes()
    assert len(pids) == 2 and os.getpid() not in pids


def test_local_cluster_of_two_worker_processes(archive, tmp_path):
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  host="127.0.0.1", dashboard_address=None) as cluster, \
            distributed.Client(cluster, timeout=WAIT) as client:
        client.wait_for_workers(2, timeout=WAIT)
        check(archive, tmp_path, *run_on(client, archive, tmp_path))


def stop(process):
    process.terminate()
    try:
        process.wait(timeout=30)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait(timeout=30)


def test_scheduler_and_two_workers_started_apart(archive, tmp_path):
    programs = [shutil.which(p) for p in ("dask-scheduler", "dask-worker")]
    if not all(programs):
        pytest.skip("dask-scheduler and dask-worker (Debian's python3-distributed) are not on the PATH")
    scheduler_file = tmp_path / "scheduler.json"
    logs = open(tmp_path / "cluster.log", "w")
    # Every process of the cluster imports this very package, the scheduler
    # too (it unpacks the tasks it is sent).
    package_folder = str(Path(pentrel.__file__).resolve().parents[1])
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(
        [package_folder] + [p for p in os.environ.get("PYTHONPATH", "").split(os.pathsep) if p]))
    common = dict(stdout=logs, stderr=subprocess.STDOUT, env=env, cwd=tmp_path)
    processes = [subprocess.Popen([programs[0], "--host", "127.0.0.1", "--port", "0", "--no-dashboard",
                                   "--scheduler-file", str(scheduler_file)], **common)]
    try:
        deadline = time.monotonic() + WAIT
        while not scheduler_file.exists() and time.monotonic() < deadline:
            assert processes[0].poll() is None, (tmp_path / "cluster.log").read_text()
            time.sleep(0.2)
        for name in ("w1", "w2"):
            processes.append(subprocess.Popen(
                [programs[1], "--scheduler-file", str(scheduler_file), "--host", "127.0.0.1",
                 "--nthreads", "1", "--no-dashboard", "--name", name,
                 "--local-directory", str(tmp_path / name)], **common))
        with distributed.Client(scheduler_file=str(scheduler_file), timeout=WAIT) as client:
            client.wait_for_workers(2, timeout=WAIT)
            outcome = run_on(client, archive, tmp_path)
        check(archive, tmp_path, *outcome)
    finally:
        for process in reversed(processes):
            stop(process)
        logs.close()
