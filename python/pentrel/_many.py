"""Many conversions on a concurrent.futures executor: a thread pool, a
process pool, or Dask's Client.get_executor(). Each job runs on its own; a
failure becomes that job's result and never stops the others. The
operations give their own job functions; this module knows none of them."""

from __future__ import annotations

import os
from concurrent.futures import Executor, ThreadPoolExecutor
from typing import Any, Callable, Iterable, NamedTuple


class JobResult(NamedTuple):
    """What one job of rescale_many, fit_many or to_geotiff_many gave.

    job: the job as given, such as (input, output, slope, intercept);
    value: what the operation returned (None when it failed);
    error: the exception it raised (a pentrel.Error for the core's errors),
    or None;
    notes: the texts the core showed on the way, which rescale() issues as
    Notice warnings.

    Results pickle, with their errors and every field of those, so they come
    back whole from worker processes.
    """

    job: tuple
    value: Any
    error: BaseException | None
    notes: tuple[str, ...]

    @property
    def ok(self) -> bool:
        return self.error is None

    def get(self) -> Any:
        """The value, or the job's error raised here."""
        if self.error is not None:
            raise self.error
        return self.value


def outcome_job(outcome: Callable, job: tuple) -> JobResult:
    """The JobResult of outcome(*job), which returns (value, notes). The
    notes come back as texts, not warnings, because warning capture is not
    safe across threads."""
    try:
        value, notes = outcome(*job)
    except Exception as error:  # a failed job is a result like any other
        return JobResult(job, None, error, ())
    return JobResult(job, value, None, tuple(notes))


def run_many(work: Callable[[tuple], JobResult], jobs: Iterable, executor: Executor | None) -> list[JobResult]:
    """Runs work(job) for every job on `executor` and returns the results in
    the order of the jobs. A job whose worker could not return (a process
    that died, a result that could not travel) gets the exception that the
    executor raised for it."""
    jobs = [tuple(job) for job in jobs]
    if not jobs:
        return []
    if executor is None:
        with ThreadPoolExecutor(max_workers=min(len(jobs), os.cpu_count() or 1)) as pool:
            return run_many(work, jobs, pool)
    futures = [executor.submit(work, job) for job in jobs]
    results = []
    for job, future in zip(jobs, futures):
        try:
            results.append(future.result())
        except Exception as error:
            results.append(JobResult(job, None, error, ()))
    return results
