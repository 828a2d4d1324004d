"""GeoTIFFs written from images, one or many."""

from __future__ import annotations

import os as _os
from concurrent.futures import Executor
from typing import Iterable

from ._many import JobResult, outcome_job, run_many
from ._pentrel import _to_geotiff

NO_MAP = "projection code without a map: written without a coordinate system"


RESAMPLINGS = ("nearest", "bilinear", "average", "mode")


def to_geotiff_outcome(input, output, cog=False, values="raw", compress="deflate", threads=1,
                       to=None, resampling="nearest"):
    """Image.to_geotiff() without the warnings: (None, the texts it warns with)."""
    if values not in ("raw", "physical"):
        raise ValueError(f"values must be 'raw' or 'physical', not {values!r}")
    if compress not in ("deflate", "lzw", "none"):
        raise ValueError(f"compress must be 'deflate', 'lzw' or 'none', not {compress!r}")
    if not 1 <= threads <= 256:
        raise ValueError(f"threads must be 1 to 256, not {threads}")
    if to not in (None, "EPSG:4326", "EPSG:3857"):
        raise ValueError(f"to must be None, 'EPSG:4326' or 'EPSG:3857', not {to!r}")
    if resampling not in RESAMPLINGS:
        raise ValueError("resampling must be 'nearest', 'bilinear', 'average' or 'mode', "
                         f"not {resampling!r}")
    georeferenced, _ = _to_geotiff(_os.fspath(input), _os.fspath(output), bool(cog), values, compress,
                                   int(threads), to or "", resampling)
    return None, () if georeferenced else (NO_MAP,)


def _to_geotiff_job(job: tuple) -> JobResult:
    # (input, output) or (input, output, to_geotiff's keywords); runs on the
    # worker, module-level so that process pools and Dask send it by name.
    job = tuple(job)
    options = job[2] if len(job) > 2 else {}
    return outcome_job(lambda *_: to_geotiff_outcome(job[0], job[1], **options), job)


def to_geotiff_many(jobs: Iterable[tuple], executor: Executor | None = None) -> list[JobResult]:
    """Writes GeoTIFFs as Image.to_geotiff() does, one per job, on a
    concurrent.futures executor, and returns one JobResult per job in the
    order of the jobs (value None).

    Each job is (input, output) or (input, output, options), options a dict
    of to_geotiff()'s keywords (cog, values, compress, threads, to,
    resampling). executor
    and the results are as for rescale_many(): a failed job holds its error
    and stops no other; the Notice texts are in result.notes.
    """
    return run_many(_to_geotiff_job, jobs, executor)
