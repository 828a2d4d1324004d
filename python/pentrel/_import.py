"""GeoTIFF files written as IDA images."""

from __future__ import annotations

import os as _os
import warnings as _warnings
from typing import NamedTuple as _NamedTuple

from ._errors import Notice

RESAMPLINGS = ("nearest", "bilinear", "average", "mode")


class ImportResult(_NamedTuple):
    """What from_geotiff() wrote.

    output: the new image's path; header: its ImageType, Projection, Rows,
    Columns, Slope and Intercept; resampled: whether the values were
    resampled onto another grid; header_from_file: whether the header that
    ida2tiff wrote into the file came back; valid: the valid values
    written; below, above: those written as missing since they lie beyond
    the scaling's range; note: the line that says what was lost, or None.
    """

    output: str
    header: dict
    resampled: bool
    header_from_file: bool
    valid: int
    below: int
    above: int
    note: str | None

    @property
    def lost(self) -> int:
        """The values that became missing, below and above together."""
        return self.below + self.above


def from_geotiff(tif: str | _os.PathLike, output: str | _os.PathLike, *, fit: bool = False,
                 slope: float | None = None, intercept: float | None = None,
                 like: str | _os.PathLike | None = None, grid: str | _os.PathLike | None = None,
                 resampling: str = "nearest", band: int = 1, keep_title: bool = False) -> ImportResult:
    """Writes band `band` (1 for the first) of the GeoTIFF tif as the IDA
    image output, as tiff2ida does.

    A file whose coordinate system a projection code describes keeps its
    grid; any other, or any file with grid (an image's path), is resampled
    (resampling: nearest, bilinear, average or mode) onto grid's grid or a
    latitude/longitude grid at the file's resolution over its extent.

    The scaling: slope and intercept when given (type 200; values beyond
    its range become missing, are counted, and a Notice warning says so);
    else like's image type and scaling; else, with fit or for a file that
    ida2tiff did not write, type 200 with the round step that holds every
    valid value; else the scaling the file was written with. keep_title
    takes the file's description as title instead of the credit line.

    Returns an ImportResult. Raises the package's errors naming the file
    in .filename (pentrel.Error for what the file cannot give: a palette,
    JPEG pixels, a rotated grid; pentrel.FileError and its kinds for
    input/output errors) and ValueError for options that do not go
    together.
    """
    from ._pentrel import _from_geotiff

    if (slope is None) != (intercept is None):
        raise ValueError("give both slope and intercept, or neither")
    chosen = [name for name, given in (("fit", fit), ("slope", slope is not None),
                                       ("like", like is not None)) if given]
    if len(chosen) > 1:
        raise ValueError(" and ".join(chosen) + " exclude each other")
    if resampling not in RESAMPLINGS:
        raise ValueError(f"resampling must be one of {', '.join(RESAMPLINGS)}, not {resampling!r}")
    if int(band) < 1:
        raise ValueError(f"band counts from 1, not {band}")
    scaling = "given" if slope is not None else "like" if like is not None else "fit" if fit else "file"
    output = _os.fspath(output)
    r = _from_geotiff(_os.fspath(tif), output, scaling, float(slope or 0), float(intercept or 0),
                      "" if like is None else _os.fspath(like), "" if grid is None else _os.fspath(grid),
                      resampling, int(band), bool(keep_title))
    note = r["note"] or None
    if note:
        _warnings.warn(note, Notice, stacklevel=2)
    header = {name: r[name] for name in ("ImageType", "Projection", "Rows", "Columns", "Slope", "Intercept")}
    return ImportResult(output, header, r["resampled"], r["header_from_file"], r["valid"], r["below"],
                        r["above"], note)
