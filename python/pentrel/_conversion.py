"""The conversion of images to a new scaling, one or many."""

from __future__ import annotations

import functools as _functools
import os as _os
import warnings as _warnings
from concurrent.futures import Executor
from typing import Callable, Iterable
from typing import NamedTuple as _NamedTuple

from ._errors import Notice
from ._many import JobResult, outcome_job, run_many
from ._pentrel import _rescale
from ._text import number_text


class _ProgressToTotal:
    """Passes the conversion's percentages on as they grow; the conversion's
    own reset to 0 at its end (a progress bar's) is left out, and done()
    reports 100."""

    def __init__(self, progress) -> None:
        self._progress = progress
        self._last = -1

    def __call__(self, percent: int) -> None:
        if percent > self._last:
            self._last = percent
            self._progress(percent)

    def done(self) -> None:
        self(100)


class RescaleResult(_NamedTuple):
    """What rescale() did.

    output: the output's path;
    output_type: the image type written: the input's, or 200 where the
    input's type keeps a fixed scaling other than the new one;
    below, above: the input's valid pixels written as missing since their
    value lies below or above the new range, counted by the conversion in
    its pass over the pixels;
    valid: the input's valid pixels, counted alongside; None where the new
    scaling can lose no valid pixel, since nothing is counted then;
    note: the line that says what was lost, "out.img: 3918 of 4363 valid
    pixels (89.8 %) became missing (445 below, 3473 above the new range)",
    or None when nothing was.
    """

    output: str
    output_type: int
    valid: int | None
    below: int
    above: int
    note: str | None

    @property
    def became_missing(self) -> int:
        """The valid pixels that became missing, below and above together."""
        return self.below + self.above


def rescale(input: str | bytes | _os.PathLike, output: str | bytes | _os.PathLike,
            slope: float | str, intercept: float | str, *, progress: Callable[[int], object] | None = None,
            keep_title: bool = False) -> RescaleResult:
    """Converts input to a new slope and intercept and writes it to output,
    exactly as the program's batch mode does (build/bin/pentrel IN OUT SLOPE
    INTERCEPT): the same output bytes and the same error texts.

    slope and intercept are numbers or number texts; a text is taken as the
    program takes it, with '.' as the decimal separator, so "-O.3" raises
    NumberError "'-O.3' is not a valid floating point value". A float goes
    in as its shortest text (repr).

    progress, when given, is called with each new percentage done, before
    the row that reaches it ((row * 100) // rows), and with 100 once the
    output is complete; a conversion that fails stops where it failed.
    Raises Error "Ouput file and input file should be different" for one
    file named twice, Error "No valid image attached" for an input that is
    not a valid image (output untouched), FileError for a file that cannot
    be read or written, MathError for a scaling the arithmetic refuses.
    Messages the core shows on a conversion that completes are issued as
    Notice warnings: a change to type 200, and the valid pixels that became
    missing. Returns a RescaleResult: the output type, the counts and that
    note. The interpreter lock is released while it runs.

    The output's title is the conversion's credit title; keep_title=True
    keeps the input's 80 title bytes instead (in an archive the title is
    often the only record of the image's date).
    """
    value, notes = _rescale_outcome(input, output, slope, intercept, progress, keep_title)
    for text in notes:
        _warnings.warn(text, Notice, stacklevel=2)
    return value


def _rescale_outcome(input, output, slope, intercept, progress=None, keep_title=False):
    # rescale() without the warnings: (what it returns, the texts shown).
    report = None if progress is None else _ProgressToTotal(progress)
    # Paths go to the core as bytes: str paths with surrogate escapes
    # (os.fsdecode of a name that is not UTF-8) and bytes paths alike.
    done = _rescale(_os.fsencode(input), _os.fsencode(output), number_text(slope),
                    number_text(intercept), report, bool(keep_title))
    if report is not None:
        report.done()
    result = RescaleResult(_os.fsdecode(output), done["output_type"], done["valid"], done["below"],
                           done["above"], done["note"])
    return result, done["shown"]


def _rescale_job(job: tuple, keep_title: bool = False) -> JobResult:
    # Runs on the worker: module-level so that process pools and Dask can
    # send it by reference.
    return outcome_job(lambda *job: _rescale_outcome(*job, keep_title=keep_title), tuple(job))


def rescale_many(jobs: Iterable[tuple], executor: Executor | None = None, *, keep_title: bool = False) -> list[JobResult]:
    """Runs rescale() for every (input, output, slope, intercept) in jobs on
    a concurrent.futures executor and returns one JobResult per job, in the
    order of the jobs.

    executor is any concurrent.futures.Executor: a ThreadPoolExecutor (the
    conversion releases the interpreter lock), a ProcessPoolExecutor, or a
    Dask cluster's Client.get_executor(); None runs the jobs on a thread
    pool of as many threads as there are processors (at most one per job).
    A job that fails does not stop the others: its result holds the error
    (pentrel.Error with its text, code, errno, filename), and result.get()
    raises it. The texts that rescale() would issue as Notice warnings are
    in result.notes. Jobs travel to other processes as paths and numbers,
    and results and errors come back whole. keep_title is as for rescale(),
    for every job.
    """
    return run_many(_functools.partial(_rescale_job, keep_title=bool(keep_title)), jobs, executor)

