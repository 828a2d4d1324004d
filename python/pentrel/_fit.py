"""The one scaling of a series of image files, and each file's own."""

from __future__ import annotations

import os as _os
from concurrent.futures import Executor
from typing import Iterable

from ._errors import Error, named
from ._image import Image
from ._many import JobResult, outcome_job, run_many
from ._scaling import NO_VALID_PIXEL, fitted, typed_range


def _valid_image_range(path: str, want_range: bool):
    # Opens path and gives its valid pixels' range (None when none is
    # valid, or when want_range is False); its errors name it.
    try:
        with Image(path) as img:
            if not img.valid:
                raise Error("No valid image attached")
            return img._image.valid_range() if want_range else None
    except Error as error:
        raise named(error, path) from None


def fit(paths: str | bytes | _os.PathLike | Iterable[str | bytes | _os.PathLike],
        range: tuple[float, float] | None = None, exact: bool = False) -> tuple[float, float]:
    """The one scaling of type 200 for a series of images, as (slope,
    intercept): what Image.fit() gives, fitted to the range of the valid
    pixels of all the files together, so that one raw byte means the same
    value in every image converted to it (pentrel --fit does the same).

    paths: the files (a single path is taken as one file). A file without
    a valid pixel adds nothing to the range. range and exact are as for
    Image.fit(); with a range the files' pixels are not read, but each must
    still be a valid image.

    Raises Error "no valid pixel to fit" when no file has a valid pixel (or
    there is no file), and for a file that cannot be read or is not a valid
    image its error with .filename set to that file (Error "No valid image
    attached", MissingFileError "File not found", ...).
    """
    if isinstance(paths, (str, bytes, _os.PathLike)):
        paths = [paths]
    typed = None if range is None else typed_range(range)
    low = high = None
    for path in paths:
        found = _valid_image_range(_os.fspath(path), typed is None)
        if found is not None:
            low = found[0] if low is None else min(low, found[0])
            high = found[1] if high is None else max(high, found[1])
    if typed is not None:
        return fitted(typed, exact, typed=True)
    if low is None:
        raise Error(NO_VALID_PIXEL)
    return fitted((low, high), exact, typed=False)


def _fit_outcome(input, range=None, exact=False):
    # One file's own fitted scaling: ((slope, intercept), no notes).
    path = _os.fspath(input)
    found = _valid_image_range(path, range is None)
    if range is not None:
        return fitted(typed_range(range), exact, typed=True), ()
    if found is None:
        raise Error(NO_VALID_PIXEL, path)
    return fitted(found, exact, typed=False), ()


def _fit_job(job: tuple) -> JobResult:
    # Runs on the worker: module-level so that process pools and Dask can
    # send it by reference.
    return outcome_job(_fit_outcome, tuple(job))


def fit_many(jobs: Iterable[str | bytes | _os.PathLike | tuple], executor: Executor | None = None) -> list[JobResult]:
    """Image.fit() for each file on its own, on a concurrent.futures
    executor: one JobResult per job in the order of the jobs, its value the
    file's (slope, intercept). For one scaling common to all, use fit().

    Each job is a path, or (input,), (input, range) or (input, range,
    exact). executor and the results are as for rescale_many(): a failed
    job holds its error (naming its file) and stops no other.
    """
    jobs = [(job,) if isinstance(job, (str, bytes, _os.PathLike)) else job for job in jobs]
    return run_many(_fit_job, jobs, executor)

